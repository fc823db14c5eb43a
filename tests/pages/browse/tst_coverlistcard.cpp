/*
 * Builds cover cards and a grid host directly, drives them with synthetic events, and checks
 * geometry, text, visibility and emitted signals. Qt Test runs initTestCase first, and a _data
 * slot feeds its rows to the slot that shares its name. Children are looked up by object name, so
 * renaming one in the card breaks these tests. Appearance, theme and cover cache are process-wide
 * singletons, so what one test stores there is still present in the next; the two cover tests
 * therefore use different cache keys.
 */
#include "pages/browse/CoverGridHost.h"
#include "pages/browse/CoverListCard.h"

#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// sendEvent delivers synchronously, so the widget has handled the enter event when this returns,
// wherever the real pointer is.
void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

QPixmap solid(int w, int h, const QColor& colour)
{
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

} // namespace

// The search page's playlist card and the grid host that holds it.
class TestCoverListCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Theme::setApiBase(QStringLiteral("http://127.0.0.1:9"));
        AppearanceSettings::instance()->setLiquidGlassEnabled(false);
        // Polls instead of comparing once, because the progress may still be running down after
        // the setting is switched off.
        QTRY_COMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 0.0);
    }

    // Expected values follow from the side s, which is at least 120: the card is s wide and s + 88
    // high, the badge starts at x = s - 88, and the play button at s - 52 on both axes. For 200
    // that gives 288, 112 and 148; a request for 100 is raised to 120 and gives 208, 32 and 68.
    void cellWidthSetsGeometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("card");
        QTest::addColumn<QRect>("badge");
        QTest::addColumn<QRect>("play");
        QTest::newRow("below the minimum") << 100 << QSize(120, 208) << QRect(32, 10, 76, 22) << QRect(68, 68, 42, 42);
        QTest::newRow("200") << 200 << QSize(200, 288) << QRect(112, 10, 76, 22) << QRect(148, 148, 42, 42);
    }

    void cellWidthSetsGeometry()
    {
        QFETCH(int, width);
        QFETCH(QSize, card);
        QFETCH(QRect, badge);
        QFETCH(QRect, play);
        CoverListCard c(CoverListItemData{7, QStringLiteral("t"), {}, {}, 5, {}});
        // The side is 160 until setCellWidth is called, hence 160 + 88 = 248.
        QCOMPARE(c.size(), QSize(160, 248));
        c.setCellWidth(width);
        QCOMPARE(c.size(), card);
        QCOMPARE(c.coverSize(), QSize(card.width(), card.width()));
        QCOMPARE(c.cover().size(), c.coverSize()); // the placeholder follows the side
        // The badge is the label's parent, so the rectangle is read from there and not from the
        // label.
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("coverListCount"))->parentWidget()->geometry(), badge);
        QCOMPARE(c.findChild<QPushButton*>(QStringLiteral("coverListPlayBtn"))->geometry(), play);
    }

    // Counts below ten thousand keep their digits; larger ones are divided and shown with one
    // decimal, so 12345 / 10000 = 1.2345 becomes 1.2 and 150000000 / 100000000 becomes 1.5.
    void badgeShowsCompactCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown"); // empty: no badge
        QTest::newRow("9999") << 9999 << QStringLiteral("9999");
        QTest::newRow("12") << 12 << QStringLiteral("12");
        QTest::newRow("ten thousands") << 12345 << QStringLiteral("1.2万");
        QTest::newRow("hundred millions") << 150000000 << QStringLiteral("1.5亿");
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("negative") << -4 << QString();
    }

    void badgeShowsCompactCount()
    {
        QFETCH(int, count);
        QFETCH(QString, shown);
        CoverListCard c(CoverListItemData{1, QStringLiteral("t"), {}, {}, count, {}});
        // A child of a hidden window reports isVisible() as false, so the card must be shown
        // before the badge is checked.
        c.show();
        auto* label = c.findChild<QLabel*>(QStringLiteral("coverListCount"));
        if (shown.isEmpty()) {
            // For zero and negative counts the label does not exist at all, rather than being
            // hidden.
            QVERIFY(!label);
            return;
        }
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        QVERIFY(label->isVisible());
    }

    void textsArePlainAndBlankSubtitleIsUnknown()
    {
        // The third field is the description and the fourth the subtitle; both hold nothing but
        // whitespace here, which has to count as empty.
        CoverListCard c(CoverListItemData{1, QStringLiteral("<b>歌单</b>"), QStringLiteral("  \t "),
                                          QStringLiteral("   "), 0, {}});
        c.show();
        auto* title = c.findChild<QLabel*>(QStringLiteral("coverListTitle"));
        QCOMPARE(title->text(), QStringLiteral("<b>歌单</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(c.findChild<QLabel*>(QStringLiteral("coverListSubtitle"))->text(),
                 I18n::instance()->tr(QStringLiteral("unknown")));
        hover(&c);
        QVERIFY(c.isHovered());
        // Hover would reveal a description with text, so checking after the enter event shows that
        // a blank one stays hidden.
        QVERIFY(!c.findChild<QLabel*>(QStringLiteral("coverListDescription"))->isVisible());
    }

    // The play button and the description only while hovered; a press on the
    // visible button plays without opening, anywhere else it opens.
    void hoverAndPresses()
    {
        CoverListCard c(CoverListItemData{42, QStringLiteral("t"), QStringLiteral(" <i>说明</i> "), {}, 3, {}});
        // A real pointer resting over the new window could trigger hover by itself and spoil the
        // checks of the unhovered state.
        QCursor::setPos(0, 0);
        c.move(400, 400); // away from the pointer
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        auto* play = c.findChild<QPushButton*>(QStringLiteral("coverListPlayBtn"));
        auto* description = c.findChild<QLabel*>(QStringLiteral("coverListDescription"));
        QVERIFY(!play->isVisible());
        QVERIFY(!description->isVisible());
        QSignalSpy opened(&c, &CoverListCard::clicked);
        QSignalSpy played(&c, &CoverListCard::playClicked);

        // Without hover the play button's place opens the playlist.
        QTest::mousePress(&c, Qt::LeftButton, {}, play->geometry().center());
        QCOMPARE(opened.count(), 1);

        hover(&c);
        QVERIFY(play->isVisible());
        QVERIFY(description->isVisible());
        QCOMPARE(description->text(), QStringLiteral("<i>说明</i>"));
        QCOMPARE(description->textFormat(), Qt::PlainText);
        // Sent to the button itself, which consumes it; the opened count staying at 1 shows that
        // the press does not reach the card as well.
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(played.count(), 1);
        QCOMPARE(played.at(0).at(0).toInt(), 42);
        QCOMPARE(opened.count(), 1);

        // (20, 200) lies below the 160-pixel cover and clear of the play button. A right press
        // there must not open; a left press opens without waiting for the release.
        QTest::mousePress(&c, Qt::RightButton, {}, QPoint(20, 200));
        QCOMPARE(opened.count(), 1);
        QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(20, 200));
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(1).at(0).toInt(), 42);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&c, &leave);
        QVERIFY(!play->isVisible());
        QVERIFY(!description->isVisible());
    }

    // A cover arrives once; a new cell width fits it again from the source
    // (also when only the cache still has it) instead of scaling the old fit.
    void coverRefitsAfterCellWidth()
    {
        const QString url = QStringLiteral("http://127.0.0.1:9/api/music/cover/9177");
        const QString key = CoverCache::musicIdFromCoverUrl(url);
        QCOMPARE(key, QStringLiteral("9177"));
        // Filled before the card is built, so the constructor finds the cover and hasRealCover()
        // holds without running the event loop.
        CoverCache::instance()->set(key, solid(300, 200, Qt::red));
        CoverListCard c(CoverListItemData{1, QStringLiteral("t"), {}, {}, 0, url});
        QVERIFY(c.hasRealCover());
        // The 300 by 200 source is not square, yet the fitted cover is, and it matches the cell
        // side both before and after the change to 240.
        QCOMPARE(c.cover().size(), QSize(160, 160));
        c.setCellWidth(240);
        QCOMPARE(c.cover().size(), QSize(240, 240));
        QCOMPARE(c.cover().toImage().pixelColor(120, 120), QColor(Qt::red));
    }

    // The hovered outline is a stroke: the light look's white body fill must
    // not wash over the cover.
    void hoveredOutlineLeavesCoverUnwashed()
    {
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        const QString url = QStringLiteral("http://127.0.0.1:9/api/music/cover/9178");
        CoverCache::instance()->set(QStringLiteral("9178"), solid(160, 160, QColor(200, 0, 0)));
        CoverListCard c(CoverListItemData{1, QStringLiteral("t"), {}, {}, 0, url});
        c.show();
        hover(&c);
        // (80, 120) is inside the cover but left of the play button, which starts at x = 108, and
        // below the badge, which ends above y = 32.
        const QColor centre = c.grab().toImage().pixelColor(80, 120);
        // The cover has no green or blue, so a white layer shows up in both: at a quarter opacity
        // they would rise to about 64 and fail the limit of 60.
        QVERIFY2(centre.green() < 60 && centre.blue() < 60, qPrintable(centre.name()));
        // The mode is shared by the whole process; without this, later tests would run in Light.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    void gridHostRelaysOutOnResize()
    {
        CoverGridHost host;
        QCOMPARE(host.objectName(), QStringLiteral("coverGridHost"));
        host.resize(100, 100); // no callback yet: nothing to call
        // Qt holds back the resize event of a hidden widget until it is shown, so the event
        // arrives here while relayout is still empty.
        host.show();
        int calls = 0;
        host.relayout = [&calls] { ++calls; };
        host.resize(300, 100);
        QCOMPARE(calls, 1);
        // Setting the size a widget already has produces no resize event, so the count stays at 1.
        host.resize(300, 100);
        QCOMPARE(calls, 1);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCoverListCard)
#include "tst_coverlistcard.moc"
