#include "shell/glass/LiquidGlassSurface.h"

#include "shell/glass/LiquidGlass.h"
#include "shell/glass/LiquidGlassBackdrop.h"

#include <QPaintDevice>
#include <QPainter>

namespace LiquidGlass {

namespace {

bool usable(const QRectF& target, const Backdrop& backdrop, const QRectF& source)
{
    // Written as "not greater" so that NaN sides count as unusable too.
    if (backdrop.image().isNull() || !(target.width() > 0) || !(target.height() > 0)
        || !(source.width() > 0) || !(source.height() > 0))
        return false;
    return QRectF(backdrop.rect()).intersects(source);
}

double deviceRatio(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return device ? device->devicePixelRatio() : 1.0;
}

} // namespace

bool Surface::paint(QPainter& painter, const QRectF& target, const Backdrop& backdrop, const QRectF& source,
                    double radius, bool dark)
{
    if (!usable(target, backdrop, source))
        return false;
    const double scale = renderScale(deviceRatio(painter), target.size());
    const qint64 key = backdrop.image().cacheKey();
    const bool valid = !m_image.isNull() && key == m_backdropKey && backdrop.rect() == m_backdropRect
                       && source == m_source && target.size() == m_targetSize && radius == m_radius
                       && scale == m_scale && dark == m_dark;
    if (!valid) {
        const QSize size = renderSize(scale, target.size());
        const Optics optics = opticsFor(radius, dark);
        m_image = size.isEmpty() ? QImage() : renderOnVulkan(backdrop.image(), backdrop.rect(), source, size, optics);
        if (m_image.isNull() && !size.isEmpty()) {
            QImage out(size, QImage::Format_ARGB32_Premultiplied);
            if (!out.isNull() && renderSoftware(out, backdrop, source, optics))
                m_image = out;
        }
        m_backdropKey = key;
        m_backdropRect = backdrop.rect();
        m_source = source;
        m_targetSize = target.size();
        m_radius = radius;
        m_scale = scale;
        m_dark = dark;
    }
    if (m_image.isNull())
        return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, m_image);
    painter.restore();
    return true;
}

} // namespace LiquidGlass
