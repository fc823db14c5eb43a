/*
 * Checks the glass look from three sides: the fields of GlassWidget, the pixels the widget shows,
 * and the drawing functions of GlassPaint. Backdrops reach the widget as pixmap properties set on
 * the window, "veskLiquidBackdrop" and "veskFrostedBackdrop", so a test sets them first, grabs the
 * glass and then reads the picture. Whether a liquid rendering exists is read from the plate's
 * surface image, which is null without one. initTestCase stores the shared settings and the theme
 * once, before the other tests run.
 */
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/GlassPlate.h"
#include "shell/glass/GlassWidget.h"

#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QPixmap solid(int w, int h, const QColor& c)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// A pixmap whose left half is `left` and right half `right`.
QPixmap halves(int w, int h, const QColor& left, const QColor& right)
{
    QPixmap p(w, h);
    p.fill(left);
    QPainter painter(&p);
    // The right part is w - w / 2 wide, so an odd width leaves no unpainted column: 5 splits into
    // 2 and 3.
    painter.fillRect(w / 2, 0, w - w / 2, h, right);
    return p;
}

} // namespace

class TestGlassWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A QSettings built without arguments finds its store by these two names, so they are set
        // before the write below.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // The liquid look fully on from the start.
        QSettings().setValue(QStringLiteral("appearance/liquidGlass"), true);
        // The liquid tests need a progress of exactly 1.0. A failure here makes Qt Test skip the
        // remaining test functions.
        QCOMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 1.0);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    void fieldsAreClamped_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("storedOpacity");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("storedRadius");
        QTest::newRow("above") << 1.7 << 1.0 << 0 << 0;
        QTest::newRow("below") << -2.0 << 0.0 << -5 << 0;
        QTest::newRow("inside") << 0.3 << 0.3 << 5 << 5;
        // Comparisons with NaN are false, so a clamp made of plain comparisons may let it through;
        // the stored value has to be 0.0.
        QTest::newRow("NaN") << qQNaN() << 0.0 << 1 << 1;
    }

    void fieldsAreClamped()
    {
        QFETCH(double, opacity);
        QFETCH(double, storedOpacity);
        QFETCH(int, radius);
        QFETCH(int, storedRadius);
        GlassWidget w;
        // The defaults are read before any setter runs, as later tests build on them, such as the
        // radius of 16.
        QCOMPARE(w.opacity(), 0.65);
        QCOMPARE(w.borderRadius(), 16);
        QCOMPARE(w.baseColor(), QColor(26, 26, 46));
        QCOMPARE(w.borderColor(), QColor(255, 183, 197, 70));
        w.setOpacity(opacity);
        w.setBorderRadius(radius);
        QCOMPARE(w.opacity(), storedOpacity);
        QCOMPARE(w.borderRadius(), storedRadius);
    }

    // Capture off: base colour times opacity and the outline, never liquid.
    void frostedWithoutCapture()
    {
        QWidget window;
        window.resize(300, 200);
        // Both backdrops are pure red and the base colour has no red in it, so a red value of 0 in
        // the body shows that neither backdrop was drawn.
        window.setProperty("veskLiquidBackdrop", solid(300, 200, Qt::red));
        window.setProperty("veskFrostedBackdrop", solid(300, 200, Qt::red));
        auto* glass = new GlassWidget(&window);
        glass->setGeometry(20, 20, 200, 100);
        glass->setBaseColor(QColor(0, 0, 255));
        glass->setOpacity(0.5);
        glass->setBorderColor(QColor(0, 255, 0));
        window.show();
        const QImage shot = glass->grab().toImage();
        const QColor body = shot.pixelColor(100, 50);
        QCOMPARE(body.blue(), 255);
        // Half of 255 is 127.5, so the alpha may round to 127 or 128. The blue stays at 255
        // because pixelColor gives the colour with the alpha divided out.
        QVERIFY(qAbs(body.alpha() - 128) <= 1);
        QCOMPARE(body.red(), 0);
        QCOMPARE(shot.pixelColor(100, 0).green(), 255); // the outline
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 0);     // rounded corner
        QVERIFY(glass->plate()->surface().image().isNull());
    }

    // Capture on at full progress: the liquid body, rendered once and then
    // taken from the cache on every repaint.
    void liquidWithCaptureRendersOnce()
    {
        QWidget window;
        window.resize(300, 200);
        window.setProperty("veskLiquidBackdrop", solid(300, 200, QColor(120, 120, 120)));
        auto* glass = new GlassWidget(&window);
        glass->setGeometry(20, 20, 200, 100);
        glass->setBackdropCaptureEnabled(true);
        window.show();
        glass->grab();
        const QImage& image = glass->plate()->surface().image();
        QCOMPARE(image.size(), QSize(200, 100));
        // The key is kept as a number because the image may be replaced later. QImage gives
        // changed or new contents a new key, so an equal key after the repaints means that nothing
        // was rendered again.
        const qint64 key = image.cacheKey();
        // The backdrop property is still the same pixmap, so even an explicit refresh must keep
        // the rendering.
        glass->refreshBackdrop();
        glass->grab();
        glass->grab();
        QCOMPARE(glass->plate()->surface().image().cacheKey(), key);
        // Capture off drops the cached rendering.
        glass->setBackdropCaptureEnabled(false);
        // The check follows a fresh paint, so it also shows that painting with capture off does
        // not render the liquid body again.
        glass->grab();
        QVERIFY(glass->plate()->surface().image().isNull());
    }

    // Capture on without a liquid backdrop: the frosted slice of the window.
    void frostedSliceWithoutLiquidBackdrop()
    {
        QWidget window;
        window.resize(200, 100);
        // The backdrop has half the window's resolution. The glass starts at x 110, so its pixel
        // 40 lies at 150 in the window and at 75 in the backdrop, inside the blue half that starts
        // at 50. A slice taken from the backdrop's own left edge would be red.
        window.setProperty("veskFrostedBackdrop", halves(100, 50, Qt::red, Qt::blue));
        auto* glass = new GlassWidget(&window);
        glass->setGeometry(110, 10, 80, 80);
        // Without a base colour the pixel read below gets its colour from the backdrop and not
        // from a tint.
        glass->setBaseColor(Qt::transparent);
        glass->setBackdropCaptureEnabled(true);
        window.show();
        const QColor c = glass->grab().toImage().pixelColor(40, 40);
        QVERIFY2(c.blue() > 200 && c.red() < 40, qPrintable(c.name()));
        QVERIFY(glass->plate()->surface().image().isNull());
    }

    void contentReceivesClicks()
    {
        GlassWidget glass;
        glass.resize(200, 80);
        auto* layout = new QVBoxLayout(glass.contentWidget());
        auto* button = new QPushButton(QStringLiteral("x"));
        layout->addWidget(button);
        glass.show();
        // The window has to be on screen before the click, so that the layout has placed the
        // button and the event can reach it.
        QVERIFY(QTest::qWaitForWindowExposed(&glass));
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QVERIFY(glass.plate()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // childAt passes over widgets that are transparent for the mouse, so the plate cannot hide
        // the button. The button's geometry is relative to the content widget; using it as a
        // position in the glass relies on both having the same origin.
        QCOMPARE(glass.childAt(button->geometry().center()), button);
    }

    void paintCachedBackdrop()
    {
        QWidget window;
        window.resize(200, 100);
        auto* child = new QWidget(&window);
        child->setGeometry(120, 20, 40, 40);
        QImage out(40, 40, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read and before the next
            // painter opens on the same image.
            QPainter p(&out);
            // Without a backdrop property, or without a widget, the function returns false and
            // must leave the image untouched; the transparent pixel below proves it.
            QVERIFY(!GlassPaint::paintCachedBackdrop(p, child, QRect(0, 0, 40, 40)));
            QVERIFY(!GlassPaint::paintCachedBackdrop(p, nullptr, QRect(0, 0, 40, 40)));
        }
        QCOMPARE(out.pixel(20, 20), qRgba(0, 0, 0, 0));
        // Half the window's resolution: the slice is scaled by the ratio.
        window.setProperty("veskFrostedBackdrop", halves(100, 50, Qt::red, Qt::blue));
        {
            QPainter p(&out);
            // The child covers x 120 to 160 of a window 200 wide, which is 60 to 80 of the 100
            // wide backdrop, all of it blue.
            QVERIFY(GlassPaint::paintCachedBackdrop(p, child, QRect(0, 0, 40, 40)));
        }
        QCOMPARE(QColor(out.pixel(20, 20)), QColor(Qt::blue));
    }

    void blurredPixmapSizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QSize>("result");
        // The result takes the requested size exactly, although a 3:1 source does not have its
        // proportions.
        QTest::newRow("wide to full hd") << QSize(3000, 1000) << QSize(1920, 1080) << 30.0 << QSize(1920, 1080);
        QTest::newRow("small") << QSize(50, 50) << QSize(300, 100) << 8.0 << QSize(300, 100);
        QTest::newRow("zero width") << QSize(100, 100) << QSize(0, 100) << 8.0 << QSize();
        QTest::newRow("negative") << QSize(100, 100) << QSize(100, -4) << 8.0 << QSize();
        QTest::newRow("null source") << QSize() << QSize(100, 100) << 8.0 << QSize();
        // The longer side is limited to 4096 and the other shrinks by the same factor: 20000 *
        // 4096 / 100000 = 819.2, which gives 819.
        QTest::newRow("capped") << QSize(100, 100) << QSize(100000, 20000) << 8.0 << QSize(4096, 819);
        // A radius far beyond the range of int, or below zero, must still give a picture of the
        // requested size.
        QTest::newRow("huge radius") << QSize(100, 100) << QSize(120, 60) << 1e12 << QSize(120, 60);
        QTest::newRow("negative radius") << QSize(100, 100) << QSize(120, 60) << -50.0 << QSize(120, 60);
    }

    void blurredPixmapSizes()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, size);
        QFETCH(double, radius);
        QFETCH(QSize, result);
        // A default QSize is invalid (-1, -1). In the source column it stands for a null pixmap,
        // in the result column for an expected null result.
        const QPixmap src = source.isValid() ? solid(source.width(), source.height(), Qt::darkCyan) : QPixmap();
        const QPixmap out = GlassPaint::blurredPixmap(src, size, radius);
        QCOMPARE(out.isNull(), !result.isValid());
        if (result.isValid())
            QCOMPARE(out.size(), result);
    }

    void blurredPixmapBlurs()
    {
        // A sharp edge becomes a ramp; the middle of each half keeps its colour.
        const QPixmap out = GlassPaint::blurredPixmap(halves(200, 100, Qt::black, Qt::white), QSize(200, 100), 10);
        const QImage img = out.toImage();
        // The edge lies at x 100, so 20 and 180 are both 80 pixels away from it, far outside a
        // blur of radius 10.
        QVERIFY(qGray(img.pixel(20, 50)) < 30);
        QVERIFY(qGray(img.pixel(180, 50)) > 225);
        const int edge = qGray(img.pixel(100, 50));
        QVERIFY2(edge > 40 && edge < 215, qPrintable(QString::number(edge)));
    }

    void grabBlurredBackdropHidesAndRestores()
    {
        QVERIFY(GlassPaint::grabBlurredBackdrop(nullptr, {}, 10).isNull());
        QWidget window;
        window.resize(320, 160);
        auto* panel = new QWidget(&window);
        panel->setGeometry(0, 0, 100, 100);
        window.show();
        // The null entry in the list must be passed over, and the panel has to be visible again
        // once the call returns.
        const QPixmap out = GlassPaint::grabBlurredBackdrop(&window, {panel, nullptr}, 12);
        QCOMPARE(out.size(), QSize(320, 160));
        QVERIFY(panel->isVisible());
    }

    void backgroundPainters()
    {
        QImage img(40, 40, QImage::Format_ARGB32);
        {
            QPainter p(&img);
            // The image starts with undefined pixels and the colour is invalid, so the painter has
            // to cover everything with its own fallback, 24 in each channel.
            GlassPaint::paintMainWindowSolidBackdrop(p, img.rect(), QColor());
        }
        QCOMPARE(QColor(img.pixel(5, 5)), QColor(24, 24, 24));
        {
            QPainter p(&img);
            // White keeps (255 - 96) / 255 of its value under the veil: 255 - 96 = 159.
            GlassPaint::paintMainWindowPagesImageBackdrop(p, img.rect(), solid(40, 40, Qt::white), true);
        }
        QCOMPARE(QColor(img.pixel(5, 5)), QColor(159, 159, 159)); // white under a veil of black at 96
        {
            QPainter p(&img);
            GlassPaint::paintMainWindowDeepBackdrop(p, img.rect(), true);
        }
        // This pixel was 159 before, so a blue below 60 shows that the deep backdrop covered the
        // previous picture.
        QVERIFY(qBlue(img.pixel(20, 20)) < 60);
    }

    void barGlassIgnoresKindAndImageFlag()
    {
        const auto paint = [](GlassPaint::BarKind kind, bool image) {
            QImage img(120, 300, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            GlassPaint::paintBarGlass(p, img.rect(), kind, true, image);
            return img;
        };
        const QImage reference = paint(GlassPaint::BarKind::Sidebar, false);
        QCOMPARE(reference.pixelColor(0, 0).alpha(), 0); // rounded by 20
        QVERIFY(reference.pixelColor(60, 150).alpha() > 150);
        // QImage compares pixel by pixel, so a single differing pixel between the kinds fails the
        // test.
        QCOMPARE(paint(GlassPaint::BarKind::Sidebar, true), reference);
        QCOMPARE(paint(GlassPaint::BarKind::Generic, false), reference);
        QCOMPARE(paint(static_cast<GlassPaint::BarKind>(7), true), reference); // none of the named kinds
    }

    void frostedPreset()
    {
        GlassPaint::applyFrostedSurface(nullptr, true);
        GlassWidget w;
        // A radius other than the default 16 shows that the preset leaves the radius alone, while
        // it sets the colours, the opacity and the capture.
        w.setBorderRadius(9);
        GlassPaint::applyFrostedSurface(&w, false);
        QVERIFY(w.backdropCaptureEnabled());
        QCOMPARE(w.baseColor(), QColor(255, 255, 255, 175));
        QCOMPARE(w.borderColor(), QColor(255, 255, 255, 215));
        QCOMPARE(w.opacity(), 1.0);
        QCOMPARE(w.borderRadius(), 9);
    }
};

// Creates the QApplication that the widgets and pixmaps need, then runs the slots. The moc output
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestGlassWidget)
#include "tst_glasswidget.moc"
