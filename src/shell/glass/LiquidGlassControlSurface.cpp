/*
 * Paints a track-and-knob control, preferring one GPU rendering of the whole and otherwise
 * layering separately cached parts. The whole-control image is looked up by backdrop, geometry and
 * recipe, and requested again when any of them differ. If that request yields no image, control
 * falls through to the track, the accent wash and the knob, drawn in that order because each
 * covers the one before.
 */
#include "shell/glass/LiquidGlassControlSurface.h"

#include "shell/glass/LiquidGlassBackdrop.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace LiquidGlass {

namespace {

const QColor kAccent(0x40, 0xC5, 0xF1);

// Replaces only the tint of the given optics. It serves the GPU track; the composed path gets its
// accent from the wash instead, since Surface picks its own optics.
Optics withAccentTint(Optics optics, bool checked)
{
    optics.tintRed = float(kAccent.redF());
    optics.tintGreen = float(kAccent.greenF());
    optics.tintBlue = float(kAccent.blueF());
    optics.tintStrength = checked ? 0.24f : 0.09f;
    return optics;
}

} // namespace

// Leaves out the checked state, which paint compares separately. Before the first recipe is stored
// it reports a change.
bool ControlSurface::recipeChanged(const ControlRecipe& recipe) const
{
    return !m_hasRecipe || !(recipe.track == m_recipe.track) || !(recipe.knob == m_recipe.knob)
           || recipe.trackRadius != m_recipe.trackRadius || recipe.knobRadius != m_recipe.knobRadius
           || recipe.pressure != m_recipe.pressure || recipe.dark != m_recipe.dark;
}

bool ControlSurface::paint(QPainter& painter, const QRectF& target, const Backdrop& backdrop, const QRectF& source,
                           const ControlRecipe& recipe)
{
    if (backdrop.image().isNull() || !(target.width() > 0) || !(target.height() > 0) || !(source.width() > 0)
        || !(source.height() > 0) || !QRectF(backdrop.rect()).intersects(source))
        return false;
    const QPaintDevice* device = painter.device();
    const double scale = renderScale(device ? device->devicePixelRatio() : 1.0, target.size());
    const QSize size = renderSize(scale, target.size());
    const qint64 key = backdrop.image().cacheKey();

    // A null image never counts as cached, so without a GPU result the request is repeated on each
    // paint, while the track and knob surfaces still reuse their own renderings.
    const bool cached = !m_image.isNull() && key == m_backdropKey && backdrop.rect() == m_backdropRect
                        && source == m_source && target.size() == m_targetSize && size == m_outputSize
                        && !recipeChanged(recipe) && recipe.checked == m_recipe.checked;
    if (!cached) {
        VulkanControlRecipe gpu;
        const double fx = size.width() / target.width();
        const double fy = size.height() / target.height();
        // Rounding the output size can make the two axis factors differ slightly. Taking the
        // smaller keeps a radius that fitted its rectangle within it after scaling. A 40 by 20
        // target rendered at 80 by 40 gives 2 on both axes, so a radius of 10 becomes 20.
        const double f = std::min(fx, fy);
        gpu.track = QRectF(recipe.track.x() * fx, recipe.track.y() * fy, recipe.track.width() * fx,
                           recipe.track.height() * fy);
        gpu.knob = QRectF(recipe.knob.x() * fx, recipe.knob.y() * fy, recipe.knob.width() * fx,
                          recipe.knob.height() * fy);
        gpu.trackRadius = float(recipe.trackRadius * f);
        gpu.knobRadius = float(recipe.knobRadius * f);
        gpu.pressure = float(recipe.pressure);
        gpu.trackOptics = withAccentTint(opticsFor(recipe.trackRadius, recipe.dark), recipe.checked);
        gpu.knobOptics = opticsFor(recipe.knobRadius, recipe.dark);
        m_image = size.isEmpty() ? QImage()
                                 : renderControlOnVulkan(backdrop.image(), backdrop.rect(), source, size, gpu);
        m_backdropKey = key;
        m_backdropRect = backdrop.rect();
        m_source = source;
        m_targetSize = target.size();
        m_outputSize = size;
        m_recipe = recipe;
        m_hasRecipe = true;
    }
    if (!m_image.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, m_image);
        painter.restore();
        return true;
    }

    // Composed from its parts: the track, an accent wash, the knob.
    const double trackRadius = std::min(recipe.trackRadius, target.height() / 2.0);
    // Recipe rectangles are relative to the control's corner, so the same track is shifted by the
    // target's origin for painting and by the source's origin for sampling. A track at (2, 3) in a
    // target at (10, 10) lands at (12, 13).
    const QRectF trackTarget = recipe.track.translated(target.topLeft());
    m_track.paint(painter, trackTarget, backdrop, recipe.track.translated(source.topLeft()), trackRadius,
                  recipe.dark);
    painter.save();
    QColor wash = kAccent;
    wash.setAlphaF(recipe.checked ? 0.18f : 0.04f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(trackTarget, trackRadius, trackRadius);
    painter.restore();
    // The knob samples the backdrop, not the painted track, so neither the track nor the wash
    // shows through its refraction.
    m_knob.paint(painter, recipe.knob.translated(target.topLeft()), backdrop,
                 recipe.knob.translated(source.topLeft()), recipe.knobRadius, recipe.dark);
    return true;
}

} // namespace LiquidGlass
