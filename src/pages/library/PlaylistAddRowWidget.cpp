/*
 * Makes one row of the list act as a button for mouse and keyboard. A left press or Return, Enter
 * or Space runs the click action through runAction(); the arrow keys, Home and End move the focus
 * among the visible sibling rows. The action may destroy the row, so no member is touched after it
 * unless the row is known to live.
 */
#include "pages/library/PlaylistAddRowWidget.h"

#include "app/ThemeManager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

PlaylistAddRowWidget::PlaylistAddRowWidget(int playlistId, QWidget* parent)
    : QWidget(parent)
    , m_playlistId(playlistId)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);
    setFocusPolicy(Qt::StrongFocus);
}

void PlaylistAddRowWidget::setLabels(QLabel* cover, QLabel* name, QLabel* count)
{
    m_coverLabel = cover;
    m_nameLabel = name;
    m_countLabel = count;
}

void PlaylistAddRowWidget::setCoverConnection(const QMetaObject::Connection& connection)
{
    // Cuts the earlier request off first, so that its late answer cannot reach the row after the
    // new one.
    if (m_coverConnection)
        QObject::disconnect(m_coverConnection);
    m_coverConnection = connection;
}

void PlaylistAddRowWidget::runAction()
{
    if (!m_clickAction)
        return;
    // The action may run a modal dialog, during which this row can go: it
    // runs from a copy.
    const std::function<void()> action = m_clickAction;
    action();
}

void PlaylistAddRowWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_clickAction) {
        // The action can destroy this row; the base handler below may run only while the pointer
        // is still set.
        const QPointer<PlaylistAddRowWidget> self(this);
        runAction();
        if (!self)
            return;
    }
    QWidget::mousePressEvent(event);
}

void PlaylistAddRowWidget::keyPressEvent(QKeyEvent* event)
{
    // Keys of the number pad carry KeypadModifier, which is masked out so that its Enter and
    // arrows work too. With any other modifier the key is left to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !parentWidget()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The rows of the list, from the top.
    QList<PlaylistAddRowWidget*> rows;
    for (QObject* child : parentWidget()->children()) {
        auto* row = dynamic_cast<PlaylistAddRowWidget*>(child);
        if (row && row->isVisible())
            rows.append(row);
    }
    // The order of children() need not be the order on screen, so the rows are sorted by their y.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    const qsizetype at = rows.indexOf(this);
    qsizetype to = -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Accepted before the action and followed by a plain return, as neither the row nor its
        // members may be used afterwards.
        event->accept();
        runAction();
        return;
    case Qt::Key_Up:
        to = at - 1;
        break;
    case Qt::Key_Down:
        to = at + 1;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = rows.size() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // There is no wrap-around: Up on the first row gives -1 and Down on the last gives
    // rows.size(), and both leave the focus where it is.
    if (at >= 0 && to >= 0 && to < rows.size() && to != at)
        rows.at(to)->setFocus(to < at ? Qt::BacktabFocusReason : Qt::TabFocusReason);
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
