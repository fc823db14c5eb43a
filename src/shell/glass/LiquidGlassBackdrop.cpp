/*
 * Holds the background image that glass surfaces sample and works out which rows each replacement
 * changed. The pixmap route ends in the same setter as a plain image, so both produce change
 * information, and it then records its own key. A plain image in between clears that record, which
 * forces the next pixmap to be converted again.
 */
#include "shell/glass/LiquidGlassBackdrop.h"

#include <cstring>

namespace LiquidGlass {

namespace {

// Needs equal widths and four bytes per pixel, which the conversion and size check in setImage
// ensure.
bool sameRow(const QImage& a, const QImage& b, int y)
{
    return std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) == 0;
}

} // namespace

void Backdrop::setImage(const QImage& image, const QRect& rect)
{
    const QImage previous = m_image;
    const QRect previousRect = m_rect;
    m_fromPixmap = false;
    m_rect = rect;
    m_previousKey = 0;
    m_firstChanged = 0;
    m_lastChanged = -1;
    if (rect.isEmpty() || image.isNull()) {
        m_image = QImage();
        return;
    }
    m_image = image.convertToFormat(QImage::Format_RGBA8888);
    m_image.setDevicePixelRatio(1.0);
    if (previous.isNull() || m_image.isNull() || previousRect != rect || previous.size() != m_image.size()) {
        m_lastChanged = m_image.height() - 1;
        return;
    }
    // A backdrop refreshed from a moving page: only the rows that moved need
    // rendering again.
    m_previousKey = previous.cacheKey();
    int first = 0;
    while (first < m_image.height() && sameRow(previous, m_image, first))
        ++first;
    if (first == m_image.height()) {
        // Nothing moved: the image stays the one the surfaces rendered.
        m_image = previous;
        return;
    }
    int last = m_image.height() - 1;
    // Stopping at first keeps the range non-empty: if only row 5 differs, both ends become 5.
    while (last > first && sameRow(previous, m_image, last))
        --last;
    m_firstChanged = first;
    m_lastChanged = last;
}

void Backdrop::setWindowPixmap(const QPixmap& pixmap, const QSize& windowSize)
{
    if (m_fromPixmap && pixmap.cacheKey() == m_pixmapKey && windowSize == m_windowSize)
        return;
    setImage(pixmap.toImage(), QRect(QPoint(0, 0), windowSize));
    // Must follow setImage, which resets this flag.
    m_fromPixmap = true;
    m_pixmapKey = pixmap.cacheKey();
    m_windowSize = windowSize;
}

} // namespace LiquidGlass
