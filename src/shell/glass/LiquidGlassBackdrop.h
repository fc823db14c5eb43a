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
    // converted copy of `image` (or the current one, when they are equal).
    void setImage(const QImage& image, const QRect& rect);
    // setImage(pixmap as image, QRect(0, 0, window size)) unless the same
    // pixmap (by cache key) and window size were set last time.
    void setWindowPixmap(const QPixmap& pixmap, const QSize& windowSize);

    const QImage& image() const { return m_image; }
    QRect rect() const { return m_rect; }

    // What the last setImage changed, for surfaces that rendered the image it
    // replaced: that image's cache key (0 when the rectangle or the image
    // size changed, or there was none), and the rows of the image that differ
    // from it (first and last, image pixels; first > last when none does, and
    // then the image kept is that same one, cache key and all).
    qint64 previousKey() const { return m_previousKey; }
    int firstChangedRow() const { return m_firstChanged; }
    int lastChangedRow() const { return m_lastChanged; }

private:
    QRect m_rect;
    QImage m_image;
    qint64 m_previousKey = 0;
    int m_firstChanged = 0;
    int m_lastChanged = -1;
    bool m_fromPixmap = false;
    qint64 m_pixmapKey = 0;
    QSize m_windowSize;
};

} // namespace LiquidGlass
