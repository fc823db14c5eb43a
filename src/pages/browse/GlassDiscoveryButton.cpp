/*
 * Paints a tile in layers: glass or the cached backdrop, then a tint, a hover or press highlight,
 * and a border on top.
 */
#include "pages/browse/GlassDiscoveryButton.h"

#include "app/ThemeManager.h"
#include "shell/glass/GlassPaint.h"

#include <QPainter>
#include <QPainterPath>

GlassDiscoveryButton::GlassDiscoveryButton(QWidget* parent)
    : QPushButton(parent)
{
}

void GlassDiscoveryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    // The half-pixel inset centres the 1 px border on pixel middles, so it stays sharp and inside
    // the widget.
    body.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 16, 16);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();

    const bool glass = m_glass.paint(p, 16, dark);
    if (!glass)
        GlassPaint::paintCachedBackdrop(p, this, rect());

    if (dark)
        p.fillPath(body, glass ? QColor(37, 53, 76, 70) : QColor(37, 53, 76, 150));
    else
        p.fillPath(body, glass ? QColor(255, 255, 255, 76) : QColor(255, 255, 255, 170));
    // isDown() picks the alpha first, so a pressed tile gets 8 even while hovered, fainter than
    // the 18 of hovering alone.
    if (underMouse() || isDown())
        p.fillPath(body, QColor(255, 255, 255, isDown() ? 8 : 18));

    p.setPen(QPen(dark ? QColor(182, 221, 250, 45) : QColor(255, 255, 255, 190), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
}
