/*
 * Mirrors the application's glass progress into m_progress and lets paint() draw the glass only
 * while that value is above 0.
 */
#include "pages/browse/GlassBody.h"

#include "app/AppearanceSettings.h"
#include "shell/glass/LiquidGlass.h"

#include <QPainter>
#include <QWidget>

GlassBody::GlassBody(QWidget* owner)
    : m_owner(owner)
{
    AppearanceSettings* appearance = AppearanceSettings::instance();
    m_progress = appearance->liquidGlassProgress();
    // The owner is the connection's context, so the connection ends with the widget.
    QObject::connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, owner, [this](double progress) {
        m_progress = progress;
        if (progress <= 0.0)
            m_surface.clear();
        m_owner->update();
    });
}

bool GlassBody::paint(QPainter& painter, double radius, bool dark)
{
    if (m_progress <= 0.0)
        return false;
    painter.save();
    painter.setOpacity(m_progress);
    // The owner's rectangle in window coordinates, telling the surface which part of the backdrop
    // lies behind the widget.
    const QRectF source(m_owner->mapTo(m_owner->window(), QPoint(0, 0)), QSizeF(m_owner->size()));
    const bool painted =
        m_surface.paint(painter, QRectF(m_owner->rect()), LiquidGlass::shellBackdrop(m_owner), source, radius, dark);
    // Restores full opacity for whatever the caller paints next.
    painter.restore();
    return painted;
}
