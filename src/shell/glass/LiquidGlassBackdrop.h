#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QRect>

namespace LiquidGlass {

// A background image and the window rectangle (window coordinates, logical
// pixels) it covers. The image is always RGBA8888 at device pixel ratio 1, so
// the renderer reads its bytes directly, or null.
class Backdrop
{
public:
    // Keeps `rect`; the image becomes null for an empty rectangle, else a
    // converted copy of `image`.
    void setImage(const QImage& image, const QRect& rect);
    // setImage(pixmap as image, QRect(0, 0, window size)) unless the same
    // pixmap (by cache key) and window size were set last time.
    void setWindowPixmap(const QPixmap& pixmap, const QSize& windowSize);

    const QImage& image() const { return m_image; }
    QRect rect() const { return m_rect; }

private:
    QRect m_rect;
    QImage m_image;
    bool m_fromPixmap = false;
    qint64 m_pixmapKey = 0;
    QSize m_windowSize;
};

} // namespace LiquidGlass
