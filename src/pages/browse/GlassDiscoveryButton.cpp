#include "pages/browse/GlassDiscoveryButton.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/LiquidGlass.h"

#include <QPainter>
#include <QPainterPath>

GlassDiscoveryButton::GlassDiscoveryButton(QWidget* parent)
    : QPushButton(parent)
{
    AppearanceSettings* appearance = AppearanceSettings::instance();
    m_glassProgress = appearance->liquidGlassProgress();
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, this, [this](double progress) {
        m_glassProgress = progress;
        if (progress <= 0.0)
            m_glass.clear();
        update();
    });
}

bool GlassDiscoveryButton::paintBody(QPainter& painter, QWidget* button, LiquidGlass::Surface& surface,
                                     double progress, double radius, bool dark)
{
    bool glass = false;
    if (progress > 0.0) {
        painter.save();
        painter.setOpacity(progress);
        const QRectF source(button->mapTo(button->window(), QPoint(0, 0)), QSizeF(button->size()));
        glass = surface.paint(painter, QRectF(button->rect()), LiquidGlass::shellBackdrop(button), source, radius, dark);
        painter.restore();
    }
    if (!glass)
        GlassPaint::paintCachedBackdrop(painter, button, button->rect());
    return glass;
}

void GlassDiscoveryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 16, 16);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();

    const bool glass = paintBody(p, this, m_glass, m_glassProgress, 16, dark);

    if (dark)
        p.fillPath(body, glass ? QColor(37, 53, 76, 70) : QColor(37, 53, 76, 150));
    else
        p.fillPath(body, glass ? QColor(255, 255, 255, 76) : QColor(255, 255, 255, 170));
    if (underMouse() || isDown())
        p.fillPath(body, QColor(255, 255, 255, isDown() ? 8 : 18));

    if (hasFocus())
        p.setPen(QPen(QColor(0x40, 0xC5, 0xF1), 2));
    else
        p.setPen(QPen(dark ? QColor(182, 221, 250, 45) : QColor(255, 255, 255, 190), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
}
