#include "shell/glass/LiquidGlassBackdrop.h"

namespace LiquidGlass {

void Backdrop::setImage(const QImage& image, const QRect& rect)
{
    m_fromPixmap = false;
    m_rect = rect;
    if (rect.isEmpty() || image.isNull()) {
        m_image = QImage();
        return;
    }
    m_image = image.convertToFormat(QImage::Format_RGBA8888);
    m_image.setDevicePixelRatio(1.0);
}

void Backdrop::setWindowPixmap(const QPixmap& pixmap, const QSize& windowSize)
{
    if (m_fromPixmap && pixmap.cacheKey() == m_pixmapKey && windowSize == m_windowSize)
        return;
    setImage(pixmap.toImage(), QRect(QPoint(0, 0), windowSize));
    m_fromPixmap = true;
    m_pixmapKey = pixmap.cacheKey();
    m_windowSize = windowSize;
}

} // namespace LiquidGlass
