/*
 * Checks the pure geometry of a floating lyrics panel: where it first appears, how a stored place
 * and size are brought back, how far it may be sized or dragged, and which song position a click
 * means. Qt Test runs each slot that has a _data partner once per row, fetching the columns by
 * name. The functions receive screen areas as arguments, so no real screen is needed, and an empty
 * Area stands for no known screen. The slots share only the constants below, so they can run in
 * any order.
 */
#include "lyrics/DesktopLrcGeometry.h"

#include <QtTest>

#include <limits>

using namespace DesktopLrcGeometry;

// Lets the tables carry these types: addColumn, the row operator and QFETCH identify a column's
// type through Qt's metatype system.
Q_DECLARE_METATYPE(DesktopLrcGeometry::Area)
Q_DECLARE_METATYPE(DesktopLrcGeometry::Stored)
Q_DECLARE_METATYPE(std::optional<QPoint>)

namespace {

// Declared as Area, not QRect, because a row must stream exactly the column's type; a bare QRect
// in an Area column would trip Qt Test's type check. This area is 30 rows lower than kWide1080,
// which moves every limit derived from the height, such as a third of it: 350 against 360.
const Area kWide = QRect(0, 0, 1920, 1050);
const Area kWide1080 = QRect(0, 0, 1920, 1080);
const Area kSmall = QRect(0, 0, 1280, 720);
const Area kNone = std::nullopt;
// The panel size used for default places and snapping. On kWide it leaves 1920 - 380 = 1540 as the
// largest x and 1050 - 80 = 970 as the largest y.
const QSize kPanel(380, 80);

// Builds a complete record in one expression so that a table row can hold it. A missing x or y is
// passed as std::nullopt, which is different from a stored 0.
Stored stored(std::optional<int> x, std::optional<int> y, int w, int h, int version)
{
    Stored s;
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    s.version = version;
    return s;
}

} // namespace

class TestDesktopLrcGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultPositionIsCentredAboveTheBottom_data()
    {
        // The x values are the centred ones: (1920 - 380) / 2 = 770 and (1280 - 380) / 2 = 450.
        // The third row adds the area's own left edge, 1920 + 450 = 2370, so a result that ignored
        // the offset of a second screen would fail.
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("1920x1050") << QRect(0, 0, 1920, 1050) << QPoint(770, 921);
        QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << QPoint(450, 591);
        QTest::newRow("second screen with a top panel") << QRect(1920, 30, 1280, 690) << QPoint(2370, 591);
    }
    void defaultPositionIsCentredAboveTheBottom()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, expected);
        const QPoint p = defaultPosition(kPanel, area);
        QCOMPARE(p, expected);
        // 49 rows of the area lie below the panel's lower edge.
        QCOMPARE(area.bottom() - (p.y() + kPanel.height() - 1), 49);
    }

    // The first place keeps clear of the main window's player bar where the
    // screen allows: above it, else below it, else where it was.
    void clearOfThePlayerBar_data()
    {
        QTest::addColumn<QRect>("avoid");
        QTest::addColumn<QPoint>("expected");
        const QRect area(0, 0, 1280, 720);
        // At y 591 the panel covers rows 591 to 670, and each bar below is chosen to touch or miss
        // that span.
        const QPoint home = defaultPosition(kPanel, area); // 450,591
        QTest::newRow("bar elsewhere") << QRect(0, 100, 1280, 80) << home;
        QTest::newRow("no bar") << QRect() << home;
        // The bar covers rows 560 to 649 and so overlaps the panel. The panel moves up until
        // kClearGap rows lie between its lower edge and the bar, while x stays as it was.
        QTest::newRow("bar under the default place") << QRect(100, 560, 1024, 90)
                                                     << QPoint(home.x(), 560 - kClearGap - kPanel.height());
        // The bar starts at row 40, too high for 80 rows of panel above it. It ends at row 619, so
        // the place below starts counting from 620.
        QTest::newRow("no room above: below it") << QRect(0, 40, 1280, 580) << QPoint(home.x(), 620 + kClearGap);
        QTest::newRow("no room anywhere: stays") << QRect(0, 0, 1280, 720) << home;
    }
    void clearOfThePlayerBar()
    {
        QFETCH(QRect, avoid);
        QFETCH(QPoint, expected);
        // Must equal the area in the data function, because the expected places were computed from
        // that one.
        const QRect area(0, 0, 1280, 720);
        const QPoint p = clearOf(defaultPosition(kPanel, area), kPanel, avoid, area);
        QCOMPARE(p, expected);
        QVERIFY(area.contains(QRect(p, kPanel)));
    }

    // The whole restore path: what the upgrade writes, the size and the place.
    void restoreTable_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Area>("primary");
        QTest::addColumn<Area>("fallback");
        QTest::addColumn<bool>("stands");
        QTest::addColumn<Stored>("upgradedTo");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::optional<QPoint>>("topLeft");

        // A default-constructed record stands for settings that were never written.
        const Stored empty;
        QTest::newRow("first run") << empty << kWide << kNone << false
                                   << stored(std::nullopt, std::nullopt, 380, 80, 7) << QSize(380, 80)
                                   << std::optional<QPoint>(QPoint(770, 921));
        QTest::newRow("version 6, 600x120 kept") << stored(100, 200, 600, 120, 6) << kWide1080 << kNone << false
                                                 << stored(100, 200, 600, 120, 7) << QSize(600, 120)
                                                 << std::optional<QPoint>(QPoint(100, 200));
        QTest::newRow("version 6, height 50 replaced")
            << stored(100, 200, 600, 50, 6) << kWide1080 << kNone << false
            << stored(std::nullopt, std::nullopt, 380, 80, 7) << QSize(380, 80)
            << std::optional<QPoint>(QPoint(770, 951));
        QTest::newRow("width 1500 on 1920 replaced")
            << stored(10, 10, 1500, 100, 7) << kWide << kNone << false
            << stored(std::nullopt, std::nullopt, 380, 80, 7) << QSize(380, 80)
            << std::optional<QPoint>(QPoint(770, 921));
        // The same height of 50 is refused in a version 6 record above but accepted in version 7,
        // so the lower limit for the height depends on the record's version.
        QTest::newRow("version 7, height 50 stands") << stored(5, 6, 600, 50, 7) << kWide << kNone << true
                                                     << stored(5, 6, 600, 50, 7) << QSize(600, 50)
                                                     << std::optional<QPoint>(QPoint(5, 6));
        QTest::newRow("version 7, too narrow") << stored(5, 6, 150, 80, 7) << kWide << kNone << false
                                               << stored(std::nullopt, std::nullopt, 380, 80, 7) << QSize(380, 80)
                                               << std::optional<QPoint>(QPoint(770, 921));
        QTest::newRow("position on another screen clamped")
            << stored(3000, 500, 380, 80, 7) << kWide << kNone << true << stored(3000, 500, 380, 80, 7)
            << QSize(380, 80) << std::optional<QPoint>(QPoint(1540, 500));
        // A place counts only when both coordinates are present. The lone x of 40 is ignored for
        // placing, yet it stays in the record because the record as a whole stands.
        QTest::newRow("only x stored: default position") << stored(40, std::nullopt, 380, 80, 7) << kSmall << kNone
                                                         << true << stored(40, std::nullopt, 380, 80, 7)
                                                         << QSize(380, 80) << std::optional<QPoint>(QPoint(450, 591));
        // Without a screen there is no fraction to measure against, so fixed limits apply: this
        // width of 1400 passes and 1401 in the next row does not. The place stays empty because
        // there is nothing to clamp it into.
        QTest::newRow("no screen: 1400x400 stands, not placed")
            << stored(1, 2, 1400, 400, 7) << kNone << kNone << true << stored(1, 2, 1400, 400, 7) << QSize(1400, 400)
            << std::optional<QPoint>();
        QTest::newRow("no screen: 1401 wide replaced")
            << stored(1, 2, 1401, 100, 7) << kNone << kNone << false
            << stored(std::nullopt, std::nullopt, 380, 80, 7) << QSize(380, 80) << std::optional<QPoint>();
        QTest::newRow("no primary: clamped into the window's screen")
            << stored(5000, 5000, 380, 80, 7) << kNone << kSmall << true << stored(5000, 5000, 380, 80, 7)
            << QSize(380, 80) << std::optional<QPoint>(QPoint(900, 640));
    }
    void restoreTable()
    {
        QFETCH(Stored, stored);
        QFETCH(Area, primary);
        QFETCH(Area, fallback);
        QFETCH(bool, stands);
        QFETCH(Stored, upgradedTo);
        QFETCH(QSize, size);
        QFETCH(std::optional<QPoint>, topLeft);

        // False also for the version 6 record whose values are kept: it still has to be written
        // again with the new version number.
        QCOMPARE(storedStands(stored, primary), stands);
        // Size and place are taken from the upgraded record, not from the stored one, so a refused
        // record can't leak its old place into the result.
        const Stored next = upgraded(stored, primary);
        QVERIFY(next == upgradedTo);
        QCOMPARE(restoredSize(next, primary), size);
        // Only the place uses the fallback screen; the checks of the record and its size see the
        // primary one alone. Clamping moves the result and not the record, so 3000 stays stored
        // while the panel appears at 1540.
        QCOMPARE(restoredTopLeft(next, size, primary, fallback), topLeft);
    }

    void panelLimits_data()
    {
        // The upper limit is three quarters of the width and a third of the height, but never
        // above 1200 x 360. For 1280x720 that gives 960 x 240; for 1920 wide the 1440 is cut to
        // 1200.
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<Area>("area");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("too small") << QSize(100, 30) << kWide << QSize(260, 64);
        QTest::newRow("too large, 1920x1080") << QSize(2000, 500) << kWide1080 << QSize(1200, 360);
        QTest::newRow("too large, 1920x1050") << QSize(2000, 500) << kWide << QSize(1200, 350);
        QTest::newRow("too large, 1280x720") << QSize(2000, 500) << kSmall << QSize(960, 240);
        QTest::newRow("too large, no screen") << QSize(2000, 500) << kNone << QSize(1200, 360);
        QTest::newRow("fits") << QSize(500, 100) << kSmall << QSize(500, 100);
        // Three quarters and a third of this area are 150 x 30, below the least size of 260 x 64.
        // The least size wins, even though the panel is then wider than the screen.
        QTest::newRow("tiny screen keeps the least size") << QSize(500, 100) << Area(QRect(0, 0, 200, 90))
                                                          << QSize(260, 64);
    }
    void panelLimits()
    {
        QFETCH(QSize, requested);
        QFETCH(Area, area);
        QFETCH(QSize, expected);
        QCOMPARE(limitPanelSize(requested, area), expected);
    }

    void snapping_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<Area>("area");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<QPoint>("expected");
        // Snapping reaches 18 pixels, inclusive, and the rows come in pairs on both sides of that
        // border. The targets for x are 0, the centre 770 and the right end 1540, so 752 to 788
        // goes to the centre and 1522 and above to the right. A y of 400 is far from both 0 and
        // 970, so only x moves.
        QTest::newRow("left edge") << QPoint(18, 400) << kWide << false << QPoint(0, 400);
        QTest::newRow("beyond left snap") << QPoint(19, 400) << kWide << false << QPoint(19, 400);
        QTest::newRow("centre from the left") << QPoint(752, 400) << kWide << false << QPoint(770, 400);
        QTest::newRow("centre") << QPoint(770, 400) << kWide << false << QPoint(770, 400);
        QTest::newRow("centre from the right") << QPoint(788, 400) << kWide << false << QPoint(770, 400);
        QTest::newRow("left of the centre band") << QPoint(751, 400) << kWide << false << QPoint(751, 400);
        QTest::newRow("right of the centre band") << QPoint(789, 400) << kWide << false << QPoint(789, 400);
        QTest::newRow("right edge") << QPoint(1522, 400) << kWide << false << QPoint(1540, 400);
        QTest::newRow("before right snap") << QPoint(1521, 400) << kWide << false << QPoint(1521, 400);
        QTest::newRow("past the right") << QPoint(5000, 400) << kWide << false << QPoint(1540, 400);
        QTest::newRow("bottom edge") << QPoint(300, 952) << kWide << false << QPoint(300, 970);
        QTest::newRow("above bottom snap") << QPoint(300, 951) << kWide << false << QPoint(300, 951);
        QTest::newRow("top edge") << QPoint(300, 18) << kWide << false << QPoint(300, 0);
        QTest::newRow("above the top") << QPoint(300, -500) << kWide << false << QPoint(300, 0);
        QTest::newRow("corner") << QPoint(1530, 960) << kWide << false << QPoint(1540, 970);
        // Alt turns off the snapping but not the clamping: 18 stays 18 here, while -5 and 2000
        // below still become 0 and 970.
        QTest::newRow("alt: near the left, no snap") << QPoint(18, 952) << kWide << true << QPoint(18, 952);
        QTest::newRow("alt: near the centre, no snap") << QPoint(760, 400) << kWide << true << QPoint(760, 400);
        QTest::newRow("alt: outside, clamped") << QPoint(-5, 2000) << kWide << true << QPoint(0, 970);
        // The distance is measured from the area's own edge: 1930 is 10 pixels right of 1920.
        QTest::newRow("offset area, left") << QPoint(1930, 100) << Area(QRect(1920, 0, 1280, 720)) << false
                                           << QPoint(1920, 100);
        // With no area there is nothing to snap or clamp to, so the point comes back unchanged,
        // even with a negative x.
        QTest::newRow("no screen") << QPoint(-5, 2000) << kNone << false << QPoint(-5, 2000);
    }
    void snapping()
    {
        QFETCH(QPoint, point);
        QFETCH(Area, area);
        QFETCH(bool, alt);
        QFETCH(QPoint, expected);
        QCOMPARE(snapToEdges(point, kPanel, area, alt), expected);
    }

    void savableSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Area>("area");
        QTest::addColumn<bool>("expected");
        // Limits are inclusive: at least 200 x 40, at most three quarters of the width (1440) and
        // a third of the height (350). They are wider at the lower end than the limits for sizing
        // the panel.
        QTest::newRow("default") << QSize(380, 80) << kWide << true;
        QTest::newRow("narrower than 200") << QSize(199, 80) << kWide << false;
        QTest::newRow("lower than 40") << QSize(380, 39) << kWide << false;
        QTest::newRow("wider than 3/4") << QSize(1441, 80) << kWide << false;
        QTest::newRow("exactly 3/4") << QSize(1440, 80) << kWide << true;
        QTest::newRow("higher than 1/3") << QSize(380, 351) << kWide << false;
        // Saving needs a known screen, unlike the restore path, which accepts a stored size
        // without one.
        QTest::newRow("no screen") << QSize(380, 80) << kNone << false;
    }
    void savableSizes()
    {
        QFETCH(QSize, size);
        QFETCH(Area, area);
        QFETCH(bool, expected);
        QCOMPARE(savable(size, area), expected);
    }

    void seekPosition_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("expected");
        // The bar is inset by 16 pixels on both sides, so a width of 400 leaves 368. For x = 200
        // that is (200 - 16) / 368 = one half, hence 1500 of 3000. Clicks outside the bar go to
        // its nearer end.
        QTest::newRow("bar start") << 16 << 400 << qint64(3000) << qint64(0);
        QTest::newRow("middle") << 200 << 400 << qint64(3000) << qint64(1500);
        QTest::newRow("left of the bar") << 0 << 400 << qint64(3000) << qint64(0);
        QTest::newRow("right of the bar") << 500 << 400 << qint64(3000) << qint64(3000);
        QTest::newRow("rounded") << 17 << 400 << qint64(3000) << qint64(8); // 3000 / 368 = 8.15
        // Here the two insets exceed the width, 20 - 32 = -12. The result must still lie between 0
        // and the duration, with no division by zero or negative length.
        QTest::newRow("narrow window") << 17 << 20 << qint64(3000) << qint64(3000);
        // Both the duration and the result's intermediate products exceed a 32-bit int, so the
        // calculation must stay in 64 bits or floating point.
        QTest::newRow("long track") << 200 << 400 << qint64(4'000'000'000) << qint64(2'000'000'000);
    }
    void seekPosition()
    {
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(qint64, duration);
        QFETCH(qint64, expected);
        QCOMPARE(seekPositionAt(x, width, duration), expected);
    }

    void pointerPointsRoundAndStayInRange()
    {
        // Halves round away from zero, on the negative side too.
        QCOMPARE(pointerPoint(QPointF(1.5, -1.5)), QPoint(2, -2));
        QCOMPARE(pointerPoint(QPointF(2.49, -0.4)), QPoint(2, 0));
        // Converting a double that doesn't fit into int is undefined in C++, so the value has to
        // be limited before the conversion.
        QCOMPARE(pointerPoint(QPointF(1e12, -1e12)),
                 QPoint(std::numeric_limits<int>::max(), std::numeric_limits<int>::min()));
    }
};

// Creates no application object, which is enough because the tests touch no window, screen or
// event loop.
QTEST_APPLESS_MAIN(TestDesktopLrcGeometry)
#include "tst_desktoplrcgeometry.moc"
