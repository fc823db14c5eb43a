/*
 * Renders liquid glass on the CPU, captures widgets as source pictures, and fits menus and combo
 * boxes with the glass look. The renderer treats the target as a rounded rectangle: the signed
 * distance to its edge decides coverage, how far the backdrop sample is shifted, and the edge
 * highlight. What is the same for a whole rendering is computed once into a Job, which the rows
 * then read, on one thread or several. The backdrop comes from pictures that windows carry as
 * properties.
 */
#include "shell/glass/LiquidGlass.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "app/WindowTranslucency.h"
#include "shell/glass/GlassComboPopupView.h"
#include "shell/glass/GlassMenuFilter.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QOpenGLWidget>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace LiquidGlass {

namespace {

// Rows per task of the parallel renderer, and the output size below which one
// thread is quicker than handing out tasks.
constexpr int kRowsPerBlock = 16;
constexpr qsizetype kParallelMinPixels = 256 * 256;

// Rounds a non-negative value half away from zero, exactly (x - trunc(x) is
// exact in single precision below 2^23).
inline int roundHalfUp(float v)
{
    const int i = int(v);
    return (v - float(i) >= 0.5f) ? i + 1 : i;
}

inline float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Divides x * a by 255 with rounding and no division: x = 200 and a = 128 give 25600, then (25600
// + 100 + 128) >> 8 = 100. With a = 255 the result is x itself.
inline quint32 premultiplied(int x, int a)
{
    const int t = x * a;
    return quint32((t + (t >> 8) + 0x80) >> 8);
}

// Everything the per-pixel loop needs, fixed for one rendering.
struct Job
{
    const uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int iw = 0;
    int ih = 0;
    int outWidth = 0;
    // kx and ky are image pixels per logical pixel, ux and uy logical pixels per output pixel. A
    // picture 1600 wide for 800 logical pixels gives kx = 2; an output 400 wide for 200 logical
    // pixels gives ux = 0.5.
    float kx = 0, ky = 0, ux = 0, uy = 0;
    // Half the target's size, and below it the corner radius, the bezel width and the width of the
    // edge fade, in logical pixels.
    float halfW = 0, halfH = 0;
    float r = 0, bezel = 0, aa = 0;
    float offX = 0, offY = 0;  // source minus backdrop origin, logical pixels
    float refraction = 0;
    float keep = 0;            // 1 - tint strength
    float tint[3] = {0, 0, 0}; // tint * 255 * tint strength
    float highlight = 0;
    // The tinted value of every sampled byte where no highlight falls.
    uchar tinted[3][256];
    // The undisplaced horizontal sample of every column (the sample of every
    // pixel deeper than the bezel).
    const int* col0 = nullptr;
    const int* col1 = nullptr;
    const float* colF = nullptr;
};

// Splits a sample position into two neighbouring indices and a weight, clamped to the image. With
// last = 9, 2.25 gives 2, 3 and 0.25, while 12 gives 9, 9 and 0, which repeats the edge pixel.
inline int clampIndex(float v, int last, float* fraction, int* next)
{
    // Written so that NaN lands on 0.
    float c = v > 0.0f ? v : 0.0f;
    if (c > float(last))
        c = float(last);
    const int i0 = int(c);
    *next = std::min(i0 + 1, last);
    *fraction = c - float(i0);
    return i0;
}

// The bilinear sample of red, green and blue, each rounded half up to a byte.
// The vector form does the same single-precision operations in the same
// order as the scalar one.
inline void sample(const uchar* p00, const uchar* p10, const uchar* p01, const uchar* p11, float fx, float fy,
                   int* rgb)
{
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
#ifdef __SSE2__
    // The copy through memcpy allows any alignment. The four bytes widen to 16 and then 32 bits
    // before turning into floats; the fourth lane is computed too, but its result is not used.
    const auto load = [](const uchar* p) {
        int word;
        std::memcpy(&word, p, 4);
        const __m128i zero = _mm_setzero_si128();
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
    };
    const __m128 vfx = _mm_set1_ps(fx);
    const __m128 vgx = _mm_set1_ps(gx);
    const __m128 top = _mm_add_ps(_mm_mul_ps(load(p00), vgx), _mm_mul_ps(load(p10), vfx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(load(p01), vgx), _mm_mul_ps(load(p11), vfx));
    const __m128 v = _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(gy)), _mm_mul_ps(bottom, _mm_set1_ps(fy)));
    // Round half up (v is not negative): the integer part, plus one where
    // the rest is at least one half.
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    // A true comparison sets all bits, which reads as the integer -1, so subtracting it adds one.
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(rest, _mm_set1_ps(0.5f)));
    alignas(16) int r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_sub_epi32(whole, up));
    // The results index tables of 256 entries, so a sum that rounding carried above 255 must be
    // cut here.
    rgb[0] = std::min(r[0], 255);
    rgb[1] = std::min(r[1], 255);
    rgb[2] = std::min(r[2], 255);
#else
    for (int k = 0; k < 3; ++k) {
        const float v = (float(p00[k]) * gx + float(p10[k]) * fx) * gy + (float(p01[k]) * gx + float(p11[k]) * fx) * fy;
        rgb[k] = std::min(roundHalfUp(v), 255);
    }
#endif
}

// Draws one output row. d is the signed distance to the rounded edge in logical pixels, negative
// inside: at the centre of a 200x100 target with radius 14, qx is -86 and qy is -36, so d is -36 -
// 14 = -50, the way to the top edge. Coverage, bezel depth and highlight follow from it.
void renderRow(const Job& job, QImage& out, int j)
{
    quint32* line = reinterpret_cast<quint32*>(out.scanLine(j));
    const float py = (float(j) + 0.5f) * job.uy;
    const float dy = py - job.halfH;
    const float qy = std::fabs(dy) - job.halfH + job.r;
    const float qyp = std::max(qy, 0.0f);
    // The undisplaced vertical sample of this row.
    float rowFy = 0.0f;
    int rowY1 = 0;
    // Half a pixel is taken off because image samples sit at pixel centres; without it the picture
    // would shift by half an image pixel.
    const int rowY0 = clampIndex((py + job.offY) * job.ky - 0.5f, job.ih - 1, &rowFy, &rowY1);
    const uchar* rowR0 = job.bits + rowY0 * job.bytesPerLine;
    const uchar* rowR1 = job.bits + rowY1 * job.bytesPerLine;

    // Deeper than the bezel and the highlight, fully covered: the undisplaced
    // sample, tinted, opaque.
    const auto deep = [](float t, float rim, float c) { return t >= 1.0f && rim <= 0.0f && c >= 1.0f; };
    const auto opaque = [&job](const int* rgb) {
        return 0xFF000000u | (quint32(job.tinted[0][rgb[0]]) << 16) | (quint32(job.tinted[1][rgb[1]]) << 8)
               | quint32(job.tinted[2][rgb[2]]);
    };
    // Repeats the distance steps of pixel() exactly. The two must change together, or the run
    // found below would no longer match what the full formula gives.
    const auto isDeep = [&](int i) {
        const float px = (float(i) + 0.5f) * job.ux;
        const float dx = px - job.halfW;
        const float qx = std::fabs(dx) - job.halfW + job.r;
        const float qxp = std::max(qx, 0.0f);
        const float l2 = qxp * qxp + qyp * qyp;
        const float l = l2 > 0.0f ? std::sqrt(l2) : 0.0f;
        const float d = std::min(std::max(qx, qy), 0.0f) + l - job.r;
        return deep(clamp01(-d / job.bezel), clamp01(d * 0.43f + 1.0f), clamp01(0.5f - d / job.aa));
    };

    // Any pixel, by the full formula.
    const auto pixel = [&](int i) -> quint32 {
        const float px = (float(i) + 0.5f) * job.ux;
        const float dx = px - job.halfW;
        const float qx = std::fabs(dx) - job.halfW + job.r;
        const float qxp = std::max(qx, 0.0f);
        const float l2 = qxp * qxp + qyp * qyp;
        const float l = l2 > 0.0f ? std::sqrt(l2) : 0.0f;
        const float d = std::min(std::max(qx, qy), 0.0f) + l - job.r;

        // The edge fades over one aa width: coverage is 1 at d = -aa/2, 0.5 on the edge and 0 from
        // aa/2 outwards, where the pixel stays transparent.
        const float c = clamp01(0.5f - d / job.aa);
        if (c <= 0.0f)
            return 0;
        const float t = clamp01(-d / job.bezel);
        // The highlight is full at the edge and gone about 2.3 logical pixels inside, where d *
        // 0.43 reaches -1.
        const float rim = clamp01(d * 0.43f + 1.0f);

        float nx = 0.0f;
        float ny = 0.0f;
        if (t < 1.0f || rim > 0.0f) {
            // The outward normal: near an edge or in a corner it follows the distance vector,
            // which also avoids dividing by a zero length. Further inside it points to the nearest
            // edge, and a tie goes to the top or bottom one.
            if (l2 > 0.0f) {
                nx = dx < 0.0f ? -(qxp / l) : qxp / l;
                ny = dy < 0.0f ? -(qyp / l) : qyp / l;
            } else {
                nx = qx > qy ? (dx < 0.0f ? -1.0f : 1.0f) : 0.0f;
                ny = qx <= qy ? (dy < 0.0f ? -1.0f : 1.0f) : 0.0f;
            }
        }

        if (deep(t, rim, c)) {
            const int a0 = job.col0[i] * 4;
            const int a1 = job.col1[i] * 4;
            int rgb[3];
            sample(rowR0 + a0, rowR0 + a1, rowR1 + a0, rowR1 + a1, job.colF[i], rowFy, rgb);
            return opaque(rgb);
        }

        int x0, x1, y0, y1;
        float fx, fy;
        if (t >= 1.0f) {
            // No displacement: the column's and the row's samples.
            x0 = job.col0[i];
            x1 = job.col1[i];
            fx = job.colF[i];
            y0 = rowY0;
            y1 = rowY1;
            fy = rowFy;
        } else {
            // The shift follows a quarter circle: the full refraction at the edge (t = 0), about
            // 0.134 of it at t = 0.5 and nothing at t = 1. Subtracting it along the outward normal
            // moves the sample inwards for a positive refraction.
            const float delta = (1.0f - std::sqrt((2.0f - t) * t)) * job.refraction;
            x0 = clampIndex((px + job.offX - delta * nx) * job.kx - 0.5f, job.iw - 1, &fx, &x1);
            y0 = clampIndex((py + job.offY - delta * ny) * job.ky - 0.5f, job.ih - 1, &fy, &y1);
        }

        const uchar* r0 = job.bits + y0 * job.bytesPerLine;
        const uchar* r1 = job.bits + y1 * job.bytesPerLine;
        int rgb[3];
        sample(r0 + x0 * 4, r0 + x1 * 4, r1 + x0 * 4, r1 + x1 * 4, fx, fy, rgb);

        // The light comes from the upper left. On the top edge the normal (0, -1) gives 0.81 *
        // 0.55 + 0.10 = 0.5455, while the bottom edge keeps just the 0.10. With the dark strength
        // of 0.62 the top comes to about 0.34.
        const float h = (std::max(0.0f, -0.58f * nx - 0.81f * ny) * 0.55f + 0.10f) * rim * job.highlight;
        const float keepH = 1.0f - h;
        const float addH = 255.0f * h;
        int channel[3];
        for (int k = 0; k < 3; ++k) {
            const float tinted = float(rgb[k]) * job.keep + job.tint[k];
            // Blends the tinted colour towards white by h, so the highlight lies over the tint and
            // is not dimmed by it.
            channel[k] = std::min(roundHalfUp(tinted * keepH + addH), 255);
        }
        const int a = roundHalfUp(c * 255.0f);
        return (quint32(a) << 24) | (premultiplied(channel[0], a) << 16) | (premultiplied(channel[1], a) << 8)
               | premultiplied(channel[2], a);
    };

    // Every step of the distance is monotonic in |dx|, so the deep pixels of a
    // row form one run: the ends by the full formula, the run by its shortcut.
    int left = 0;
    while (left < job.outWidth && !isDeep(left)) {
        line[left] = pixel(left);
        ++left;
    }
    // In a row without deep pixels the first loop has drawn everything, left is past right, and
    // both loops below end at once.
    int right = job.outWidth - 1;
    while (right >= left && !isDeep(right)) {
        line[right] = pixel(right);
        --right;
    }
    for (int i = left; i <= right; ++i) {
        const int a0 = job.col0[i] * 4;
        const int a1 = job.col1[i] * 4;
        int rgb[3];
        sample(rowR0 + a0, rowR0 + a1, rowR1 + a0, rowR1 + a1, job.colF[i], rowFy, rgb);
        line[i] = opaque(rgb);
    }
}

// Renders a part of a widget into an image, either in one pass or child by child. The second way
// is taken when a widget is to be left out or when a direct child is an OpenGL widget, whose
// picture is fetched from its framebuffer. The part is first cut to the widget's bounds; an empty
// rest gives a null image.
QImage captureAt(QWidget* widget, const QRect& rect, const QWidget* exclude, double maxScale)
{
    if (!widget)
        return QImage();
    const QRect r = rect & QRect(0, 0, widget->width(), widget->height());
    if (r.isEmpty())
        return QImage();
    const double scale = renderScale(std::min(widget->devicePixelRatioF(), maxScale), QSizeF(r.size()));
    const QSize size = renderSize(scale, QSizeF(r.size()));
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    // The image has no alpha channel, so it starts with the window colour in case something leaves
    // pixels uncovered.
    image.fill(widget->palette().color(QPalette::Window));

    QPainter painter(&image);
    // The scale is taken from the rounded size so that the part fills the image exactly: 33 units
    // at scale 1.5 become 50 pixels, which needs 50/33 on that axis.
    painter.scale(double(size.width()) / r.width(), double(size.height()) / r.height());

    QList<QOpenGLWidget*> glChildren;
    for (QObject* child : widget->children()) {
        if (auto* gl = qobject_cast<QOpenGLWidget*>(child))
            glChildren << gl;
    }
    if (!exclude && glChildren.isEmpty()) {
        widget->render(&painter, QPoint(0, 0), QRegion(r), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return image;
    }

    widget->render(&painter, QPoint(0, 0), QRegion(r), QWidget::DrawWindowBackground);
    for (QObject* object : widget->children()) {
        // Children are listed from bottom to top, so stopping here leaves out the excluded widget
        // and whatever lies above it, and keeps what shows behind it.
        if (object == exclude)
            break;
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisible())
            continue;
        const QRect q = child->geometry() & r;
        if (q.isEmpty())
            continue;
        // The same area in the child's own coordinates. For a child at (100, 40) and a part
        // starting at (150, 60), own starts at (50, 20) and the offset in the image is (0, 0).
        const QRect own = q.translated(-child->pos());
        const QPoint offset = q.topLeft() - r.topLeft();
        if (auto* gl = qobject_cast<QOpenGLWidget*>(child)) {
            if (!gl->isValid())
                continue;
            const QImage frame = gl->grabFramebuffer();
            if (frame.isNull() || gl->width() < 1 || gl->height() < 1)
                continue;
            // The framebuffer may hold more pixels than the widget has logical units, so the part
            // to copy is converted: a frame 800 wide for a widget 400 wide doubles the x values.
            const double fx = double(frame.width()) / gl->width();
            const double fy = double(frame.height()) / gl->height();
            const QRectF part(own.x() * fx, own.y() * fy, own.width() * fx, own.height() * fy);
            painter.drawImage(QRectF(QPointF(offset), QSizeF(q.size())), frame, part);
            continue;
        }
        // Without DrawWindowBackground, a child that has no background of its own lets what is
        // already painted show through.
        child->render(&painter, offset, QRegion(own), QWidget::DrawChildren);
    }
    return image;
}

} // namespace

// Sets the colours and strengths of the theme and leaves the other optics at their defaults;
// changedBand() relies on the default refraction. In dark mode a red byte of 200 becomes 200 *
// 0.62 + 0.05 * 255 * 0.38, about 129, before any highlight.
Optics opticsFor(double radius, bool dark)
{
    Optics o;
    o.cornerRadius = float(radius);
    if (dark) {
        o.tintRed = 0.05f;
        o.tintGreen = 0.09f;
        o.tintBlue = 0.15f;
        o.tintStrength = 0.38f;
        o.highlightStrength = 0.62f;
    } else {
        o.tintRed = 0.96f;
        o.tintGreen = 0.98f;
        o.tintBlue = 1.0f;
        o.tintStrength = 0.46f;
        o.highlightStrength = 0.82f;
    }
    return o;
}

// Keeps the device pixel ratio unless the longer side would exceed kMaxRenderSide. An empty target
// gives 0, which renderSize() turns into an empty size.
double renderScale(double dpr, const QSizeF& targetSize)
{
    const double longer = std::max(targetSize.width(), targetSize.height());
    if (!(longer > 0))
        return 0.0;
    return std::min(dpr, double(kMaxRenderSide) / longer);
}

QSize renderSize(double scale, const QSizeF& targetSize)
{
    // The negated comparisons also reject NaN, which a plain "<= 0" would let through.
    if (!(scale > 0) || !std::isfinite(scale) || !(targetSize.width() > 0) || !(targetSize.height() > 0))
        return QSize();
    const double w = std::round(scale * targetSize.width());
    const double h = std::round(scale * targetSize.height());
    if (!std::isfinite(w) || !std::isfinite(h))
        return QSize();
    // Clamping comes before the conversion, as a double too large for int has no defined result. A
    // positive size that rounds to 0 still gets one pixel.
    return QSize(int(std::clamp(w, 1.0, double(kMaxRenderSide))), int(std::clamp(h, 1.0, double(kMaxRenderSide))));
}

// Draws the rows firstRow..lastRow, both included, and leaves the others as they are; a negative
// lastRow means down to the bottom. False means an unsuitable input and an untouched image, while
// an empty range counts as done and returns true.
bool renderSoftware(QImage& out, const Backdrop& backdrop, const QRectF& source, const Optics& optics, int firstRow,
                    int lastRow)
{
    const QImage& image = backdrop.image();
    const QRect rect = backdrop.rect();
    // The formats matter because pixels are read as bytes in the order red, green, blue and
    // written as whole premultiplied words.
    if (out.isNull() || out.format() != QImage::Format_ARGB32_Premultiplied || image.isNull()
        || image.format() != QImage::Format_RGBA8888 || rect.width() < 1 || rect.height() < 1
        || !(source.width() > 0) || !(source.height() > 0) || out.width() > kMaxRenderSide
        || out.height() > kMaxRenderSide || !std::isfinite(source.x()) || !std::isfinite(source.y())
        || !std::isfinite(source.width()) || !std::isfinite(source.height()) || !std::isfinite(optics.cornerRadius))
        return false;

    Job job;
    job.bits = image.constBits();
    job.bytesPerLine = image.bytesPerLine();
    job.iw = image.width();
    job.ih = image.height();
    job.outWidth = out.width();
    job.kx = float(job.iw) / float(rect.width());
    job.ky = float(job.ih) / float(rect.height());
    const float sw = float(source.width());
    const float sh = float(source.height());
    job.ux = sw / float(out.width());
    job.uy = sh / float(out.height());
    job.halfW = sw / 2.0f;
    job.halfH = sh / 2.0f;
    // Radius and bezel end at half the shorter side: for 200x30 a radius of 20 becomes 15. The
    // bezel's lower bound of 0.5 keeps its division in renderRow() away from zero.
    const float m = std::min(job.halfW, job.halfH);
    job.r = std::min(optics.cornerRadius, m);
    job.bezel = std::max(0.5f, std::min(optics.bezelWidth, m));
    // One output pixel in logical units, the larger of the two axes, so the edge fade is about a
    // pixel wide at any scale.
    job.aa = std::max(job.ux, job.uy);
    job.offX = float(source.x()) - float(rect.x());
    job.offY = float(source.y()) - float(rect.y());
    job.refraction = optics.refraction;
    job.keep = 1.0f - optics.tintStrength;
    job.tint[0] = optics.tintRed * 255.0f * optics.tintStrength;
    job.tint[1] = optics.tintGreen * 255.0f * optics.tintStrength;
    job.tint[2] = optics.tintBlue * 255.0f * optics.tintStrength;
    job.highlight = optics.highlightStrength;
    // Without highlight a channel is round(b * keep + tint); times an exact 1
    // plus an exact 0 it stays the same, and at full coverage the
    // premultiplication leaves it unchanged.
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 256; ++b)
            job.tinted[k][b] = uchar(std::min(roundHalfUp(float(b) * job.keep + job.tint[k]), 255));

    // The horizontal samples depend on the column alone, so they are computed once and shared by
    // the rows. Job keeps bare pointers into these vectors, which must outlive the rendering.
    std::vector<int> col0(size_t(out.width()));
    std::vector<int> col1(size_t(out.width()));
    std::vector<float> colF(size_t(out.width()));
    for (int i = 0; i < out.width(); ++i) {
        const float px = (float(i) + 0.5f) * job.ux;
        col0[size_t(i)] = clampIndex((px + job.offX) * job.kx - 0.5f, job.iw - 1, &colF[size_t(i)], &col1[size_t(i)]);
    }
    job.col0 = col0.data();
    job.col1 = col1.data();
    job.colF = colF.data();

    const int begin = std::max(firstRow, 0);
    const int end = lastRow < 0 ? out.height() : std::min(lastRow + 1, out.height());
    if (begin >= end)
        return true;
    if (qsizetype(out.width()) * (end - begin) < kParallelMinPixels) {
        for (int j = begin; j < end; ++j)
            renderRow(job, out, j);
        return true;
    }
    // Touch the image once here so that no task detaches it.
    out.bits();
    // Holds the first row of each block: 40 rows give 0, 16 and 32, the last block having 8 rows.
    std::vector<int> blocks;
    blocks.reserve(size_t((end - begin) / kRowsPerBlock + 1));
    for (int j = begin; j < end; j += kRowsPerBlock)
        blocks.push_back(j);
    // The call returns after the last block is done, so capturing locals by reference is valid.
    // The tasks need no lock, because they write separate rows and just read the job.
    QtConcurrent::blockingMap(blocks, [&job, &out, end](int first) {
        const int last = std::min(first + kRowsPerBlock, end);
        for (int j = first; j < last; ++j)
            renderRow(job, out, j);
    });
    return true;
}

// Tells which part of the target must be redrawn after the backdrop changed, in the target's own
// coordinates. Without an earlier image to compare with it is the whole target, and with no
// changed rows it is empty.
QRectF changedBand(const Backdrop& backdrop, const QRectF& source)
{
    const QRectF whole(0, 0, source.width(), source.height());
    const QImage& image = backdrop.image();
    const QRect rect = backdrop.rect();
    if (image.isNull() || rect.height() < 1 || backdrop.previousKey() == 0)
        return whole;
    const int first = backdrop.firstChangedRow();
    const int last = backdrop.lastChangedRow();
    if (first > last)
        return QRectF();
    // A bilinear sample at image row Y reads rows floor(Y) and the one below,
    // Y being half a pixel above the logical position; the refraction moves
    // a sample by up to its strength. Rows at the image's edges also stand
    // for every sample clamped onto them.
    const double ky = double(image.height()) / double(rect.height());
    // Uses the default refraction plus one logical pixel of margin; optics with a stronger
    // refraction would need a wider band than this.
    const double reach = double(Optics().refraction) + 1.0;
    const double offset = double(rect.y()) - source.y();
    // Converts image rows to target rows. With ky = 2, rows 100 to 119 changed, the backdrop at y
    // = 0 and the target at y = 20, the band runs from 29.75 - reach to 40.25 + reach. The huge
    // values mean no limit on that side; the intersection below trims them.
    const double top = first == 0 ? -1e9 : (double(first) - 0.5) / ky + offset - reach;
    const double bottom = last == image.height() - 1 ? 1e9 : (double(last) + 1.5) / ky + offset + reach;
    return whole & QRectF(0, top, source.width(), bottom - top);
}

// The scale is an upper bound: asking for 3 on a widget with a device pixel ratio of 2 renders at
// 2.
QImage captureScaled(QWidget* widget, const QRect& rect, const QWidget* exclude, double scale)
{
    return captureAt(widget, rect, exclude, scale);
}

QImage renderOnVulkan(const QImage&, const QRect&, const QRectF&, const QSize&, const Optics&)
{
    return QImage();
}

QImage renderControlOnVulkan(const QImage&, const QRect&, const QRectF&, const QSize&, const VulkanControlRecipe&)
{
    return QImage();
}

// Returns a reference to one backdrop shared by the callers. A call for another window replaces
// its content, so use the result before the next call and on the GUI thread only. A null widget
// gets a separate empty backdrop, which leaves the shared one alone.
const Backdrop& shellBackdrop(const QWidget* widget)
{
    static Backdrop kept;
    static const Backdrop none;
    if (!widget)
        return none;
    const QWidget* window = widget->window();
    kept.setWindowPixmap(window->property("veskLiquidBackdrop").value<QPixmap>(), window->size());
    return kept;
}

QImage capture(QWidget* widget, const QRect& rect, const QWidget* exclude)
{
    return widget ? captureAt(widget, rect, exclude, widget->devicePixelRatioF()) : QImage();
}

// Looks at the start window first and then at the other top-level windows, preferring the liquid
// picture to the frosted one in each. The window is set to the start window even when nothing is
// found, so a caller must test the pixmap and not just the window.
QPixmap findWindowBackdrop(QWidget* startWindow, QWidget** window)
{
    const auto pixmapOf = [](const QWidget* w) {
        QPixmap p = w->property("veskLiquidBackdrop").value<QPixmap>();
        if (p.isNull())
            p = w->property("veskFrostedBackdrop").value<QPixmap>();
        return p;
    };
    if (window)
        *window = startWindow;
    if (startWindow) {
        const QPixmap p = pixmapOf(startWindow);
        if (!p.isNull())
            return p;
    }
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        const QPixmap p = pixmapOf(top);
        if (!p.isNull()) {
            if (window)
                *window = top;
            return p;
        }
    }
    return QPixmap();
}

void installComboBox(QComboBox* combo)
{
    if (!combo || combo->property("veskLiquidComboInstalled").toBool())
        return;
    // The mark makes a second call do nothing; otherwise it would replace the view and connect the
    // signals again.
    combo->setProperty("veskLiquidComboInstalled", true);
    auto* view = new GlassComboPopupView(combo);
    // A closed popup takes the new look when it opens (GlassComboPopupView::showEvent).
    QObject::connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, view, [view] {
        if (view->isVisible())
            view->restyle();
    });
    QObject::connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, view, [view] {
        if (!view->isVisible())
            return;
        view->restyle();
        // restyle() may find its style sheet unchanged while the progress moves on, so the repaint
        // is requested separately.
        view->viewport()->update();
    });
    view->restyle();
    combo->setView(view);
    // The popup's window is the view's container, made when the view is set.
    if (QWidget* container = view->parentWidget())
        WindowTranslucency::apply(container, nullptr, GlassComboPopupView::kRadius);
}

// Gives a menu its glass body once. The mark below stops a second call from adding another filter,
// which would paint the translucent body twice.
void installMenu(QMenu* menu)
{
    if (!menu || menu->property("veskLiquidMenuInstalled").toBool())
        return;
    menu->setProperty("veskLiquidMenuInstalled", true);
    WindowTranslucency::apply(menu, nullptr, GlassMenuFilter::kRadius);
    // The menu's own background must be transparent, as it is painted after the filter and would
    // cover the glass. Any style sheet set on the menu before is replaced.
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background: transparent; border: none; padding: 7px; }"
        "QMenu::item { padding: 8px 26px 8px 12px; border-radius: 6px; }"
        "QMenu::item:selected { background: rgba(90, 186, 225, 70); }"));
    // The filter is a child of the menu and is deleted with it.
    auto* filter = new GlassMenuFilter(menu);
    // With the menu as their context, both connections end when it is destroyed, so the captured
    // pointer is not used afterwards.
    const auto repaint = [menu] { menu->update(); };
    QObject::connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, menu, repaint);
    QObject::connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, menu, repaint);
    menu->installEventFilter(filter);
}

} // namespace LiquidGlass
