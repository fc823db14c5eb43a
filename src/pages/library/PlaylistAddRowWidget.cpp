#include "pages/library/PlaylistAddRowWidget.h"

#include "app/ThemeManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

PlaylistAddRowWidget::PlaylistAddRowWidget(int playlistId, QWidget* parent)
    : QWidget(parent)
    , m_playlistId(playlistId)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);
}

void PlaylistAddRowWidget::setLabels(QLabel* cover, QLabel* name, QLabel* count)
{
    m_coverLabel = cover;
    m_nameLabel = name;
    m_countLabel = count;
}

void PlaylistAddRowWidget::setCoverConnection(const QMetaObject::Connection& connection)
{
    if (m_coverConnection)
        QObject::disconnect(m_coverConnection);
    m_coverConnection = connection;
}

void PlaylistAddRowWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_clickAction) {
        // The action may run a modal dialog, during which this row can go.
        const QPointer<PlaylistAddRowWidget> self(this);
        const std::function<void()> action = m_clickAction;
        action();
        if (!self)
            return;
    }
    QWidget::mousePressEvent(event);
}

void PlaylistAddRowWidget::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PlaylistAddRowWidget::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void PlaylistAddRowWidget::paintEvent(QPaintEvent*)
{
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    painter.setBrush(dark ? QColor(22, 119, 184, 31) : QColor(22, 119, 184, 22));
    painter.drawRoundedRect(QRectF(2, 1, width() - 4, height() - 2), 8, 8);
}
