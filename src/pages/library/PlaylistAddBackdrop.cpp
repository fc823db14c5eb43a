/*
 * Paints the layer behind the card and turns each press on it into the click action. The owner
 * sets the picture, the progress and the action.
 */
#include "pages/library/PlaylistAddBackdrop.h"

#include "app/AppearanceSettings.h"

#include <QMouseEvent>
#include <QPainter>

PlaylistAddBackdrop::PlaylistAddBackdrop(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::ArrowCursor);
}

void PlaylistAddBackdrop::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_clickAction) {
        // Runs from a copy, so the action may replace or destroy m_clickAction while it runs.
        const std::function<void()> action = m_clickAction;
        action();
    }
}

void PlaylistAddBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double p = m_openProgress;
    const double g = AppearanceSettings::instance()->liquidGlassProgress();
    if (g < 1.0) {
        // With p 0.5 and g 0.25 the picture gets opacity 0.375, the veil below 0.5.
        painter.setOpacity((1.0 - g) * p);
        if (!m_snapshot.isNull())
            painter.drawPixmap(rect(), m_snapshot);
        else
            painter.fillRect(rect(), QColor(36, 36, 36, 220));
    }
    painter.setOpacity(p);
    painter.fillRect(rect(), QColor(0, 0, 0, kVeilAlpha));
}
