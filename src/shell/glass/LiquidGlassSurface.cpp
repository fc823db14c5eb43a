/*
 * Paints one glass panel from a cached image, choosing between reuse, a partial update and a full
 * rendering. Matching geometry with the same backdrop key goes straight to drawing. If the
 * backdrop has advanced exactly one step from the rendered one, only the affected rows are redone
 * in place; any other difference renders everything, on the GPU first and then in software.
 */
#include "shell/glass/LiquidGlassSurface.h"

#include "shell/glass/LiquidGlass.h"
#include "shell/glass/LiquidGlassBackdrop.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace LiquidGlass {

namespace {

bool usable(const QRectF& target, const Backdrop& backdrop, const QRectF& source)
{
    // Written as "not greater" so that NaN sides count as unusable too.
    if (backdrop.image().isNull() || !(target.width() > 0) || !(target.height() > 0)
        || !(source.width() > 0) || !(source.height() > 0))
        return false;
    // Partial overlap is enough; rectangles that merely share an edge do not count.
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
    const bool sameShape = !m_image.isNull() && backdrop.rect() == m_backdropRect && source == m_source
                           && target.size() == m_targetSize && radius == m_radius && scale == m_scale
                           && dark == m_dark;
    // The previous key must be the one rendered here. A surface that missed an intermediate
    // backdrop cannot rely on the latest row range, so it takes the full path.
    if (sameShape && key != m_backdropKey && m_backdropKey != 0 && backdrop.previousKey() == m_backdropKey) {
        // The backdrop moved on from the one rendered here: only the rows its
        // change reaches are rendered again.
        const QRectF band = changedBand(backdrop, source);
        if (!band.isEmpty()) {
            // Logical height per image row, with row centres half a row in, hence the 0.5 below.
            // For a source 100 high and 200 rows this is 0.5, and a band from 10 to 20 gives rows
            // 19 to 40. Rounding outwards covers partly touched rows, and clamping keeps them
            // inside the image.
            const double uy = source.height() / double(m_image.height());
            const int first = std::max(0, int(std::floor(band.top() / uy - 0.5)));
            const int last = std::min(m_image.height() - 1, int(std::ceil(band.bottom() / uy - 0.5)));
            renderSoftware(m_image, backdrop, source, opticsFor(radius, dark), first, last);
        }
        // Advanced even for an empty band, because the existing pixels already match the new
        // backdrop and the next step must be measured from it.
        m_backdropKey = key;
    } else if (!(sameShape && key == m_backdropKey)) {
        const QSize size = renderSize(scale, target.size());
        const Optics optics = opticsFor(radius, dark);
        m_image = size.isEmpty() ? QImage() : renderOnVulkan(backdrop.image(), backdrop.rect(), source, size, optics);
        if (m_image.isNull() && !size.isEmpty()) {
            QImage out(size, QImage::Format_ARGB32_Premultiplied);
            if (!out.isNull() && renderSoftware(out, backdrop, source, optics))
                m_image = out;
        }
        // Stored even if rendering failed; the null image then defeats the shape test, so the next
        // paint tries again.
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
