/*
 * Renders each glow as a picture ahead of time and then only draws the chosen one. render() paints
 * the rounded shape as plain coverage, blurs that in floats and tints it; prepare() keeps one such
 * picture per radius, and showFrame() selects the one paintEvent() draws. Call prepare() before
 * showFrame(), because an index beyond the pictures at hand is cut down to the last of them.
 */
#include "account/VipPillGlow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One forward and one backward pass of an exponential smoothing along `n`
// values `step` apart: the blur a drop shadow of the toolkit applies to the
// shape's coverage, row by row and then column by column.
void smooth(float* values, int n, int step, float alpha)
{
    // Starting from the edge value instead of zero keeps the border from darkening. At least one
    // value is needed; render() ensures it with pictures of one pixel or more.
    float z = values[0];
    for (int i = 0; i < n; ++i) {
        z += alpha * (values[i * step] - z);
        values[i * step] = z;
    }
    // The forward pass drags the shape towards higher indexes; running back over its result evens
    // that out.
    z = values[(n - 1) * step];
    for (int i = n - 1; i >= 0; --i) {
        z += alpha * (values[i * step] - z);
        values[i * step] = z;
    }
}

} // namespace

VipPillGlow::VipPillGlow(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

QImage VipPillGlow::render(const QSize& size, double blurRadius, const QColor& colour, const QPoint& offset, qreal dpr)
{
    const QSize logical = size + QSize(2 * kMargin, 2 * kMargin);
    // Device pixels: a 48 x 28 pill is 92 x 72 with its margins, and 138 x 108 at a ratio of 1.5.
    const QSize pixels(qMax(1, qRound(logical.width() * dpr)), qMax(1, qRound(logical.height() * dpr)));
    QImage shape(pixels, QImage::Format_Alpha8);
    if (shape.isNull())
        return QImage();
    // A new QImage holds undefined pixels, and the painter covers only the shape.
    shape.fill(0);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(kMargin, kMargin) + QPointF(offset), QSizeF(size)), kCornerRadius,
                            kCornerRadius);
        p.fillPath(path, Qt::black);
    }

    const int w = pixels.width();
    const int h = pixels.height();
    std::vector<float> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = float(line[x]);
    }
    // A wider radius gives a smaller alpha and so a longer spread: at ratio 1, radius 10 gives
    // about 0.17 and radius 18 about 0.11. The radius is scaled to device pixels, and the added 2
    // keeps the divisor above zero for radius 0.
    const float alpha = 1.0f - std::exp(-2.3f / float(blurRadius * dpr + 2.0));
    for (int y = 0; y < h; ++y)
        smooth(&a[size_t(y) * size_t(w)], w, 1, alpha);
    for (int x = 0; x < w; ++x)
        smooth(&a[size_t(x)], h, w, alpha);

    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    out.setDevicePixelRatio(dpr);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float coverage = std::clamp(a[size_t(y) * size_t(w) + size_t(x)] / 255.0f, 0.0f, 1.0f);
            // The colour's own alpha is the ceiling: with 140, full coverage gives 140 and half
            // coverage 70.
            const int alphaOut = qRound(coverage * float(colour.alpha()));
            // The image format expects colour channels already multiplied by alpha.
            line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alphaOut));
        }
    }
    return out;
}

void VipPillGlow::prepare(const QSize& pillSize, const QVector<double>& radii, const QColor& colour,
                          const QPoint& offset)
{
    const qreal dpr = devicePixelRatioF();
    // Comparing the count as well keeps a cleared list from passing for a finished one.
    if (pillSize == m_pillSize && radii == m_radii && colour == m_colour && offset == m_offset && dpr == m_dpr
        && m_frames.size() == radii.size())
        return;
    m_pillSize = pillSize;
    m_radii = radii;
    m_colour = colour;
    m_offset = offset;
    m_dpr = dpr;
    m_frames.clear();
    if (pillSize.isEmpty() || colour.alpha() == 0)
        return;
    m_frames.reserve(radii.size());
    for (const double radius : radii)
        m_frames.append(render(pillSize, radius, colour, offset, dpr));
    // showFrame() does not repaint for an unchanged index, so new pictures behind the same index
    // need their own repaint.
    update();
}

void VipPillGlow::showFrame(int index)
{
    // Without pictures this turns an index of 0 or more into -1, which draws nothing.
    if (index >= frameCount())
        index = frameCount() - 1;
    if (index == m_frame)
        return;
    m_frame = index;
    update();
}

void VipPillGlow::paintEvent(QPaintEvent*)
{
    // The index may be left over from a longer list, and a picture that could not be allocated is
    // null.
    if (m_frame < 0 || m_frame >= frameCount() || m_frames.at(m_frame).isNull())
        return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_frames.at(m_frame));
}
