#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace LiquidGlass {

class Backdrop;

// One refracting rounded rectangle with its cached rendering. Owned by value
// by the widget that paints it; renders again only when the backdrop, the
// source, the target size, the radius, the scale or the theme changed.
class Surface
{
public:
    // Draws into `target` (painter coordinates) the glass over `source`
    // (the same area in the backdrop's window coordinates). False when
    // nothing was drawn: no backdrop image, an empty rectangle, a source
    // outside the backdrop, or a rendering that could not be allocated.
    bool paint(QPainter& painter, const QRectF& target, const Backdrop& backdrop, const QRectF& source,
               double radius, bool dark);

    // Drops the cached rendering, so the next paint renders afresh.
    void clear() { m_image = QImage(); }

    // The cached rendering (premultiplied ARGB32), or null.
    const QImage& image() const { return m_image; }
    // The cache key of the backdrop image it was rendered from (0: none).
    qint64 backdropKey() const { return m_image.isNull() ? 0 : m_backdropKey; }

private:
    QImage m_image;
    qint64 m_backdropKey = 0;
    QRect m_backdropRect;
    QRectF m_source;
    QSizeF m_targetSize;
    double m_radius = 0.0;
    double m_scale = 0.0;
    bool m_dark = false;
};

} // namespace LiquidGlass
