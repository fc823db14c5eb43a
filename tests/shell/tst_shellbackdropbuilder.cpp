/*
 * Checks that ShellBackdropBuilder keeps a reduced window background that still paints like a
 * full-size rendering, and that GlassPaint's blur counts in source pixels. The once-only setup
 * fixes the stored appearance settings, liquid glass off and the default image. Each data row then
 * sets a look, rebuilds the builder for one window size, inspects its pixmaps and compares its
 * painting with a direct rendering, channel by channel.
 */
#include "app/AppearanceSettings.h"
#include "app/ShellBackdropSettings.h"
#include "app/ThemeManager.h"
#include "shell/ShellBackdropBuilder.h"
#include "shell/glass/GlassPaint.h"

#include <QPainter>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

namespace {

// The largest difference of one colour channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    // b is read at a's coordinates, so callers must pass images of one size. Alpha is left out,
    // and an empty a gives 0.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

} // namespace

class TestShellBackdropBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A QSettings built without arguments finds its store through these two names, so they
        // come before the first QSettings() below.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QSettings().setValue(QStringLiteral("appearance/liquidGlass"), false);
        QCOMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 0.0);
        ShellBackdropSettings::instance()->resetToDefaultImage();
        QCOMPARE(ShellBackdropSettings::instance()->kind(), ShellBackdropSettings::DefaultImage);
    }

    // The window background is kept small, window-sized by its pixel ratio,
    // and paints what the full-size rendering would, to a few levels.
    void keepsASmallBackgroundThatPaintsTheSame_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1280x800 dark") << QSize(1280, 800) << true;
        QTest::newRow("1280x800 light") << QSize(1280, 800) << false;
        QTest::newRow("1100x760 light") << QSize(1100, 760) << false;
        QTest::newRow("small window, full size") << QSize(500, 300) << true;
    }

    void keepsASmallBackgroundThatPaintsTheSame()
    {
        QFETCH(QSize, windowSize);
        QFETCH(bool, dark);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        QWidget window;
        window.resize(windowSize);
        // The window owns the backdrop through the parent link; the builder is declared later and
        // so is destroyed before both.
        auto* backdrop = new QWidget(&window);
        backdrop->resize(windowSize);
        ShellBackdropBuilder builder(&window, backdrop);
        builder.rebuild();

        const QPixmap source = builder.source();
        QVERIFY(!source.isNull());
        QCOMPARE(builder.sourceSize(), windowSize);
        QVERIFY(std::max(source.width(), source.height()) <= GlassPaint::kBlurWorkingSide);
        // Fewer pixels must still span the window: 640 pixels would need a ratio of 0.5 to count
        // as 1280.
        QCOMPARE(source.deviceIndependentSize().toSize(), windowSize);
        const QPixmap frosted = window.property("veskFrostedBackdrop").value<QPixmap>();
        QCOMPARE(frosted.size(), source.size());
        QCOMPARE(builder.pixmapForSize(windowSize).size(), windowSize);
        QCOMPARE(builder.pixmapForSize(windowSize).devicePixelRatio(), 1.0);

        QImage painted(windowSize, QImage::Format_ARGB32_Premultiplied);
        // Both images start on the same black, so whatever either painter leaves translucent
        // blends with an equal ground.
        painted.fill(Qt::black);
        {
            QPainter painter(&painted);
            builder.paint(painter, painted.rect());
        }
        QImage full(windowSize, QImage::Format_ARGB32_Premultiplied);
        full.fill(Qt::black);
        {
            QPainter painter(&full);
            GlassPaint::paintMainWindowDeepBackdrop(painter, full.rect(), dark);
        }
        const int difference = largestChannelDifference(painted, full);
        // Scaling a small source up is not exact, hence 4 levels of tolerance per channel; a
        // failure prints the measured value.
        QVERIFY2(difference <= 4, qPrintable(QString::number(difference)));
    }

    // A source drawn at another pixel ratio blurs by its pixels, as one at 1.
    void blursBySourcePixels()
    {
        QPixmap plain(200, 100);
        plain.fill(Qt::black);
        {
            QPainter painter(&plain);
            painter.fillRect(100, 0, 100, 100, Qt::white);
        }
        QPixmap scaled = plain.copy();
        // At ratio 0.5 the same 200 pixels count as 400 units, yet radius 10 must spread the edge
        // at x = 100 equally far.
        scaled.setDevicePixelRatio(0.5);
        const QImage a = GlassPaint::blurredPixmap(plain, QSize(200, 100), 10).toImage();
        const QImage b = GlassPaint::blurredPixmap(scaled, QSize(200, 100), 10).toImage();
        QCOMPARE(b.size(), a.size());
        QCOMPARE(largestChannelDifference(a, b), 0);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestShellBackdropBuilder)
#include "tst_shellbackdropbuilder.moc"
