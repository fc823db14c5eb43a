/*
 * Checks the glass drawing of menus, combo box pop-ups and other surfaces, from single pixels up
 * to whole widgets. A Backdrop holds the picture behind the glass and the window rectangle it
 * covers; a Surface takes a part of it, refracts, tints and lights it, keeps the result and paints
 * it. The helpers make pictures whose pixels tell where they were sampled, and a slow, plain copy
 * of the formula to hold the renderer against. The later tests install the glass on real widgets
 * and read back grabs, masks and properties. Theme mode and compositor probe are shared by the
 * whole process, so what one test sets lasts until it is set again.
 */
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "app/WindowTranslucency.h"
#include "shell/glass/GlassMenuFilter.h"
#include "shell/glass/LiquidGlass.h"
#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QtTest>

using LiquidGlass::Backdrop;
using LiquidGlass::Surface;

namespace {

// A backdrop image whose red channel is the column and green four times the
// row, so that a rendered pixel tells where it was sampled.
QImage rampImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    // The masks wrap red after 256 columns and green after 64 rows, so a colour names one place
    // only in an image of at most 256 x 64, the size displacement() uses. In the 300-row picture
    // of the refresh test green repeats, which does no harm there, as that test compares pictures
    // and does not look up positions.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(x & 0xFF, (y * 4) & 0xFF, 0));
    return image;
}

// Vertical stripes `width` pixels wide, black and white by turns.
QImage stripeImage(int w, int h, int width)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x) {
        // Stripes count from the left edge and the first is black: with a width of 8, columns 0-7
        // are black and 8-15 white. The tests that predict a stripe from its column rely on this.
        const QRgb c = (x / width) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        for (int y = 0; y < h; ++y)
            image.setPixel(x, y, c);
    }
    return image;
}

// A transparent picture to paint on, with w and h in logical units and w * dpr by h * dpr pixels
// behind them. The fill is needed because a new QImage holds uninitialised memory, and tests read
// alpha 0 where nothing may have been drawn.
QImage canvas(int w, int h, double dpr = 1.0)
{
    QImage image(w * dpr, h * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// Optics that neither tint nor light the glass: the output is the refracted
// backdrop alone.
LiquidGlass::Optics plainOptics(double radius)
{
    // The shape still comes from opticsFor(); with both strengths at 0 the tint and highlight
    // terms drop out of the formula, so a sampled colour reaches the output unmixed and can be
    // read as a position.
    LiquidGlass::Optics o = LiquidGlass::opticsFor(radius, true);
    o.tintStrength = 0.0f;
    o.highlightStrength = 0.0f;
    return o;
}


// The renderer's formula written out plainly, pixel by pixel, without any of
// the renderer's shortcuts.
QImage referenceRender(const Backdrop& b, const QRectF& source, const QSize& n, const LiquidGlass::Optics& o)
{
    // The image must be RGBA8888, since the loop below reads bytes 0, 1 and 2 of each pixel as
    // red, green and blue. `source` is in the same window coordinates as the backdrop's rectangle,
    // and `n` is the output size in pixels.
    const QImage& img = b.image();
    const int iw = img.width();
    const int ih = img.height();
    // Two scales are in play: kx and ky are image pixels per window unit, 540 / 360 = 1.5 in
    // matchesThePlainFormula(), while ux and uy below are window units per output pixel, 200 / 400
    // = 0.5 for a panel at ratio 2.
    const float kx = float(iw) / float(b.rect().width());
    const float ky = float(ih) / float(b.rect().height());
    const float sw = float(source.width());
    const float sh = float(source.height());
    const float ux = sw / float(n.width());
    const float uy = sh / float(n.height());
    const float halfW = sw / 2.0f;
    const float halfH = sh / 2.0f;
    // Half the shorter side limits both the corner radius and the bezel, the rim zone that
    // refracts. A 19 x 19 knob with radius 9.5 thus becomes a circle with a bezel of 9.5 rather
    // than 22. The floor of 0.5 keeps the later division by the bezel away from zero.
    const float m = std::min(halfW, halfH);
    const float r = std::min(o.cornerRadius, m);
    const float bezel = std::max(0.5f, std::min(22.0f, m));
    const float aa = std::max(ux, uy);
    const auto rnd = [](float v) { return int(std::round(v)); };
    const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    const float tint[3] = {o.tintRed, o.tintGreen, o.tintBlue};
    QImage out(n, QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < n.height(); ++j) {
        for (int i = 0; i < n.width(); ++i) {
            const float px = (float(i) + 0.5f) * ux;
            const float py = (float(j) + 0.5f) * uy;
            const float dx = px - halfW;
            const float dy = py - halfH;
            // Signed distance to the rounded rectangle: d is negative inside, 0 on the outline and
            // positive outside. qx and qy are measured from the corner arc's centre, so both are
            // positive only in the corner zones, where l is the distance to that centre.
            const float qx = std::fabs(dx) - halfW + r;
            const float qy = std::fabs(dy) - halfH + r;
            const float qxp = std::max(qx, 0.0f);
            const float qyp = std::max(qy, 0.0f);
            const float l2 = qxp * qxp + qyp * qyp;
            const float l = std::sqrt(l2);
            const float d = std::min(std::max(qx, qy), 0.0f) + l - r;
            // Coverage falls from 1 to 0 across one output pixel centred on the outline: d = -aa /
            // 2 gives 1, d = 0 gives 0.5 and d = aa / 2 gives 0.
            const float c = clamp01(0.5f - d / aa);
            // The zero has to be written, since `out` was never filled and would keep whatever its
            // memory held.
            if (c <= 0.0f) {
                out.setPixel(i, j, 0);
                continue;
            }
            float nx, ny;
            // The outward normal. Within a corner radius of an edge it points away from the arc's
            // centre, or straight out along a side. Deeper in, both clamped parts are 0 and
            // dividing by l would fail, so the nearer side decides, and a tie goes to the vertical
            // one.
            if (l2 > 0.0f) {
                nx = std::copysign(qxp / l, dx);
                ny = std::copysign(qyp / l, dy);
            } else {
                nx = qx > qy ? std::copysign(1.0f, dx) : 0.0f;
                ny = qx <= qy ? std::copysign(1.0f, dy) : 0.0f;
            }
            // t is the depth as a share of the bezel, and the shift follows a quarter circle: 19
            // window units at the outline, about 2.5 at half the bezel (t = 0.5) and 0 from t = 1
            // inward.
            const float t = clamp01(-d / bezel);
            const float delta = (1.0f - std::sqrt((2.0f - t) * t)) * 19.0f;
            // Subtracting delta along the outward normal moves the sample inward. The result is
            // scaled to image pixels, and 0.5 is taken off because pixel k has its centre at k +
            // 0.5; without it an undisplaced sample would blend two neighbours instead of hitting
            // one pixel.
            float x = (px + (float(source.x()) - float(b.rect().x())) - delta * nx) * kx - 0.5f;
            float y = (py + (float(source.y()) - float(b.rect().y())) - delta * ny) * ky - 0.5f;
            // Samples beyond the picture repeat its border pixels. x1 and y1 below are limited as
            // well, so that the last column and row do not read past the image.
            x = std::clamp(x, 0.0f, float(iw - 1));
            y = std::clamp(y, 0.0f, float(ih - 1));
            const int x0 = int(x);
            const int y0 = int(y);
            const int x1 = std::min(x0 + 1, iw - 1);
            const int y1 = std::min(y0 + 1, ih - 1);
            const float fx = x - float(x0);
            const float fy = y - float(y0);
            // The light comes from the upper left: a normal facing it gains up to about 0.55, and
            // 0.10 goes to the rim all round. The last factor fades the light to nothing about 2.3
            // window units inside the outline (1 / 0.43), so the middle stays unlit.
            const float h = (std::max(0.0f, -0.58f * nx - 0.81f * ny) * 0.55f + 0.10f) * clamp01(d * 0.43f + 1.0f)
                            * o.highlightStrength;
            const int a = rnd(c * 255.0f);
            quint32 word = quint32(a) << 24;
            for (int k = 0; k < 3; ++k) {
                const auto v = [&](int xx, int yy) { return float(img.constScanLine(yy)[xx * 4 + k]); };
                const float s = (v(x0, y0) * (1 - fx) + v(x1, y0) * fx) * (1 - fy) + (v(x0, y1) * (1 - fx) + v(x1, y1) * fx) * fy;
                const int b8 = rnd(s) & 0xFF;
                // The sample was rounded to a whole byte before the tint is mixed in, and the mix
                // is rounded once more after the highlight. The order counts, because the renderer
                // is compared bit for bit and one rounding more or less would shift some channels
                // by 1.
                const float b1 = float(b8) * (1.0f - o.tintStrength) + tint[k] * 255.0f * o.tintStrength;
                const int ch = rnd(b1 * (1.0f - h) + 255.0f * h) & 0xFF;
                // Premultiplies by alpha in whole numbers, close to ch * a / 255: ch 200 with a
                // 128 gives (25600 + 100 + 128) >> 8 = 100, and at a = 255 the channel comes
                // through unchanged. The shift on the next line then puts red, green and blue at
                // bits 16, 8 and 0.
                const int p = (ch * a + ((ch * a) >> 8) + 0x80) >> 8;
                word |= quint32(p) << (16 - 8 * k);
            }
            out.setPixel(i, j, word);
        }
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of the function named after it with _data. A failing check returns from its slot at once, so
// process-wide test hooks are put back by scope guards.
class TestLiquidGlass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots, so the names are in place before any of them touches settings;
    // Qt derives the place of default QSettings from these names.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void backdropSetImage()
    {
        Backdrop b;
        QImage rgb(40, 30, QImage::Format_RGB32);
        // The scale of a backdrop comes from image size over rectangle, here 40 / 20 = 2. The
        // image's own ratio of 2 therefore has to be reset to 1 while its 40 x 30 pixels stay as
        // they are.
        rgb.setDevicePixelRatio(2.0);
        rgb.fill(Qt::red);
        b.setImage(rgb, QRect(0, 0, 20, 15));
        QCOMPARE(b.image().format(), QImage::Format_RGBA8888);
        QCOMPARE(b.image().devicePixelRatio(), 1.0);
        QCOMPARE(b.image().size(), QSize(40, 30));
        QCOMPARE(b.rect(), QRect(0, 0, 20, 15));

        // An empty rectangle also drops the picture set just before, so nothing stale is left to
        // paint from.
        b.setImage(rgb, QRect(0, 0, 0, 0)); // right -1: empty
        QVERIFY(b.image().isNull());
    }

    // Transparent outside the rounded shape, partly covered along the corner
    // arc, fully covered inside; the centre shows the tinted backdrop.
    void coverageAndTint_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("centre");
        // grey 100: 100 * (1 - strength) + tint * 255 * strength, rounded
        QTest::newRow("dark") << true << QColor(67, 71, 77);
        QTest::newRow("light") << false << QColor(167, 169, 171);
    }

    void coverageAndTint()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, centre);
        // With an even grey, refraction cannot change the colour, as any sample is 100. The centre
        // lies too deep for the highlight, so its colour shows the tint alone.
        QImage grey(300, 200, QImage::Format_RGB32);
        grey.fill(QColor(100, 100, 100));
        Backdrop b;
        b.setImage(grey, QRect(0, 0, 300, 200));
        Surface s;
        QImage out = canvas(100, 60);
        {
            QPainter p(&out);
            QVERIFY(s.paint(p, QRectF(0, 0, 100, 60), b, QRectF(50, 50, 100, 60), 16, dark));
        }
        const QImage& img = s.image();
        QCOMPARE(img.size(), QSize(100, 60));
        QCOMPARE(img.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(99, 59)), 0);
        QCOMPARE(qAlpha(img.pixel(50, 30)), 255);
        QCOMPARE(qAlpha(img.pixel(0, 30)), 255); // straight edge, pixel centre inside
        // Along the corner's diagonal the coverage rises from 0 through partial to full.
        int previous = 0;
        bool partial = false;
        // Worked with the plain formula at radius 16: pixel 3 lies outside (alpha 0), pixel 4 is
        // 0.26 outside the arc and gets coverage 0.24, alpha 60, and pixel 5 is already full. The
        // partial step is thus a single pixel wide.
        for (int k = 0; k < 16; ++k) {
            const int a = qAlpha(img.pixel(k, k));
            QVERIFY2(a >= previous, qPrintable(QStringLiteral("alpha falls at %1").arg(k)));
            partial = partial || (a > 0 && a < 255);
            previous = a;
        }
        QVERIFY(partial);
        QCOMPARE(previous, 255);
        QCOMPARE(QColor(img.pixel(50, 30)), centre);
        // What was drawn is the rendering.
        QCOMPARE(out.pixel(50, 30), img.pixel(50, 30));
        QCOMPARE(qAlpha(out.pixel(0, 0)), 0);
    }

    // The sample point moves inward along the normal near the rim and not at all
    // deeper than the bezel (22 px).
    void displacement()
    {
        Backdrop b;
        b.setImage(rampImage(256, 64), QRect(0, 0, 256, 64));
        QImage out(120, 60, QImage::Format_ARGB32_Premultiplied);
        QVERIFY(LiquidGlass::renderSoftware(out, b, QRectF(40, 0, 120, 60), plainOptics(10)));
        const int row = 30;
        // Column 22 has its centre 22.5 from the edge, just past the bezel, and reads ramp column
        // 40 + 22 = 62 exactly. One column further out a slight shift would already begin.
        for (int i = 22; i < 120 - 22; ++i) {
            QCOMPARE(qRed(out.pixel(i, row)), 40 + i);
            QCOMPARE(qGreen(out.pixel(i, row)), row * 4);
        }
        // Left rim: sampled well to the right; right rim: well to the left;
        // the normal is horizontal there, so the row is unchanged.
        QVERIFY(qRed(out.pixel(0, row)) > 40 + 10);
        // In the rim column the centre is 0.5 deep, where the formula shifts the sample by about
        // 15: the left edge reads near ramp column 55 instead of 40, the right edge near 144
        // instead of 159.
        QVERIFY(qRed(out.pixel(119, row)) < 40 + 119 - 10);
        QCOMPARE(qGreen(out.pixel(0, row)), row * 4);
        QCOMPARE(qGreen(out.pixel(119, row)), row * 4);
        // Top rim in the middle column: sampled lower, same column.
        QVERIFY(qGreen(out.pixel(60, 0)) > 4 * 10);
        // The normal is vertical at this point, so the column stays at 40 + 60 = 100.
        QCOMPARE(qRed(out.pixel(60, 0)), 100);
    }

    // The renderer, with its shortcuts and its rows in parallel, gives exactly
    // what the plain formula gives.
    void matchesThePlainFormula_data()
    {
        QTest::addColumn<QRectF>("source");
        QTest::addColumn<QSize>("output");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("dark");
        QTest::newRow("panel dpr 2") << QRectF(37, 21, 200, 300) << QSize(400, 600) << 24.0 << true;
        QTest::newRow("menu dpr 1") << QRectF(3.5, 40.25, 180, 96) << QSize(180, 96) << 14.0 << false;
        // The radius is half the side, so the corner arcs meet and the bezel reaches the very
        // middle.
        QTest::newRow("knob") << QRectF(120, 80, 19, 19) << QSize(38, 38) << 9.5 << false;
        // The two axes scale differently, 150 / 187 against 70 / 88, so the edge softening has to
        // take the larger of the two steps.
        QTest::newRow("odd scale") << QRectF(10, 10, 150, 70) << QSize(187, 88) << 30.0 << true;
        // The source runs to 420 x 230 while the backdrop ends at 360 x 220, so this row covers
        // the clamping of samples to the border.
        QTest::newRow("past the edge") << QRectF(300, 150, 120, 80) << QSize(240, 160) << 16.0 << true;
        QTest::newRow("square corners") << QRectF(50, 50, 64, 64) << QSize(64, 64) << 0.0 << false;
    }

    void matchesThePlainFormula()
    {
        QFETCH(QRectF, source);
        QFETCH(QSize, output);
        QFETCH(double, radius);
        QFETCH(bool, dark);
        // Detail everywhere, at 1.5 image pixels per window pixel.
        QImage image(540, 330, QImage::Format_RGBA8888);
        // Neighbouring pixels differ and the masks add sharp jumps, so a sample taken one column
        // or row off, or blended with a wrong weight, changes the output.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor((x * 7 + y * 3) & 0xFF, (x * y) & 0xFF, (x ^ y) & 0xFF));
        Backdrop b;
        b.setImage(image, QRect(0, 0, 360, 220));
        const LiquidGlass::Optics optics = LiquidGlass::opticsFor(radius, dark);
        QImage out(output, QImage::Format_ARGB32_Premultiplied);
        QVERIFY(LiquidGlass::renderSoftware(out, b, source, optics));
        const QImage expected = referenceRender(b, source, output, optics);
        // No tolerance is allowed: a shortcut in the renderer must keep the formula's results to
        // the last bit. The first differing pixel ends the test and is reported with both values
        // in hex.
        for (int j = 0; j < output.height(); ++j)
            for (int i = 0; i < output.width(); ++i)
                if (out.pixel(i, j) != expected.pixel(i, j))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3, expected %4")
                                         .arg(i)
                                         .arg(j)
                                         .arg(out.pixel(i, j), 8, 16)
                                         .arg(expected.pixel(i, j), 8, 16)));
    }

    // Stripes seen through the glass bend at the rim and run straight in the middle.
    void stripesBendAtTheRim()
    {
        theme()->setMode(Theme::ThemeMode::Dark);
        Backdrop b;
        b.setImage(stripeImage(400, 200, 8), QRect(0, 0, 400, 200));
        Surface s;
        QImage out = canvas(160, 100);
        QPainter p(&out);
        QVERIFY(s.paint(p, QRectF(0, 0, 160, 100), b, QRectF(80, 40, 160, 100), 12, true));
        const QImage& img = s.image();
        // The threshold applies to the tinted picture, not to the raw stripes: black and white
        // ones have to end up on either side of 110.
        const auto bright = [&](int x, int y) { return qGreen(img.pixel(x, y)) > 110; };
        const auto backdropBright = [](int x) { return (x / 8) % 2 == 1; };
        const int row = 50;
        // Starting at 24 stays clear of the 22-unit bezel. Column 24 shows backdrop column 104, in
        // stripe 13, which is white.
        for (int i = 24; i < 160 - 24; ++i)
            QCOMPARE(bright(i, row), backdropBright(80 + i));
        // Column 0 would show backdrop column 80, in a black stripe, if nothing bent. Shifted by
        // about 15 it reads near column 95, in the white stripe 88-95. One differing column of the
        // three is enough.
        int bent = 0;
        for (int i = 0; i < 3; ++i)
            bent += bright(i, row) != backdropBright(80 + i) ? 1 : 0;
        QVERIFY(bent > 0);
        // Along the top rim the stripes stay straight: the displacement is vertical there.
        for (int i = 24; i < 160 - 24; ++i)
            QCOMPARE(bright(i, 0), backdropBright(80 + i));
    }

    void scaleAndCap_data()
    {
        QTest::addColumn<QSizeF>("target");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QSize>("rendered");
        QTest::newRow("dpr 2") << QSizeF(300, 200) << 2.0 << QSize(600, 400);
        // The longer side is held to 4096 pixels and the other shrinks in proportion: 1000 * 4096
        // / 5000 = 819.2, so 819. The next row reaches the same numbers from 2000 x 10000 device
        // pixels, so the limit applies after the ratio.
        QTest::newRow("capped") << QSizeF(5000, 1000) << 1.0 << QSize(4096, 819);
        QTest::newRow("capped dpr 2") << QSizeF(1000, 5000) << 2.0 << QSize(819, 4096);
        // Scaled down, the height would round to 0; it is kept at 1 so that there is still an
        // image to render.
        QTest::newRow("sliver") << QSizeF(5000, 0.1) << 1.0 << QSize(4096, 1);
    }

    void scaleAndCap()
    {
        QFETCH(QSizeF, target);
        QFETCH(double, dpr);
        QFETCH(QSize, rendered);
        QImage grey(64, 64, QImage::Format_RGB32);
        grey.fill(Qt::gray);
        Backdrop b;
        b.setImage(grey, QRect(0, 0, 6000, 6000));
        // The device is just 4 x 4 pixels, which shows that the size rendered follows the target
        // rectangle and the device's ratio, not the area that can really be seen.
        QImage device(4, 4, QImage::Format_ARGB32_Premultiplied);
        device.setDevicePixelRatio(dpr);
        Surface s;
        QPainter p(&device);
        QVERIFY(s.paint(p, QRectF(QPointF(0, 0), target), b, QRectF(QPointF(10, 10), target), 16, false));
        QCOMPARE(s.image().size(), rendered);
    }

    void unusableInputDrawsNothing_data()
    {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("source");
        QTest::addColumn<bool>("nullBackdrop");
        QTest::newRow("source outside") << QRectF(0, 0, 50, 50) << QRectF(500, 500, 50, 50) << false;
        QTest::newRow("zero width") << QRectF(0, 0, 0, 50) << QRectF(0, 0, 0, 50) << false;
        QTest::newRow("negative height") << QRectF(0, 0, 50, -5) << QRectF(0, 0, 50, -5) << false;
        // Comparisons with NaN are false, so a check of the form "width <= 0" would let this row
        // through.
        QTest::newRow("NaN width") << QRectF(0, 0, qQNaN(), 50) << QRectF(0, 0, qQNaN(), 50) << false;
        QTest::newRow("no backdrop") << QRectF(0, 0, 50, 50) << QRectF(0, 0, 50, 50) << true;
    }

    void unusableInputDrawsNothing()
    {
        QFETCH(QRectF, target);
        QFETCH(QRectF, source);
        QFETCH(bool, nullBackdrop);
        QImage grey(200, 200, QImage::Format_RGB32);
        grey.fill(Qt::gray);
        Backdrop b;
        b.setImage(nullBackdrop ? QImage() : grey, QRect(0, 0, 200, 200));
        QImage out = canvas(60, 60);
        Surface s;
        {
            QPainter p(&out);
            QVERIFY(!s.paint(p, target, b, source, 12, true));
        }
        QVERIFY(s.image().isNull());
        QCOMPARE(out.pixel(25, 25), qRgba(0, 0, 0, 0));
    }

    // An unchanged paint is a cache hit: the same image, nothing rendered.
    // Each key renders afresh.
    void cache()
    {
        QImage grey(300, 300, QImage::Format_RGB32);
        grey.fill(Qt::gray);
        Backdrop b;
        b.setImage(grey, QRect(0, 0, 300, 300));
        QImage out = canvas(80, 40);
        QPainter p(&out);
        Surface s;
        const QRectF target(0, 0, 80, 40);
        QVERIFY(s.paint(p, target, b, QRectF(10, 10, 80, 40), 12, true));
        // QImage gives new pixel data a new key, so an equal key means that the surface still
        // holds the very image it rendered before.
        qint64 key = s.image().cacheKey();
        QVERIFY(s.paint(p, target, b, QRectF(10, 10, 80, 40), 12, true));
        QCOMPARE(s.image().cacheKey(), key);

        // Each step starts from the state the last one left and moves the key on, so a failure
        // names the one input that was not noticed.
        const auto changes = [&](const char* what, auto&& paint) {
            QVERIFY2(paint(), what);
            QVERIFY2(s.image().cacheKey() != key, what);
            key = s.image().cacheKey();
        };
        changes("source", [&] { return s.paint(p, target, b, QRectF(11, 10, 80, 40), 12, true); });
        changes("radius", [&] { return s.paint(p, target, b, QRectF(11, 10, 80, 40), 8, true); });
        changes("theme", [&] { return s.paint(p, target, b, QRectF(11, 10, 80, 40), 8, false); });
        changes("target size", [&] { return s.paint(p, QRectF(0, 0, 80, 41), b, QRectF(11, 10, 80, 41), 8, false); });
        // The same picture again is no change; another one is.
        b.setImage(grey, QRect(0, 0, 300, 300));
        // Converting the grey picture to the backdrop's format again yields new data, so the old
        // key can survive only if equal pixels are recognised and the earlier image is kept.
        QVERIFY(s.paint(p, QRectF(0, 0, 80, 41), b, QRectF(11, 10, 80, 41), 8, false));
        QCOMPARE(s.image().cacheKey(), key);
        QImage lighter = grey;
        lighter.fill(Qt::lightGray);
        b.setImage(lighter, QRect(0, 0, 300, 300));
        changes("backdrop", [&] { return s.paint(p, QRectF(0, 0, 80, 41), b, QRectF(11, 10, 80, 41), 8, false); });
        // Moving the target without resizing it is no change.
        QVERIFY(s.paint(p, QRectF(5, 5, 80, 41), b, QRectF(11, 10, 80, 41), 8, false));
        QCOMPARE(s.image().cacheKey(), key);
        s.clear();
        QVERIFY(s.image().isNull());
    }

    // A backdrop refreshed from moving content (the same rectangle and
    // size): it tells which rows changed, and the surface renders again only
    // the band those rows reach through the refraction, ending exactly as a
    // whole rendering of the new backdrop. An unchanged refresh keeps the
    // picture, so nothing renders.
    void aRefreshRendersOnlyTheRowsThatChanged()
    {
        // A half-scale capture of a 400 x 600 window region.
        const QRect rect(0, 0, 400, 600);
        // One image row stands for two window rows here, which is the factor behind the band
        // worked out further down.
        const QImage first = rampImage(200, 300);
        Backdrop b;
        b.setImage(first, rect);
        // A previous key of 0 means there is no earlier picture to compare with, so the whole
        // surface counts as changed.
        QCOMPARE(b.previousKey(), 0);
        const QRectF source(60, 40, 300, 500);
        const QRectF target(0, 0, 300, 500);
        QCOMPARE(LiquidGlass::changedBand(b, source), target);
        QImage out = canvas(300, 500);
        QPainter p(&out);
        Surface s;
        QVERIFY(s.paint(p, target, b, source, 18, true));
        const qint64 key = b.image().cacheKey();
        QCOMPARE(s.backdropKey(), key);

        // copy() makes a deep copy with a key of its own, so this refresh looks new until its
        // pixels are compared.
        b.setImage(first.copy(), rect);
        QCOMPARE(b.image().cacheKey(), key);
        QCOMPARE(b.previousKey(), key);
        QVERIFY(LiquidGlass::changedBand(b, source).isEmpty());
        const qint64 rendered = s.image().cacheKey();
        QVERIFY(s.paint(p, target, b, source, 18, true));
        QCOMPARE(s.image().cacheKey(), rendered);

        QImage second = first.copy();
        for (int y = 120; y < 130; ++y)
            for (int x = 0; x < second.width(); ++x)
                second.setPixelColor(x, y, Qt::white);
        b.setImage(second, rect);
        QCOMPARE(b.previousKey(), key);
        QCOMPARE(b.firstChangedRow(), 120);
        QCOMPARE(b.lastChangedRow(), 129);
        // Rows 120-129 are window rows 240-259, read by samples from 239 to
        // 261, source rows 199 to 221, and 20 more each way for the refraction.
        QCOMPARE(LiquidGlass::changedBand(b, source), QRectF(0, 179, 300, 62));
        QVERIFY(s.paint(p, target, b, source, 18, true));
        QCOMPARE(s.backdropKey(), b.image().cacheKey());
        // A fresh surface has no picture to build on and renders everything, so equality shows
        // that the band joins the kept rows without a seam.
        Surface whole;
        QVERIFY(whole.paint(p, target, b, source, 18, true));
        QCOMPARE(s.image(), whole.image());

        // A changed first row stands for every sample clamped onto it.
        QImage third = second.copy();
        // The ramp has red 5 at this place, so a single pixel that differs by 5 in one channel is
        // enough to mark its row as changed.
        third.setPixelColor(5, 0, Qt::black);
        b.setImage(third, rect);
        QCOMPARE(LiquidGlass::changedBand(b, QRectF(0, 0, 300, 500)).top(), 0.0);
        // Another rectangle or size: the whole surface.
        b.setImage(third, QRect(0, 0, 400, 601));
        QCOMPARE(b.previousKey(), 0);
        QCOMPARE(LiquidGlass::changedBand(b, source), target);
    }

    void gpuEntryPointsReturnNull()
    {
        // The picture and rectangles are well formed, and both calls still answer with a null
        // image, which a caller has to be ready for.
        QImage grey(10, 10, QImage::Format_RGBA8888);
        QVERIFY(LiquidGlass::renderOnVulkan(grey, QRect(0, 0, 10, 10), QRectF(0, 0, 10, 10), QSize(10, 10),
                                            LiquidGlass::opticsFor(4, true))
                    .isNull());
        QVERIFY(LiquidGlass::renderControlOnVulkan(grey, QRect(0, 0, 10, 10), QRectF(0, 0, 10, 10), QSize(10, 10),
                                                   LiquidGlass::VulkanControlRecipe())
                    .isNull());
    }

    // The shell backdrop follows the window's pixmap and size and is rebuilt
    // only when one of them changed.
    void shellBackdrop()
    {
        QWidget window;
        window.resize(200, 100);
        QWidget child(&window);
        // The window carries no pixmap property yet, and the answer is an empty backdrop.
        QVERIFY(LiquidGlass::shellBackdrop(&child).image().isNull());
        QPixmap pixmap(400, 200);
        pixmap.fill(Qt::blue);
        window.setProperty("veskLiquidBackdrop", pixmap);
        const Backdrop& b = LiquidGlass::shellBackdrop(&child);
        QCOMPARE(b.rect(), QRect(0, 0, 200, 100));
        QCOMPARE(b.image().size(), QSize(400, 200));
        // The key is kept as a plain number, so it still stands for the first picture when the
        // backdrop is built anew after the resize.
        const qint64 key = b.image().cacheKey();
        QCOMPARE(LiquidGlass::shellBackdrop(&window).image().cacheKey(), key);
        window.resize(220, 100);
        // The pixmap is the same as before; the new window size alone must lead to a new rectangle
        // and a new image.
        QCOMPARE(LiquidGlass::shellBackdrop(&child).rect(), QRect(0, 0, 220, 100));
        QVERIFY(LiquidGlass::shellBackdrop(&child).image().cacheKey() != key);
        QVERIFY(LiquidGlass::shellBackdrop(nullptr).image().isNull());
    }

    void captureLeavesOutTheExcludedChildAndAbove()
    {
        QWidget root;
        root.resize(100, 50);
        QPalette pal = root.palette();
        pal.setColor(QPalette::Window, Qt::white);
        root.setPalette(pal);
        root.setAutoFillBackground(true);
        // Each block is a child of root, which deletes it, and lies above those made before it.
        // That stacking order decides what the capture leaves out.
        const auto block = [&](const QColor& c, const QRect& g) {
            auto* w = new QWidget(&root);
            QPalette wp = w->palette();
            wp.setColor(QPalette::Window, c);
            w->setPalette(wp);
            w->setAutoFillBackground(true);
            w->setGeometry(g);
            return w;
        };
        block(Qt::red, QRect(0, 0, 30, 50));
        QWidget* excluded = block(Qt::green, QRect(30, 0, 30, 50));
        block(Qt::blue, QRect(60, 0, 40, 50));
        // The blocks are made first because Qt shows existing children along with their parent,
        // but not those added to it later.
        root.show();

        const QImage all = LiquidGlass::capture(&root, QRect(0, 0, 100, 50), nullptr);
        QCOMPARE(all.size(), QSize(100, 50));
        QCOMPARE(QColor(all.pixel(70, 10)), QColor(Qt::blue));
        // Green is the excluded child; blue was made after it and so lies above, and both give way
        // to root's white. Red lies below and stays. The requested rectangle sticks out on both
        // sides and is cut to root's 100 x 50.
        const QImage without = LiquidGlass::capture(&root, QRect(-20, 0, 200, 50), excluded);
        QCOMPARE(without.size(), QSize(100, 50)); // clipped to the widget
        QCOMPARE(QColor(without.pixel(10, 10)), QColor(Qt::red));
        QCOMPARE(QColor(without.pixel(40, 10)), QColor(Qt::white));
        QCOMPARE(QColor(without.pixel(70, 10)), QColor(Qt::white));
        QVERIFY(LiquidGlass::capture(&root, QRect(200, 0, 10, 10), nullptr).isNull());
        QVERIFY(LiquidGlass::capture(nullptr, QRect(0, 0, 10, 10), nullptr).isNull());
    }

    void comboBoxInstalledOnce()
    {
        QComboBox combo;
        combo.addItems({QStringLiteral("a"), QStringLiteral("a rather long entry of the list")});
        LiquidGlass::installComboBox(&combo);
        QAbstractItemView* view = combo.view();
        QVERIFY(view->inherits("GlassComboPopupView"));
        // A second call must keep the view, or pointers to it held since the first would go stale.
        LiquidGlass::installComboBox(&combo);
        QCOMPARE(combo.view(), view);
        QVERIFY(combo.property("veskLiquidComboInstalled").toBool());
        // The list is as wide as its longest text plus 42 for the space around it, but never
        // narrower than the box or 120.
        const int widest = view->fontMetrics().horizontalAdvance(QStringLiteral("a rather long entry of the list")) + 42;
        QCOMPARE(view->sizeHint().width(), std::max({widest, combo.width(), 120}));
        LiquidGlass::installComboBox(nullptr);
    }

    // A closed pop-up is not restyled by a theme change (every widget of its
    // window would be): it takes the look when it opens.
    void comboPopupTakesANewLookWhenItOpens()
    {
        theme()->setMode(Theme::ThemeMode::Dark);
        QWidget window;
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        LiquidGlass::installComboBox(combo);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAbstractItemView* view = combo->view();
        // The style sheet's text serves as the mark of a look: one colour string is looked for in
        // the dark one, another in the light one.
        const QString dark = view->styleSheet();
        QVERIFY(dark.contains(QStringLiteral("#EAF0FA")));

        theme()->setMode(Theme::ThemeMode::Light);
        QCOMPARE(view->styleSheet(), dark);
        combo->showPopup();
        QTRY_VERIFY(view->isVisible());
        QVERIFY(view->styleSheet().contains(QStringLiteral("#182B45")));
        combo->hidePopup();
        // The mode outlives this test, so it goes back to dark for those that follow.
        theme()->setMode(Theme::ThemeMode::Dark);
    }

    // With the liquid progress at 0 a menu still shows its filled, outlined body.
    void menuBodyAtProgressZero()
    {
        // The rest of the test holds only at progress 0, so this is checked first instead of being
        // taken for granted.
        QCOMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 0.0);
        QWidget window;
        window.resize(300, 300);
        QPixmap pixmap(300, 300);
        pixmap.fill(Qt::red);
        // A pure red backdrop makes any glass that shines through easy to tell from the menu's own
        // fill.
        window.setProperty("veskLiquidBackdrop", pixmap);
        QMenu menu(&window);
        menu.addAction(QStringLiteral("One"));
        menu.addAction(QStringLiteral("Two"));
        LiquidGlass::installMenu(&menu);
        LiquidGlass::installMenu(&menu);
        QCOMPARE(menu.findChildren<GlassMenuFilter*>().size(), 1);
        QVERIFY(menu.property("veskLiquidMenuInstalled").toBool());
        menu.resize(menu.sizeHint());
        const QImage shot = menu.grab().toImage();
        const QColor body = shot.pixelColor(shot.width() / 2, 3);
        QVERIFY2(body.alpha() > 200, qPrintable(body.name(QColor::HexArgb)));
        QVERIFY(body.red() < 240 || body.green() > 40); // the glass layer is invisible at opacity 0
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 0);     // rounded corner
        // The liquid layer rendered once and stays cached across repaints.
        auto* filter = menu.findChild<GlassMenuFilter*>();
        const qint64 key = filter->surface().image().cacheKey();
        // A null QImage has key 0, so this proves that the glass layer was rendered even though it
        // does not show.
        QVERIFY(key != 0);
        menu.grab();
        QCOMPARE(filter->surface().image().cacheKey(), key);
    }

    // Without a compositor a menu's window is opaque and cut to its rounded body.
    void menuWithoutCompositor()
    {
        // The probe is replaced before the menu exists, so installing and opening it both see a
        // desktop without a compositor. The guard below restores the default even when a check
        // fails and returns early.
        WindowTranslucency::setCompositorProbeForTesting([] { return false; });
        const auto restore = qScopeGuard([] { WindowTranslucency::setCompositorProbeForTesting({}); });
        QMenu menu;
        menu.addAction(QStringLiteral("One"));
        menu.addAction(QStringLiteral("Two"));
        LiquidGlass::installMenu(&menu);
        menu.popup(QPoint(40, 40));
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(!menu.testAttribute(Qt::WA_TranslucentBackground));
        const QRegion mask = menu.mask();
        // The mask spans the full menu and loses its corners, so the rounding cuts away no side.
        QCOMPARE(mask.boundingRect(), menu.rect());
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(mask.contains(menu.rect().center()));
        menu.hide();
    }

    // The popup list is a card of the look's own colour, with readable text,
    // whether or not a compositor shows its translucency; without one its
    // window is opaque and cut to the card's rounded shape.
    void comboPopupIsACard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<QColor>("card");
        QTest::newRow("light, composited") << false << true << QColor(QStringLiteral("#F7FAFF"));
        QTest::newRow("light, no compositor") << false << false << QColor(QStringLiteral("#F7FAFF"));
        QTest::newRow("dark, composited") << true << true << QColor(QStringLiteral("#19243A"));
        QTest::newRow("dark, no compositor") << true << false << QColor(QStringLiteral("#19243A"));
    }

    void comboPopupIsACard()
    {
        QFETCH(bool, dark);
        QFETCH(bool, compositor);
        QFETCH(QColor, card);
        WindowTranslucency::setCompositorProbeForTesting([compositor] { return compositor; });
        const auto restore = qScopeGuard([] { WindowTranslucency::setCompositorProbeForTesting({}); });
        theme()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);

        QWidget window;
        window.resize(400, 300);
        auto* combo = new QComboBox(&window);
        combo->setGeometry(20, 20, 200, 32);
        combo->addItems({QStringLiteral("Follow System"), QStringLiteral("Dark"), QStringLiteral("Light")});
        LiquidGlass::installComboBox(combo);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->showPopup();
        // The view sits inside a container that Qt opens as a window of its own; translucency and
        // mask belong to that window, not to the list.
        QWidget* popup = combo->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->testAttribute(Qt::WA_TranslucentBackground), compositor);
        QCOMPARE(WindowTranslucency::isMasked(popup), !compositor);

        // grab() has the widget paint itself into a pixmap and does not read the screen, so the
        // result does not depend on a real compositor.
        const QImage shot = popup->grab().toImage();
        // Between two rows, right of their texts: the card itself.
        const QColor body = shot.pixelColor(shot.width() - 12, shot.height() / 2);
        // Up to 11 steps per channel are let through, but alpha must be exactly 255: the card
        // itself is solid even where its window is translucent.
        QVERIFY2(qAbs(body.red() - card.red()) < 12 && qAbs(body.green() - card.green()) < 12
                     && qAbs(body.blue() - card.blue()) < 12 && body.alpha() == 255,
                 qPrintable(body.name(QColor::HexArgb)));
        if (!compositor) {
            QVERIFY(!popup->mask().contains(QPoint(0, 0)));
            QVERIFY(popup->mask().contains(QPoint(popup->width() / 2, popup->height() / 2)));
        }
        combo->hidePopup();
    }

private:
    static Theme::ThemeManager* theme() { return Theme::ThemeManager::instance(); }
};

// The moc output is included right after this because the Q_OBJECT class is declared in a source
// file, not a header; without it the class's meta-object code would be missing when linking.
QTEST_MAIN(TestLiquidGlass)
#include "tst_liquidglass.moc"
