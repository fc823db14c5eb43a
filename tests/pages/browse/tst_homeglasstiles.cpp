#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "pages/browse/DailyArtwork.h"
#include "pages/browse/DailyMixButton.h"
#include "pages/browse/GlassDiscoveryButton.h"
#include "shell/KeyboardFocus.h"

#include <QtTest>

namespace {

// A window whose frosted backdrop is pure red and whose liquid backdrop is
// pure blue, so a pixel tells which one a button painted.
struct BackdropWindow
{
    QWidget window;
    BackdropWindow()
    {
        window.resize(800, 300);
        QPixmap frosted(window.size());
        frosted.fill(QColor(255, 0, 0));
        QPixmap liquid(window.size());
        liquid.fill(QColor(0, 0, 255));
        window.setProperty("veskFrostedBackdrop", frosted);
        window.setProperty("veskLiquidBackdrop", liquid);
    }
};

void setGlass(bool on)
{
    AppearanceSettings::instance()->setLiquidGlassEnabled(on);
    QTRY_COMPARE(AppearanceSettings::instance()->liquidGlassProgress(), on ? 1.0 : 0.0);
}

void setDark(bool dark)
{
    Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
    QCOMPARE(Theme::ThemeManager::instance()->isDarkMode(), dark);
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

class TestHomeGlassTiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void cleanup()
    {
        setGlass(false);
    }

    // Without glass the frosted backdrop shows under the strong tint; with
    // glass the glass body shows under the faint one. The expected no-glass
    // colours are the tints over pure red.
    void tint_data()
    {
        QTest::addColumn<bool>("daily");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("glass");
        QTest::addColumn<QColor>("expected"); // invalid: glass, checked by its blue
        QTest::newRow("tile, light, frosted") << false << false << false << QColor(255, 170, 170);
        QTest::newRow("tile, dark, frosted") << false << true << false << QColor(127, 31, 45);
        QTest::newRow("tile, light, glass") << false << false << true << QColor();
        QTest::newRow("tile, dark, glass") << false << true << true << QColor();
        QTest::newRow("daily, light, frosted") << true << false << false << QColor(215, 216, 224);
        QTest::newRow("daily, dark, frosted") << true << true << false << QColor(64, 64, 85);
        QTest::newRow("daily, light, glass") << true << false << true << QColor();
        QTest::newRow("daily, dark, glass") << true << true << true << QColor();
    }

    void tint()
    {
        QFETCH(bool, daily);
        QFETCH(bool, dark);
        QFETCH(bool, glass);
        QFETCH(QColor, expected);
        setDark(dark);
        setGlass(glass);
        BackdropWindow w;
        QPushButton* button = daily ? static_cast<QPushButton*>(new DailyMixButton(&w.window))
                                    : static_cast<QPushButton*>(new GlassDiscoveryButton(&w.window));
        button->setGeometry(40, 60, 700, daily ? 164 : 72);
        w.window.show();
        const QImage shot = button->grab().toImage();
        const QColor c = shot.pixelColor(30, 20);
        const bool glassPainted = daily ? !static_cast<DailyMixButton*>(button)->glass().image().isNull()
                                        : !static_cast<GlassDiscoveryButton*>(button)->glass().image().isNull();
        QCOMPARE(glassPainted, glass);
        if (expected.isValid()) {
            QVERIFY2(near(c, expected, 6), qPrintable(describe(c)));
        } else {
            // Blue glass, no trace of the red frosted backdrop.
            QVERIFY2(c.blue() > c.red() + 60 && qAbs(c.red() - c.green()) < 40, qPrintable(describe(c)));
            // Switched off, the look eases out and the rendering is given up.
            setGlass(false);
            const LiquidGlass::Surface& surface = daily ? static_cast<DailyMixButton*>(button)->glass()
                                                        : static_cast<GlassDiscoveryButton*>(button)->glass();
            QVERIFY(surface.image().isNull());
        }
    }

    // The tile's square corners show the frosted backdrop too: it is drawn
    // into the whole rectangle, with no clip.
    void tileCornersShowTheBackdrop()
    {
        setDark(false);
        BackdropWindow w;
        auto* tile = new GlassDiscoveryButton(&w.window);
        tile->setGeometry(40, 60, 300, 72);
        w.window.show();
        const QColor corner = tile->grab().toImage().pixelColor(0, 0);
        QVERIFY2(corner.red() > 240 && corner.green() < 30 && corner.alpha() == 255, qPrintable(describe(corner)));
    }

    // A pressed button gets a fainter white wash than a hovered one.
    void pressedIsFainterThanHovered_data()
    {
        QTest::addColumn<bool>("daily");
        QTest::newRow("tile") << false;
        QTest::newRow("daily") << true;
    }

    void pressedIsFainterThanHovered()
    {
        QFETCH(bool, daily);
        setDark(false);
        BackdropWindow w;
        QPushButton* button = daily ? static_cast<QPushButton*>(new DailyMixButton(&w.window))
                                    : static_cast<QPushButton*>(new GlassDiscoveryButton(&w.window));
        button->setGeometry(40, 60, 700, daily ? 164 : 72);
        w.window.show();
        const auto green = [button] { return button->grab().toImage().pixelColor(30, 20).green(); };
        const int base = green();
        button->setAttribute(Qt::WA_UnderMouse, true);
        const int hovered = green();
        button->setAttribute(Qt::WA_UnderMouse, false);
        button->setDown(true);
        const int pressed = green();
        QVERIFY2(base < pressed && pressed < hovered,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(base).arg(pressed).arg(hovered)));
    }

    // The focus leaves the tile's own border as it is: the window's focus
    // ring goes round the tile instead, and only for the keyboard.
    void focusLeavesTheBorder()
    {
        setDark(true);
        BackdropWindow w;
        auto* tile = new GlassDiscoveryButton(&w.window);
        tile->setGeometry(40, 60, 300, 72);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        tile->clearFocus();
        QVERIFY(!near(tile->grab().toImage().pixelColor(150, 0), QColor(0x40, 0xC5, 0xF1), 20));
        tile->setFocus();
        QVERIFY(!near(tile->grab().toImage().pixelColor(150, 0), QColor(0x40, 0xC5, 0xF1), 20));
        QVERIFY(KeyboardFocus::wantsRing(tile));
    }

    // The artwork shows from 650 pixels of width up.
    void artworkNeedsRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("649") << 649 << false;
        QTest::newRow("650") << 650 << true;
        QTest::newRow("1000") << 1000 << true;
        QTest::newRow("300") << 300 << false;
    }

    void artworkNeedsRoom()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        BackdropWindow w;
        auto* entry = new DailyMixButton(&w.window);
        auto* artwork = new DailyArtwork(entry);
        artwork->setObjectName(QStringLiteral("hpDailyCover"));
        entry->setGeometry(0, 0, shown ? 300 : 1000, 164);
        w.window.show();
        QCOMPARE(artwork->isHidden(), shown);
        entry->resize(width, 164);
        QCOMPARE(artwork->isHidden(), !shown);
    }

    // The label's pixmap fills the disc's centre label; without one the disc
    // shows there.
    void artworkShowsItsLabel()
    {
        DailyArtwork artwork;
        artwork.resize(145, 132);
        const QPoint inLabel(int(110 * 145 / 176.0), int(80 * 132 / 160.0)); // 22 design units right of the centre
        const QColor disc = artwork.grab().toImage().pixelColor(inLabel);
        QVERIFY2(disc.red() < 60 && disc.green() < 70 && disc.blue() < 90, qPrintable(describe(disc)));
        QPixmap green(70, 70);
        green.fill(QColor(0, 200, 0));
        artwork.setPixmap(green);
        const QImage shot = artwork.grab().toImage();
        QVERIFY2(near(shot.pixelColor(inLabel), QColor(0, 200, 0), 4), qPrintable(describe(shot.pixelColor(inLabel))));
        // The centre dot stays on top.
        QVERIFY(near(shot.pixelColor(int(88 * 145 / 176.0), int(80 * 132 / 160.0)), QColor(0xD5, 0xF3, 0xFC), 30));
    }
};

QTEST_MAIN(TestHomeGlassTiles)
#include "tst_homeglasstiles.moc"
