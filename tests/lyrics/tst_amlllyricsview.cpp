/*
 * Drives a lyrics view through its public calls and through synthetic mouse, wheel and touch
 * input, then checks the private line state, the frame timer and the pixels it paints. Each test
 * builds a Rig, which owns a view and a hand-stepped clock, feeds it lines and positions, and runs
 * frames until the springs, blurs and fades come to rest. The usual order is setLyrics(),
 * setPosition(), settle(), then a grab, because hit rectangles and line images are read only after
 * painting. In setPosition() a second argument of true asks for a seek, while false passes a
 * playback report that the view may take as an advance, take as a jump or hold back. The effect
 * settings are one shared object, so they are reset after each test.
 */
#include "lyrics/AmllLyricsView.h"
#include "lyrics/AmllLyricsViewPrivate.h"
#include "lyrics/AmllLyricsViewTestAccess.h"
#include "lyrics/LyricEffectSettings.h"
#include "support/PaintRecorder.h"

#include <QPointingDevice>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

using LineState = AmllLyricsViewPrivate::LineState;

// An end of 0 means that the line has no end of its own, and the view then works one out. Times
// are milliseconds from the start of the track.
LyricLine makeLine(qint64 start, qint64 end, const QString& text, const QList<LyricWord>& words = {})
{
    LyricLine line;
    line.startMs = start;
    line.endMs = end;
    line.text = text;
    line.words = words;
    return line;
}

// n lines, one every stepMs from 0, without ends and without word timing.
QList<LyricLine> evenLines(int n, qint64 stepMs = 1000)
{
    QList<LyricLine> lines;
    for (int i = 0; i < n; ++i)
        lines << makeLine(i * stepMs, 0, QStringLiteral("Line number %1").arg(i));
    return lines;
}

// A shown view on a clock the test steps; frames run only when the test ticks.
struct Rig
{
    // The test clock is installed before the view is shown, so that nothing after that is timed by
    // the real clock.
    explicit Rig(QSize size = QSize(800, 600))
    {
        view = std::make_unique<AmllLyricsView>();
        access = std::make_unique<AmllLyricsViewTestAccess>(view.get());
        // The lambda reads clockMs through this, so a Rig has to stay where it was constructed;
        // one moved elsewhere would leave the view reading the old object.
        access->useClock([this] { return clockMs; });
        view->resize(size);
        view->show();
    }

    AmllLyricsViewPrivate* d() const { return access->state(); }
    // The index is not checked, so a test must stay below count(). The reference is to the live
    // state, which lets blurVariants() write a blur straight into a line.
    LineState& line(int i) const { return d()->lineStates[size_t(i)]; }
    int count() const { return int(d()->lineStates.size()); }

    void frame(qint64 ms = 16)
    {
        // The clock moves before the tick, so the frame sees the elapsed time. Calling tick()
        // without it would give a frame of zero length.
        clockMs += ms;
        access->tick();
    }
    // Frames until the view stops its timer (nothing moves any more).
    bool settle(int maxFrames = 2000)
    {
        // The default limit is 2000 frames of 16 ms, or 32 s of test time, and takes far less real
        // time. A false result means that something still moves; a view whose timer is already
        // stopped returns true without running a frame.
        for (int i = 0; i < maxFrames && access->frameTimerActive(); ++i)
            frame();
        return !access->frameTimerActive();
    }
    // grab() paints the view at once, and painting is also what fills in hitRect and the line
    // images. Tests that need those call this even when they ignore the picture. The fixed format
    // lets two grabs be compared with ==.
    QImage shot() const { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    qint64 clockMs = 500000;
    // Declared before access, so it is destroyed after it: the accessor holds a plain pointer to
    // this view.
    std::unique_ptr<AmllLyricsView> view;
    std::unique_ptr<AmllLyricsViewTestAccess> access;
};

// Pixels between the two colours count as neither, so red and blue need not add up to the inked
// area.
struct Ink
{
    int red = 0;   // pixels clearly red
    int blue = 0;  // pixels clearly blue
    int maxAlpha = 0;
};

// What colours a rectangle of a grab holds, for text drawn red (active) over
// blue (inactive) on a transparent view.
Ink inkIn(const QImage& image, const QRect& rect)
{
    Ink ink;
    // Clipping keeps pixelColor() inside the image. A rectangle wholly outside becomes empty, the
    // loops do not run and the counts stay 0.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Near-transparent edge pixels are left out of all three numbers, so maxAlpha is
            // either 0 or at least 24.
            if (c.alpha() < 24)
                continue;
            ink.maxAlpha = std::max(ink.maxAlpha, c.alpha());
            // The margin of 60 leaves out blends from the soft edge of the sweep: (150, 0, 105)
            // differs by 45 and is not counted, while (160, 0, 95) differs by 65 and is red.
            if (c.red() > c.blue() + 60)
                ++ink.red;
            else if (c.blue() > c.red() + 60)
                ++ink.blue;
        }
    }
    return ink;
}

// Each colour uses one channel only, which is what lets inkIn() tell sung from unsung text by
// comparing red with blue.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

} // namespace

// Qt Test runs each private slot as a test, apart from its reserved names such as initTestCase()
// and cleanup(). A slot ending in _data fills the table for the slot of the same name, which then
// runs once per row and reads the row with QFETCH.
class TestAmllLyricsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt derives the default QSettings store and the standard application paths from these two
        // names, so they are set before the first test runs.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    // Runs after each test and each data row, also when a check has failed and returned early.
    // Without it a value such as a spring strength of 2.0 would carry over into the next row.
    void cleanup() { LyricEffectSettings::instance()->resetToDefaults(); }

    // ---- timeline ----

    void effectiveEndsAndInterludes_data()
    {
        // Interludes are written as start-end@line, joined by semicolons, where line is the index
        // of the line the gap follows. An empty text expects none.
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<QList<qint64>>("ends");
        QTest::addColumn<QList<qint64>>("effectiveEnds");
        QTest::addColumn<QString>("interludes");
        QTest::addColumn<qint64>("lyricsEnd");
        QTest::newRow("next start, then a long gap") << QList<qint64>{0, 3000, 20000} << QList<qint64>{0, 4000, 24000}
                                                     << QList<qint64>{3000, 4000, 24000} << "4000-20000@1" << qint64(24000);
        // 8000 - 1000 is exactly 7000, the shortest gap that counts. The next row is one
        // millisecond shorter and gives no interlude.
        QTest::newRow("gap of 7000 ms") << QList<qint64>{0, 8000} << QList<qint64>{1000, 9000}
                                        << QList<qint64>{1000, 9000} << "1000-8000@0" << qint64(9000);
        QTest::newRow("gap of 6999 ms") << QList<qint64>{0, 7999} << QList<qint64>{1000, 9000}
                                        << QList<qint64>{1000, 9000} << "" << qint64(9000);
        // With no later line to borrow a start from, the end is the start plus 8000: 5000 + 8000 =
        // 13000.
        QTest::newRow("lone line without end") << QList<qint64>{5000} << QList<qint64>{0} << QList<qint64>{13000} << ""
                                               << qint64(13000);
        // An end of 500 is before the start of 1000 and is dropped, and the next start is not
        // later either, so the line gets 1000 + 8000 = 9000. The last line gets 2000 + 8000 =
        // 10000.
        QTest::newRow("end before start, same start next")
            << QList<qint64>{1000, 1000, 2000} << QList<qint64>{500, 1500, 0} << QList<qint64>{9000, 1500, 10000} << ""
            << qint64(10000);
        QTest::newRow("a long line covers the gap") << QList<qint64>{0, 1000, 30000} << QList<qint64>{29000, 2000, 31000}
                                                    << QList<qint64>{29000, 2000, 31000} << "" << qint64(31000);
    }

    void effectiveEndsAndInterludes()
    {
        QFETCH(QList<qint64>, starts);
        QFETCH(QList<qint64>, ends);
        QFETCH(QList<qint64>, effectiveEnds);
        QFETCH(QString, interludes);
        QFETCH(qint64, lyricsEnd);
        QList<LyricLine> lines;
        for (int i = 0; i < starts.size(); ++i)
            lines << makeLine(starts.at(i), ends.at(i), QStringLiteral("line %1").arg(i));
        Rig rig;
        rig.view->setLyrics(lines);
        QList<qint64> gotEnds;
        for (int i = 0; i < rig.count(); ++i)
            gotEnds << rig.line(i).endMs;
        // Comparing the whole list also checks that no line was dropped or added on the way in.
        QCOMPARE(gotEnds, effectiveEnds);
        QStringList gotInterludes;
        for (const auto& gap : rig.d()->interludes)
            gotInterludes << QStringLiteral("%1-%2@%3").arg(gap.startMs).arg(gap.endMs).arg(gap.lineIndex);
        QCOMPARE(gotInterludes.join(';'), interludes);
        QCOMPARE(rig.d()->lyricsEndMs, lyricsEnd);

        // The end itself already counts as ended: one millisecond earlier the flag is still off,
        // and at lyricsEnd it is on and no line is lit.
        rig.view->setPosition(lyricsEnd - 1, true);
        QVERIFY(!rig.d()->ended);
        rig.view->setPosition(lyricsEnd, true);
        QVERIFY(rig.d()->ended);
        QCOMPARE(rig.d()->lastActive, -1);
    }

    // After a click-to-seek, reports far from the target are held off for
    // 349 ms; close ones and later ones are taken.
    void seekHold_data()
    {
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("accepted");
        // The target line starts at 6000, so this row reports 6500, the next one the old position
        // 2000, and the third 6100, near enough to be taken during the hold.
        QTest::newRow("far ahead at 200 ms") << qint64(200) << qint64(500) << false;
        QTest::newRow("old position at 200 ms") << qint64(200) << qint64(-4000) << false;
        QTest::newRow("within 120 ms at 200 ms") << qint64(200) << qint64(100) << true;
        QTest::newRow("far ahead at 349 ms") << qint64(349) << qint64(500) << false;
        QTest::newRow("far ahead at 400 ms") << qint64(400) << qint64(500) << true;
    }

    void seekHold()
    {
        QFETCH(qint64, afterMs);
        QFETCH(qint64, offsetMs);
        QFETCH(bool, accepted);
        Rig rig;
        rig.view->setLyrics(evenLines(30, 2000));
        rig.view->setPosition(2000, true);
        rig.settle();
        // The grab fills in hitRect. The lines are settled first, so that the rectangle is the
        // place where the line stays and the click lands on it.
        rig.shot();
        const int target = 3;
        const QRectF hit = rig.line(target).hitRect;
        QVERIFY(!hit.isEmpty());
        QTest::mouseClick(rig.view.get(), Qt::LeftButton, {}, hit.center().toPoint());
        const qint64 start = rig.line(target).startMs;
        // The click moves the timeline at once, without waiting for the player to confirm the new
        // position.
        QCOMPARE(rig.d()->timelinePositionMs, start);
        QVERIFY(rig.d()->seekHold);

        // Only the clock moves here, with no tick, so the age of the hold is judged by
        // setPosition() itself and not by a frame.
        rig.clockMs += afterMs;
        rig.view->setPosition(start + offsetMs, false);
        QCOMPARE(rig.d()->timelinePositionMs, accepted ? start + offsetMs : start);
        // A report that is taken also ends the hold, while one that is refused leaves it in force
        // for the next report.
        QCOMPARE(rig.d()->seekHold, !accepted);
    }

    // A report behind the last one by more than 250 ms, or ahead of the
    // timeline by more than 500 ms, is a jump (re-evaluated as a seek); while
    // playing, a report not ahead of the timeline does not pull it back.
    void jumpRules_data()
    {
        QTest::addColumn<qint64>("report");
        QTest::addColumn<qint64>("timeline");
        QTest::addColumn<int>("lastActive");
        // 9700 is 300 behind the last report of 10000, past the limit of 250, so the timeline goes
        // back. In the next row 9800 is only 200 behind and the timeline stays at 10000.
        QTest::newRow("300 behind: jump") << qint64(9700) << qint64(9700) << 0;
        QTest::newRow("200 behind: kept") << qint64(9800) << qint64(10000) << 0;
        QTest::newRow("equal: kept") << qint64(10000) << qint64(10000) << 0;
        // 10300 is past the first line's end at 10200, but as a normal advance it keeps that line
        // lit. 10600 is past the same end but counts as a seek, and a seek lights only lines that
        // cover the position, so none is left.
        QTest::newRow("300 ahead: advance, line kept") << qint64(10300) << qint64(10300) << 0;
        QTest::newRow("600 ahead: jump, line dropped") << qint64(10600) << qint64(10600) << -1;
    }

    void jumpRules()
    {
        QFETCH(qint64, report);
        QFETCH(qint64, timeline);
        QFETCH(int, lastActive);
        Rig rig;
        // The first line ends at 10200 so that both reports ahead fall into the gap before 15000.
        // The rows then differ only in whether the report is an advance or a jump.
        rig.view->setLyrics({makeLine(0, 10200, "first"), makeLine(15000, 18000, "second"), makeLine(18000, 21000, "third")});
        rig.view->setPlaying(true);
        rig.view->setPosition(10000, true);
        QCOMPARE(rig.d()->lastActive, 0);
        rig.view->setPosition(report, false);
        QCOMPARE(rig.d()->timelinePositionMs, timeline);
        QCOMPARE(rig.d()->lastActive, lastActive);
        // firstActive is the anchor for the scroll and stays on the last line begun, even in the
        // row where lastActive becomes -1.
        QCOMPARE(rig.d()->firstActive, 0);
    }

    void activeLineBetweenLines()
    {
        // The reports below go up in steps of 500 at most, the largest step that is still an
        // advance. A larger one would be a jump, and the first line would go dark in the gap
        // instead of staying lit.
        Rig rig;
        rig.view->setLyrics({makeLine(0, 3000, "one"), makeLine(5000, 8000, "two"), makeLine(9000, 12000, "three")});
        rig.view->setPosition(1000, true);
        QVERIFY(rig.line(0).active);
        // Played on past the end of the line: it stays lit until the next starts.
        for (qint64 p = 1500; p <= 3500; p += 500)
            rig.view->setPosition(p, false);
        QVERIFY(rig.line(0).active);
        QCOMPARE(rig.d()->lastActive, 0);
        rig.view->setPosition(4000, false);
        rig.view->setPosition(4500, false);
        QVERIFY(rig.line(0).active);
        rig.view->setPosition(5000, false);
        QVERIFY(!rig.line(0).active);
        QVERIFY(rig.line(1).active);
        // The recorded time is the line's own end, 3000, not the 5000 at which the next line
        // replaced it.
        QCOMPARE(rig.line(0).deactivatedAtMs, 3000);
        // A seek into a gap lights nothing; the anchor is the last line begun.
        rig.view->setPosition(3500, true);
        QCOMPARE(rig.d()->lastActive, -1);
        QCOMPARE(rig.d()->firstActive, 0);
        QCOMPARE(rig.line(1).deactivatedAtMs, 5000);
        rig.view->setPosition(8500, true);
        QCOMPARE(rig.d()->lastActive, -1);
        QCOMPARE(rig.d()->firstActive, 1);
    }

    void wordSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<int>>("charStarts");
        // The search for each word goes on after the one before it. Starting from the front each
        // time would place both words at 0.
        QTest::newRow("repeated word takes its second occurrence") << "go go" << QStringList{"go", "go"} << QList<int>{0, 3};
        // After "di" at 3 nothing follows that matches "la", so the search is repeated from the
        // front and finds it at 0. Spans are therefore not sorted by character.
        QTest::newRow("earlier occurrence when none follows") << "la di" << QStringList{"di", "la"} << QList<int>{3, 0};
        // The skipped word leaves no empty span behind, and the word after it is still found at 0.
        QTest::newRow("word found nowhere is skipped") << "abc" << QStringList{"x", "abc"} << QList<int>{0};
        // The line text is trimmed; the last word's spacing must not lose it.
        QTest::newRow("words carry the spacing") << "" << QStringList{"Hold ", "on "} << QList<int>{0, 5};
    }

    void wordSpans()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(QList<int>, charStarts);
        QList<LyricWord> timed;
        for (int i = 0; i < words.size(); ++i)
            timed << LyricWord{1000 + i * 500, 1500 + i * 500, words.at(i)};
        Rig rig;
        rig.view->setLyrics({makeLine(1000, 5000, text, timed)});
        QList<int> got;
        for (const auto& span : rig.line(0).words)
            got << span.charStart;
        QCOMPARE(got, charStarts);
        // Every glyph inside a word knows its share of it, ending at 1.
        for (int w = 0; w < rig.line(0).words.size(); ++w) {
            // Glyphs are visited in list order, so last ends up as the share of the word's final
            // glyph. A word that got no glyph leaves it at 0 and fails the check.
            double last = 0;
            for (const auto& g : rig.line(0).glyphs) {
                if (g.wordIndex == w)
                    last = g.wordEnd;
            }
            QCOMPARE(last, 1.0);
        }
    }

    void emphasis_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<bool>("emphasis");
        // Length and duration both decide. One Latin letter is too short and eight are too many,
        // however long they are held; five and seven pass from exactly 1000 ms on.
        QTest::newRow("1 letter, 2 s") << "a" << qint64(2000) << false;
        QTest::newRow("8 letters, 2 s") << "abcdefgh" << qint64(2000) << false;
        QTest::newRow("5 letters, 999 ms") << "hello" << qint64(999) << false;
        QTest::newRow("5 letters, 1000 ms") << "hello" << qint64(1000) << true;
        QTest::newRow("7 letters, 1500 ms") << "goodbye" << qint64(1500) << true;
        // A single Han, kana or Hangul character may be emphasised although a single Latin letter
        // may not. The lower limit of 1000 ms is the same, as the 999 ms row shows.
        QTest::newRow("one Han character, 1000 ms") << QStringLiteral("爱") << qint64(1000) << true;
        QTest::newRow("one kana, 1200 ms") << QStringLiteral("あ") << qint64(1200) << true;
        QTest::newRow("one Hangul syllable, 1200 ms") << QStringLiteral("사") << qint64(1200) << true;
        QTest::newRow("one Han character, 999 ms") << QStringLiteral("爱") << qint64(999) << false;
    }

    void emphasis()
    {
        QFETCH(QString, word);
        QFETCH(qint64, durationMs);
        QFETCH(bool, emphasis);
        Rig rig;
        // The duration is the word's end minus its start, so both are offset by 1000. The line
        // runs to 9000, longer than its word in each row, so the result does not come from the
        // line's length.
        rig.view->setLyrics({makeLine(1000, 9000, word, {LyricWord{1000, 1000 + durationMs, word}})});
        QCOMPARE(rig.line(0).words.size(), 1);
        QCOMPARE(rig.line(0).words.at(0).emphasis, emphasis);
    }

    void textStyleClamps_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<int>("storedSize");
        QTest::addColumn<QColor>("storedAccent");
        // Sizes are kept within 24 to 64: 10 is stored as 24 and 80 as 64.
        QTest::newRow("too small") << 10 << QColor(Qt::green) << 24 << QColor(Qt::green);
        QTest::newRow("too large") << 80 << QColor(Qt::green) << 64 << QColor(Qt::green);
        QTest::newRow("in range") << 30 << QColor(Qt::green) << 30 << QColor(Qt::green);
        // A default-constructed QColor is invalid, and the inactive colour, the second argument of
        // setTextStyle(), takes its place.
        QTest::newRow("invalid accent") << 30 << QColor() << 30 << kBlue;
    }

    void textStyleClamps()
    {
        QFETCH(int, size);
        QFETCH(QColor, accent);
        QFETCH(int, storedSize);
        QFETCH(QColor, storedAccent);
        Rig rig;
        rig.view->setLyrics(evenLines(3));
        // Only the difference from this count matters, since setting the lyrics may already have
        // built the layout.
        const int before = rig.access->layoutRebuilds();
        rig.view->setTextStyle(kRed, kBlue, accent, size);
        QCOMPARE(rig.d()->fontPixelSize, storedSize);
        QCOMPARE(rig.d()->accentColor, storedAccent);
        QCOMPARE(rig.d()->activeColor, kRed);
        QCOMPARE(rig.line(0).mainBlock.font.pixelSize(), storedSize);
        QCOMPARE(rig.access->layoutRebuilds(), before + 1);
        // The same style again changes nothing.
        rig.view->setTextStyle(kRed, kBlue, accent, size);
        // The raw arguments are passed again, such as 10 where 24 is stored. The view must
        // therefore compare after clamping and after replacing an invalid accent; comparing the
        // raw values would rebuild the layout on each call.
        QCOMPARE(rig.access->layoutRebuilds(), before + 1);
    }

    // ---- motion ----

    // A normal advance to a line starting `gap` after the one before it.
    void advanceStiffness_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<double>("stiffness");
        QTest::newRow("50 ms") << qint64(50) << 255.0;
        QTest::newRow("100 ms") << qint64(100) << 255.0;
        // 450 is half-way from 100 to 800, and 0.5 to the power 0.2 is about 0.871, so the
        // stiffness is 150 + 105 x 0.871, about 241.4. Outside that range it stays at 255 or 150.
        QTest::newRow("450 ms") << qint64(450) << 150.0 + 105.0 * std::pow(0.5, 0.2);
        QTest::newRow("800 ms") << qint64(800) << 150.0;
        QTest::newRow("4200 ms") << qint64(4200) << 150.0;
    }

    void advanceStiffness()
    {
        QFETCH(qint64, gap);
        QFETCH(double, stiffness);
        Rig rig;
        rig.view->setLyrics({makeLine(0, 0, "a"), makeLine(gap, 0, "b"), makeLine(gap + 5000, 0, "c")});
        // Before any line has started, the first line anchors with the gap-zero row.
        QCOMPARE(rig.line(0).ySpring.stiffness(), 90.0);
        QCOMPARE(rig.line(0).ySpring.damping(), 15.0);
        QCOMPARE(rig.line(0).ySpring.mass(), 0.9);

        // Starts at most 100 ms before the second line, so that the next report is a plain advance
        // and not a jump. For a gap of 50 the difference would be negative and 0 is used.
        rig.view->setPosition(std::max<qint64>(gap - 100, 0), true);
        rig.view->setPosition(gap, false);
        QCOMPARE(rig.d()->firstActive, 1);
        for (int i = 0; i < rig.count(); ++i) {
            QVERIFY(qAbs(rig.line(i).ySpring.stiffness() - stiffness) < 1e-9);
            // Twice the root of mass times stiffness is critical damping: the lines reach their
            // place as fast as they can without swinging past it. For 150 that is 2 x sqrt(135),
            // about 23.2.
            QVERIFY(qAbs(rig.line(i).ySpring.damping() - 2 * std::sqrt(0.9 * stiffness)) < 1e-9);
            QCOMPARE(rig.line(i).ySpring.mass(), 0.9);
        }
        // Checks the table's own formula against a number worked out separately, so that a slip in
        // the expected value does not go unseen.
        if (gap == 450)
            QVERIFY(qAbs(stiffness - 241.4) < 0.05);

        // A seek re-aims quickly; settings scale the row.
        LyricEffectSettings::instance()->setSpringStrength(2.0);
        // The values below hold for a strength of 2.0, which is set before the seek because the
        // row is applied when the lines are aimed.
        rig.view->setPosition(gap + 5000, true);
        QCOMPARE(rig.line(2).ySpring.stiffness(), 250.0);
        QCOMPARE(rig.line(2).ySpring.damping(), 21.0);
    }

    // The lines below the new line follow one, two and three steps later.
    void cascadeSteps_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<double>("step");
        // In the 420 ms row the step of 0.01 s is 1/42 of the gap. At that share 4200 ms would
        // give 0.1 s and is held at 0.017, and 100 ms would give about 0.0024 s and is raised to
        // 0.006.
        QTest::newRow("4200 ms: capped") << qint64(4200) << 0.017;
        QTest::newRow("420 ms") << qint64(420) << 0.01;
        QTest::newRow("100 ms: floor") << qint64(100) << 0.006;
    }

    void cascadeSteps()
    {
        QFETCH(qint64, gap);
        QFETCH(double, step);
        QList<LyricLine> lines{makeLine(0, 0, "a")};
        for (int i = 0; i < 5; ++i)
            lines << makeLine(gap + i * 1000, 0, QStringLiteral("line %1").arg(i + 1));
        Rig rig;
        rig.view->setLyrics(lines);
        rig.view->setPosition(std::max<qint64>(gap - 100, 0), true);
        // The lines are brought to rest before the advance, so the queued targets and delays seen
        // afterwards come from that advance alone.
        rig.settle();
        rig.view->setPosition(gap, false);
        QCOMPARE(rig.d()->firstActive, 1);
        // The line above and the new line move at once, and the wait stops growing after three
        // steps. With a step of 0.017 the delays are 0, 0, 0.017, 0.034, 0.051 and 0.051 s.
        const QList<double> delays{0, 0, step, 2 * step, 3 * step, 3 * step};
        for (int i = 0; i < rig.count(); ++i) {
            const Spring& y = rig.line(i).ySpring;
            // A line without a delay must have its target set directly. A queued target with a
            // delay of zero would fail here.
            QCOMPARE(y.hasQueuedTarget(), delays.at(i) > 0);
            QVERIFY2(qAbs(y.queuedDelay() - delays.at(i)) < 1e-12, qPrintable(QString::number(i)));
        }
        // The queued lines start after their delay; all land on their targets.
        QVERIFY(rig.settle());
        for (int i = 0; i < rig.count(); ++i)
            QCOMPARE(rig.line(i).ySpring.position(), rig.line(i).layoutY + rig.d()->baseOffset);
    }

    void blurSteps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("below");
        QTest::addColumn<double>("above");
        // Up to and including a width of 1024 the blur per line is 0.8 of the full one: 2.0
        // becomes 1.6 below the active line, and 3.0 becomes 2.4 above it. Lines already sung blur
        // more than lines to come.
        QTest::newRow("1024") << 1024 << 1.6 << 2.4;
        QTest::newRow("1025") << 1025 << 2.0 << 3.0;
    }

    void blurSteps()
    {
        QFETCH(int, width);
        QFETCH(double, below);
        QFETCH(double, above);
        Rig rig(QSize(width, 700));
        rig.view->setLyrics(evenLines(12));
        rig.view->setPosition(3500, true);
        QCOMPARE(rig.line(3).blurTarget, 0.0);
        QVERIFY(qAbs(rig.line(4).blurTarget - below) < 1e-12);
        QVERIFY(qAbs(rig.line(2).blurTarget - above) < 1e-12);
        QCOMPARE(rig.line(11).blurTarget, 5.0); // capped
        // A changed setting must reach the targets at once, with no new position and no frame in
        // between.
        LyricEffectSettings::instance()->setBlurStrength(2.0);
        QVERIFY(qAbs(rig.line(4).blurTarget - 2 * below) < 1e-12);
        LyricEffectSettings::instance()->setDistanceBlur(false);
        QCOMPARE(rig.line(4).blurTarget, 0.0);
    }

    void hoverClearsBlur()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(8));
        rig.view->setPosition(3500, true);
        rig.settle();
        QVERIFY(rig.line(5).blur > 0);
        QTest::mouseMove(rig.view.get(), QPoint(300, 20));
        QVERIFY(rig.d()->hovering);
        for (int i = 0; i < rig.count(); ++i)
            QCOMPARE(rig.line(i).blurTarget, 0.0);
        // The blur has to arrive at exactly 0 and not merely near it: a fuzzy comparison of
        // doubles against 0.0 leaves no useful tolerance.
        QVERIFY(rig.settle());
        for (int i = 0; i < rig.count(); ++i)
            QCOMPARE(rig.line(i).blur, 0.0);
        // Leaving is sent by hand, so the test does not depend on where the real pointer is.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(rig.view.get(), &leave);
        QVERIFY(!rig.d()->hovering);
        QVERIFY(rig.line(5).blurTarget > 0);
        QVERIFY(rig.settle());
        QCOMPARE(rig.line(5).blur, rig.line(5).blurTarget);
    }

    // The wheel takes the column over; the next line that starts 500 ms or
    // more after the last wheel input gives it back.
    void wheelHoldsThenReturns_data()
    {
        QTest::addColumn<qint64>("quietMs");
        QTest::addColumn<bool>("returned");
        QTest::newRow("499 ms") << qint64(499) << false;
        QTest::newRow("500 ms") << qint64(500) << true;
    }

    void wheelHoldsThenReturns()
    {
        QFETCH(qint64, quietMs);
        QFETCH(bool, returned);
        Rig rig;
        // Lines start every 400 ms, so the reports of 800 and 1200 below each start a new line
        // while staying within the 500 ms of a normal advance.
        rig.view->setLyrics(evenLines(20, 400));
        rig.view->setPosition(500, true);
        rig.settle();
        const double autoOffset = rig.d()->baseOffset;
        const QPointF at(200, 200);
        // An angle delta of -120 is one notch of an ordinary wheel turned down. It moves the
        // column up by 66 pixels, towards later lines.
        QWheelEvent wheel(at, rig.view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(rig.view.get(), &wheel);
        QVERIFY(wheel.isAccepted());
        QVERIFY(rig.d()->userScrolling);
        QCOMPARE(rig.d()->scrollOffset, -66.0);
        QCOMPARE(rig.line(0).ySpring.target(), rig.line(0).layoutY + autoOffset - 66.0);
        // User scrolling has its own spring row. The blur is dropped at the same time, so that
        // lines away from the active one can be read while browsing.
        QCOMPARE(rig.line(0).ySpring.stiffness(), 190.0);
        QCOMPARE(rig.line(3).blurTarget, 0.0);

        // A line starting within the hold leaves the column where the user put it.
        rig.clockMs += 100;
        rig.view->setPosition(800, false);
        QVERIFY(rig.d()->userScrolling);
        QCOMPARE(rig.d()->baseOffset, autoOffset);

        // Together with the 100 ms above this makes exactly quietMs since the wheel input. The
        // hold is measured on the clock, not by the playback positions.
        rig.clockMs += quietMs - 100;
        rig.view->setPosition(1200, false);
        QCOMPARE(rig.d()->userScrolling, !returned);
        QCOMPARE(rig.d()->scrollOffset, returned ? 0.0 : -66.0);
    }

    void flingDecaysAndStops()
    {
        Rig rig;
        // Eighty lines make the column long enough for 400 pixels of drag and about 393 of fling
        // without reaching a bound, which would cut the decay short.
        rig.view->setLyrics(evenLines(80));
        rig.view->setPosition(500, true);
        rig.settle();
        std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
        // The touch sequence is sent when this temporary object is destroyed, at the end of the
        // statement. The clock therefore has to be stepped before each call to give the moves
        // their timing.
        QTest::touchEvent(rig.view.get(), device.get()).press(0, QPoint(400, 500));
        QVERIFY(rig.d()->dragging);
        // Four moves of 100 pixels, 16 ms apart, make 6250 pixels a second, well over the 2200
        // limit checked at release.
        for (int i = 1; i <= 4; ++i) {
            rig.clockMs += 16;
            QTest::touchEvent(rig.view.get(), device.get()).move(0, QPoint(400, 500 - 100 * i));
        }
        QCOMPARE(rig.d()->scrollOffset, -400.0);
        QTest::touchEvent(rig.view.get(), device.get()).release(0, QPoint(400, 100));
        QVERIFY(!rig.d()->dragging);
        QCOMPARE(rig.d()->flingVelocity, -2200.0); // clamped

        // The first frame catches up with the drag; then 16 ms frames.
        const double start = rig.d()->scrollOffset;
        rig.frame(16);
        const double v1 = rig.d()->flingVelocity;
        const double offset1 = rig.d()->scrollOffset;
        rig.frame(16);
        const double f = std::exp(-5.6 * 0.016);
        QVERIFY(qAbs(rig.d()->flingVelocity - v1 * f) < 1e-9);
        QVERIFY(qAbs(f - 0.914) < 0.001); // about 9 % lost per frame
        // This is the exact distance covered by an exponential decay over one frame, not speed
        // times time, so the total travel does not depend on the frame rate.
        QVERIFY(qAbs(rig.d()->scrollOffset - (offset1 + (1 - f) * v1 / 5.6)) < 1e-9);

        // Counts the two frames already run. At about 9 % a frame, 2200 falls below 20 after some
        // 53 frames, so the limit of 500 only guards against a fling that never ends.
        int frames = 2;
        while (rig.d()->flingVelocity != 0 && frames < 500) {
            const double before = rig.d()->flingVelocity;
            rig.frame(16);
            ++frames;
            // The last frame may stop the fling only because the decayed speed is under 20. Ending
            // it sooner would show as a sudden halt.
            if (rig.d()->flingVelocity == 0)
                QVERIFY(qAbs(before * f) < 20);
        }
        QCOMPARE(rig.d()->flingVelocity, 0.0);
        // An endless decay would travel 2200 / 5.6, about 392.9 pixels. Stopping at a speed below
        // 20 leaves out less than 20 / 5.6, about 3.6 pixels.
        const double travel = start - rig.d()->scrollOffset;
        // (2200 - the last speed under 20) / 5.6
        QVERIFY2(travel > (2200 - 20) / 5.6 && travel < 2200 / 5.6, qPrintable(QString::number(travel)));
        QVERIFY(rig.settle());
    }

    void flingStopsAtBound()
    {
        Rig rig;
        // With only four lines the bound is near, and the fling reaches it before its speed has
        // run out.
        rig.view->setLyrics(evenLines(4));
        rig.view->setPosition(500, true);
        rig.settle();
        std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
        QTest::touchEvent(rig.view.get(), device.get()).press(0, QPoint(400, 300));
        for (int i = 1; i <= 3; ++i) {
            rig.clockMs += 16;
            QTest::touchEvent(rig.view.get(), device.get()).move(0, QPoint(400, 300 - 80 * i));
        }
        // The drag of 240 pixels alone must stop short of the bound, otherwise there would be no
        // way left for the fling and the test would show nothing.
        QVERIFY(rig.d()->scrollOffset > rig.d()->scrollMin);
        QTest::touchEvent(rig.view.get(), device.get()).release(0, QPoint(400, 60));
        const double velocity = rig.d()->flingVelocity;
        // The release has to be faster than the stopping speed of 20, and negative, towards the
        // end of the lyrics.
        QVERIFY(velocity < -20);
        // Runs until the bottom bound, where it stops at once.
        int frames = 0;
        // If the limit is used up, the last increment leaves frames at 101, so the check after the
        // loop tells a timeout from a stop at the bound.
        while (rig.d()->flingVelocity != 0 && frames++ < 100)
            rig.frame(16);
        QCOMPARE(rig.d()->scrollOffset, rig.d()->scrollMin);
        QVERIFY(frames < 100);
    }

    void noFlingAfterPause_data()
    {
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<bool>("flings");
        // The pause runs from the last move to the release, and 90 ms still counts as one gesture.
        // One millisecond more is a finger that came to rest.
        QTest::newRow("90 ms") << qint64(90) << true;
        QTest::newRow("91 ms") << qint64(91) << false;
    }

    void noFlingAfterPause()
    {
        QFETCH(qint64, pauseMs);
        QFETCH(bool, flings);
        Rig rig;
        rig.view->setLyrics(evenLines(80));
        rig.view->setPosition(500, true);
        rig.settle();
        std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
        QTest::touchEvent(rig.view.get(), device.get()).press(0, QPoint(400, 500));
        rig.clockMs += 16;
        QTest::touchEvent(rig.view.get(), device.get()).move(0, QPoint(400, 400));
        rig.clockMs += pauseMs;
        // The release is at the same point as the last move. In both rows the drag is the same,
        // 100 pixels in 16 ms, and only the pause decides.
        QTest::touchEvent(rig.view.get(), device.get()).release(0, QPoint(400, 400));
        QCOMPARE(rig.d()->flingVelocity != 0, flings);
    }

    // Frames are capped at 0.1 s, however long the stall.
    void stallAdvancesATenth()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(5));
        rig.view->setPosition(500, true);
        rig.settle();
        rig.view->setPosition(2500, true);
        QVERIFY(rig.line(2).active);
        // The seek makes the line active at once, but its colour mix changes only in frames, so it
        // still starts from 0.
        QCOMPARE(rig.line(2).activeMix, 0.0);
        rig.frame(2000);
        QVERIFY(qAbs(rig.line(2).activeMix - 0.1 / 0.14) < 1e-9);
        QVERIFY(qAbs(rig.line(0).activeMix - (1.0 - 0.1 / 0.23)) < 1e-9);
    }

    void extrapolatesBetweenReports()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(5));
        rig.view->setPlaying(true);
        rig.view->setPosition(1000, true);
        rig.frame(50);
        // While playing, the timeline runs on from the last report by the time passed. After 150
        // ms in all it stands at 1000 + 120 and not at 1150, because the view runs at most 120 ms
        // ahead of the player.
        QCOMPARE(rig.d()->timelinePositionMs, 1050);
        rig.frame(100);
        QCOMPARE(rig.d()->timelinePositionMs, 1120);
        // Once 120 ms have passed and nothing moves, the timer stops.
        QVERIFY(rig.settle());
        QCOMPARE(rig.d()->timelinePositionMs, 1120);
        // A report that is behind the extrapolated timeline does not pull it back.
        rig.view->setPosition(1100, false);
        QCOMPARE(rig.d()->timelinePositionMs, 1120);
    }

    void pauseRestoresScale()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(6));
        rig.view->setPlaying(true);
        rig.view->setPosition(1500, true);
        QVERIFY(rig.settle());
        QCOMPARE(rig.line(1).scaleSpring.position(), 1.0);
        // While playing, lines other than the active one rest slightly smaller, at 0.97. A pause
        // brings them back to full size, as the loop below checks.
        QCOMPARE(rig.line(3).scaleSpring.position(), 0.97);
        rig.view->setPlaying(false);
        QVERIFY(rig.settle());
        for (int i = 0; i < rig.count(); ++i)
            QCOMPARE(rig.line(i).scaleSpring.position(), 1.0);
    }

    // Paused in the middle of an emphasised word, the line settles into one
    // state: the glow fades out and the view shows what it shows with no
    // glow at all (every word at its own size), and the frames stop.
    // Playing again brings the glow back.
    void pauseSettlesTheSungWord()
    {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.view->setTextStyle(kRed, kBlue, kBlue, 40);
        rig.view->setLyrics({makeLine(0, 3000, QStringLiteral("Say hello now"),
                                      {LyricWord{0, 400, QStringLiteral("Say ")},
                                       LyricWord{400, 2400, QStringLiteral("hello ")},
                                       LyricWord{2400, 3000, QStringLiteral("now")}}),
                             makeLine(3000, 6000, QStringLiteral("Next line"))});
        // A precondition for the rest: the five letters held for 2000 ms must qualify for the
        // glow, or the pictures compared below would not differ by it.
        QVERIFY(rig.line(0).words.at(1).emphasis);
        rig.view->setPlaying(true);
        rig.view->setPosition(1300, true); // "hello" half sung: its glow near its height
        // Settling carries the timeline on to 1420, where (1420 - 400) / 2000 is about half of the
        // word. It then stands still, so the glow is frozen and the picture can be reproduced.
        QVERIFY(rig.settle());
        const QImage glowing = rig.shot();

        rig.view->setPlaying(false);
        QVERIFY(rig.settle());
        const QImage paused = rig.shot();
        QVERIFY(paused != glowing);
        // Switching the glow off and on while paused must not change a pixel, which shows that the
        // paused picture holds no trace of it.
        LyricEffectSettings::instance()->setEmphasisGlow(false);
        QVERIFY(rig.settle());
        QCOMPARE(rig.shot(), paused);
        LyricEffectSettings::instance()->setEmphasisGlow(true);
        QVERIFY(rig.settle());
        QCOMPARE(rig.shot(), paused);

        rig.view->setPlaying(true);
        // The report of 1300 is again carried on by 120 ms at most, so the frames come to rest at
        // 1420 as before and the two pictures can match exactly.
        rig.view->setPosition(1300, false);
        QVERIFY(rig.settle());
        QCOMPARE(rig.shot(), glowing);
    }

    void timerStopsWhenIdle()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(6));
        QVERIFY(rig.access->frameTimerActive());
        QVERIFY(rig.settle());
        rig.view->setPosition(3500, true);
        QVERIFY(rig.access->frameTimerActive());
        // A tighter limit than the default: 300 frames are 4.8 s of test time, in which a move of
        // three or four lines has to be over.
        QVERIFY(rig.settle(300));
        for (int i = 0; i < rig.count(); ++i) {
            QVERIFY(rig.line(i).ySpring.isAtRest());
            QCOMPARE(rig.line(i).blur, rig.line(i).blurTarget);
        }
        // Hidden, the view neither runs nor restarts its timer.
        rig.view->hide();
        rig.view->setPosition(500, true);
        QVERIFY(!rig.access->frameTimerActive());
    }

    // ---- what repaints ----

    // Playing a line whose words come one after another: a position between
    // two words changes nothing, repaints nothing and lets the frames stop; a
    // position inside a word repaints that word's part of the line only, and
    // the view then shows what a whole repaint would.
    void onlyTheSungWordRepaints()
    {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.view->setTextStyle(kRed, kBlue, kBlue, 40);
        const QString text = QStringLiteral("One two three");
        // The words leave gaps from 600 to 1200 and from 1800 to 2400, in which no word is being
        // sung.
        rig.view->setLyrics({makeLine(0, 3000, text,
                                      {LyricWord{0, 600, QStringLiteral("One ")},
                                       LyricWord{1200, 1800, QStringLiteral("two ")},
                                       LyricWord{2400, 3000, QStringLiteral("three")}}),
                             makeLine(3000, 6000, QStringLiteral("Next line")),
                             makeLine(6000, 9000, QStringLiteral("Last line"))});
        rig.view->setPlaying(true);
        rig.view->setPosition(800, true);
        QVERIFY(rig.settle());
        PaintRecorder paints(rig.view.get());
        // Anything still waiting from showing and settling is painted now and then cleared, so
        // that what is recorded later comes from the reports below.
        QVERIFY(paints.flush());
        paints.clear();

        // Between "One" (sung and risen by 800 ms) and "two".
        rig.view->setPosition(900, false);
        rig.frame();
        QVERIFY(paints.flush());
        QVERIFY2(paints.painted().isEmpty(), qPrintable(QStringLiteral("%1 paint events").arg(paints.paintEvents())));
        // Playing alone does not keep the frames running. With nothing to animate the timer stops,
        // and a later report starts it again.
        QVERIFY(!rig.access->frameTimerActive());

        // Inside "two".
        rig.view->setPosition(1500, false);
        rig.frame();
        QVERIFY(rig.access->frameTimerActive());
        QVERIFY(paints.flush());
        const LineState& line = rig.line(0);
        double left = 1e9;
        double right = -1e9;
        for (const auto& g : line.glyphs) {
            if (g.wordIndex != 1)
                continue;
            // Both edges are considered at both ends, so a glyph whose width is negative still
            // widens the span correctly.
            left = std::min(left, std::min(g.x, g.x + g.width));
            right = std::max(right, std::max(g.x, g.x + g.width));
        }
        // If no glyph belonged to the second word, the start values would remain with left far
        // greater than right, and the test would stop here.
        QVERIFY(left < right);
        const double px = rig.d()->textPx();
        const double x = rig.d()->margin();
        const double y = line.ySpring.position();
        // The word's box gets a margin for the rise, the glow and smoothed edges. At a text size
        // of 40 that is 8 pixels at the sides, 12 above and 8 below, rounded outwards to whole
        // pixels.
        const QRect word = QRectF(x + left - 0.1 * px - 4, y - 0.2 * px - 4, right - left + 0.2 * px + 8,
                                  line.layoutHeight + 0.3 * px + 8)
                               .toAlignedRect();
        // The bounding rectangle also catches a small repaint elsewhere on the line, because it
        // would stretch far beyond the word.
        const QRect painted = paints.painted().boundingRect();
        QVERIFY2(!painted.isEmpty() && word.contains(painted),
                 qPrintable(QStringLiteral("painted %1,%2 %3x%4 of the word's %5,%6 %7x%8")
                                .arg(painted.x()).arg(painted.y()).arg(painted.width()).arg(painted.height())
                                .arg(word.x()).arg(word.y()).arg(word.width()).arg(word.height())));
        // The pixels left by partial repaints must equal a full repaint. A region chosen too small
        // would leave stale pixels that the check on the painted area cannot show.
        QCOMPARE(paints.shown(), paints.shownWhenRepaintedWhole());

        // The next line: the lines that move repaint, and once they have
        // settled the frames stop and nothing paints.
        rig.view->setPosition(3100, false);
        // Ten frames are 160 ms, in which the lines are still moving, so the comparison is made in
        // mid-motion, where leftovers from old places would show.
        for (int i = 0; i < 10; ++i)
            rig.frame();
        QVERIFY(paints.flush());
        QCOMPARE(paints.shown(), paints.shownWhenRepaintedWhole());
        QVERIFY(rig.settle());
        QVERIFY(paints.flush());
        paints.clear();
        // The current line has no word timing, so a new position inside it changes nothing that is
        // drawn.
        rig.view->setPosition(3200, false);
        rig.frame();
        QVERIFY(!rig.access->frameTimerActive());
        QVERIFY(paints.flush());
        QVERIFY(paints.painted().isEmpty());
    }

    // Minimised, the view runs no frames and paints nothing however the
    // position moves; shown again it shows the lines where they are now, at
    // once, with no glide from where they were.
    void offScreenNothingRunsAndShowingCatchesUp()
    {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.view->setLyrics(evenLines(8));
        rig.view->setPlaying(true);
        rig.view->setPosition(500, true);
        QVERIFY(rig.settle());
        PaintRecorder paints(rig.view.get());
        QVERIFY(paints.flush());

        rig.view->showMinimized();
        // Cleared after minimising, so that painting caused by the change of window state is not
        // counted against the reports that follow.
        paints.clear();
        rig.view->setPosition(4500, true);
        rig.view->setPosition(4600, false);
        QVERIFY(!rig.access->frameTimerActive());
        // Gives a repaint that was only requested the chance to arrive. Without it a count of 0
        // would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(paints.paintEvents(), 0);
        // Which line is active is kept up to date off screen too; only the frames and the painting
        // are left out.
        QVERIFY(rig.line(4).active);

        rig.view->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        // No frame is run between showing the window and these checks, so the view itself must put
        // springs, colour mix and blur on their final values when it appears.
        for (int i = 0; i < rig.count(); ++i) {
            QVERIFY(rig.line(i).ySpring.isAtRest());
            QCOMPARE(rig.line(i).activeMix, rig.line(i).active ? 1.0 : 0.0);
            QCOMPARE(rig.line(i).blur, rig.line(i).blurTarget);
        }
        QVERIFY(paints.flush());
        QCOMPARE(paints.painted().boundingRect(), rig.view->rect());
    }

    // ---- painting ----

    // Half-way through a word, glyphs behind the soft edge are sung (active
    // colour), glyphs ahead of it are not.
    void sweepColours()
    {
        // With the float on, glyphs would be lifted as they are sung and could leave the boxes
        // measured below.
        LyricEffectSettings::instance()->setWordFloat(false);
        Rig rig;
        rig.view->setTextStyle(kRed, kBlue, kBlue, 40);
        const QString word = QStringLiteral("MMMMMMMMMMMM");
        rig.view->setLyrics({makeLine(1000, 3000, word, {LyricWord{1000, 3000, word}})});
        // (2000 - 1000) / 2000 puts the sweep at 0.5 of the word, the middle of the twelve equal
        // letters.
        rig.view->setPosition(2000, true);
        QVERIFY(rig.settle());
        QCOMPARE(rig.line(0).activeMix, 1.0);
        const QImage shot = rig.shot();
        const LineState& s = rig.line(0);
        // Half the width of the soft edge as a share of the word: 0.23 of the text size, or 9.2
        // pixels at 40, divided by the word's width and never more than a quarter of it.
        const double e = std::min(0.25, 0.23 * rig.d()->textPx() / s.words.at(0).width);
        const double y = s.ySpring.position();
        int sung = 0;
        int unsung = 0;
        for (const auto& g : s.glyphs) {
            // Two pixels are taken off each side, so that the smoothed edge of a neighbouring
            // letter in the other colour does not count.
            const QRect box(QPoint(int(rig.d()->margin() + g.x) + 2, int(y)),
                            QPoint(int(rig.d()->margin() + g.x + g.width) - 2, int(y + s.layoutHeight)));
            const Ink ink = inkIn(shot, box);
            // Letters that touch the soft edge meet neither condition and go unchecked, since they
            // may hold both colours.
            if (g.wordEnd <= 0.5 - e) {
                QVERIFY(ink.red > 0);
                QCOMPARE(ink.blue, 0);
                ++sung;
            } else if (g.wordStart >= 0.5 + e) {
                QVERIFY(ink.blue > 0);
                QCOMPARE(ink.red, 0);
                ++unsung;
            }
        }
        // Makes sure that the loop really tested letters on both sides; without it a wrong edge
        // width could skip them all and still pass.
        QVERIFY(sung >= 3);
        QVERIFY(unsung >= 3);
    }

    // A line without word timing: active, whole in the active colour; inactive,
    // its image at 20 % opacity.
    void plainLineColours()
    {
        Rig rig;
        rig.view->setTextStyle(kRed, kBlue, kBlue, 40);
        rig.view->setLyrics({makeLine(0, 2000, "Plain words"), makeLine(2000, 4000, "Other words")});
        rig.view->setPosition(500, true);
        QVERIFY(rig.settle());
        const QImage shot = rig.shot();
        const LineState& active = rig.line(0);
        const LineState& inactive = rig.line(1);
        const Ink lit = inkIn(shot, active.hitRect.toRect());
        QVERIFY(lit.red > 50);
        QCOMPARE(lit.blue, 0);
        QVERIFY(lit.maxAlpha > 200);
        const Ink dim = inkIn(shot, inactive.hitRect.toRect());
        QCOMPARE(dim.red, 0);
        // 20 % of 255 is 51, and one more is allowed for rounding.
        QVERIFY(dim.maxAlpha <= 52);
        // Its ink is there, faint and blue.
        int blueish = 0;
        // Counted separately because inkIn() drops alpha below 24, and a blurred line that reaches
        // 51 at most may have much of its ink below that.
        const QRect r = inactive.hitRect.toRect().intersected(shot.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.pixelColor(x, y).alpha() > 8 && shot.pixelColor(x, y).blue() > 100)
                    ++blueish;
        QVERIFY(blueish > 20);
    }

    void blurVariants_data()
    {
        QTest::addColumn<double>("blur");
        QTest::addColumn<int>("key");
        // The key is the blur in quarter pixels, rounded: 0.1 gives 0.4 and so 0, which is drawn
        // sharp, 0.125 gives 0.5 and so 1, 1.6 gives 6.4 and so 6, and 5 gives 20.
        QTest::newRow("0.1: none") << 0.1 << 0;
        QTest::newRow("0.125: radius 0.25") << 0.125 << 1;
        QTest::newRow("1.6") << 1.6 << 6;
        QTest::newRow("5: radius 5") << 5.0 << 20;
    }

    void blurVariants()
    {
        QFETCH(double, blur);
        QFETCH(int, key);
        Rig rig;
        rig.view->setLyrics(evenLines(3));
        rig.view->setPosition(500, true);
        QVERIFY(rig.settle());
        LineState& s = rig.line(1);
        // Written directly, with no frame afterwards, since a frame would pull the value towards
        // blurTarget again.
        s.blur = blur;
        rig.shot();
        QVERIFY(!s.images->sharpImage.isNull());
        // The count also shows that the frames run by settle() left no variant of their own in the
        // cache.
        QCOMPARE(s.images->blurCache.size(), key > 0 ? 1 : 0);
        if (key == 0)
            return;
        QVERIFY(s.images->blurCache.contains(key));
        // Kept scaled down by 1 + 0.24 x radius, drawn back at the line's size.
        const QImage variant = s.images->blurCache.value(key);
        // For key 20 the radius is 5 and the factor 1 + 0.24 x 5 = 2.2, so a sharp image 220
        // pixels wide is kept at 100.
        const double f = 1 + 0.24 * key / 4.0;
        QCOMPARE(variant.width(), qRound(s.images->sharpImage.width() / f));
        QCOMPARE(variant.height(), qRound(s.images->sharpImage.height() / f));
        // The smaller image carries a matching device pixel ratio, so its logical size equals that
        // of the sharp one and it can be drawn in the same place.
        QVERIFY(qAbs(variant.deviceIndependentSize().width() - s.images->sharpImage.deviceIndependentSize().width()) < 1e-9);
    }

    void blurCacheHoldsSix()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(3));
        rig.view->setPosition(500, true);
        QVERIFY(rig.settle());
        LineState& s = rig.line(1);
        // The blurs 0.5 to 5 give the ten different keys 2, 4 and so on to 20. The variant just
        // drawn must always be there, so making room may only remove others.
        for (int k = 1; k <= 10; ++k) {
            s.blur = k * 0.5;
            rig.shot();
            QVERIFY(s.images->blurCache.size() <= 6);
            QVERIFY(s.images->blurCache.contains(k * 2));
        }
        QCOMPARE(s.images->blurCache.size(), 6);
    }

    void emptyState()
    {
        Rig rig(QSize(400, 300));
        rig.view->setTextStyle(kRed, kBlue, kBlue, 40);
        rig.view->setEmptyText(QStringLiteral("No lyrics"));
        const QImage shot = rig.shot();
        const int cx = 200;
        const int cy = 150;
        // The page outline and its text strokes.
        for (const QPoint p : {QPoint(cx - 15, cy), QPoint(cx + 16, cy), QPoint(cx, cy - 28), QPoint(cx, cy + 12),
                               QPoint(cx, cy - 15), QPoint(cx, cy - 6), QPoint(cx - 4, cy + 3)}) {
            const QColor c = shot.pixelColor(p);
            QVERIFY2(c.alpha() > 200 && c.blue() > 200, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        // A point inside the page between two of its drawn parts stays clear, which shows that the
        // icon is an outline and not a filled shape.
        QCOMPARE(shot.pixelColor(cx, cy + 7).alpha(), 0);
        // The text sits in the band below, centred.
        int left = 400;
        int right = -1;
        int inkAbove = 0;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
                if (shot.pixelColor(x, y).alpha() < 40)
                    continue;
                // Rows 178 to 213 are the text's band and rows 120 to 164 the icon's. Ink in any
                // other row, above, between or below them, is counted in inkAbove and must be 0.
                if (y >= cy + 28 && y <= cy + 63) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                } else if (y < cy - 30 || y > cy + 14) {
                    ++inkAbove;
                }
            }
        }
        QVERIFY(right > left);
        // The text is centred by its advance width, while ink is what is measured here. The blank
        // space at both ends of the text can differ a little, hence the 2 pixels.
        QVERIFY(qAbs((left + right) / 2.0 - 200) <= 2.0);
        // Measured with the widget's own font, so the 40 pixels set for the lyrics do not apply to
        // this text.
        const int textWidth = QFontMetrics(rig.view->font()).horizontalAdvance(QStringLiteral("No lyrics"));
        QVERIFY(right - left + 1 <= textWidth + 2);
        QVERIFY(right - left + 1 >= textWidth - 8);
        QCOMPARE(inkAbove, 0);
    }

    // ---- input ----

    void clickSeeks()
    {
        Rig rig;
        QList<LyricLine> lines = evenLines(12, 2000);
        // Moves the fourth line far from the current position, and the loop shifts the later ones
        // after it, 85500 being the next, so that starts remain in order.
        lines[3].startMs = 83500;
        for (int i = 4; i < lines.size(); ++i)
            lines[i].startMs = 83500 + (i - 3) * 2000;
        rig.view->setLyrics(lines);
        rig.view->setPosition(500, true);
        rig.settle();
        rig.shot();
        // Set up before the first click, so that a seek wrongly sent for the right button would be
        // counted.
        QSignalSpy seeks(rig.view.get(), &AmllLyricsView::seekRequested);

        // The right button does nothing.
        const QPoint onLine3 = rig.line(3).hitRect.center().toPoint();
        QCOMPARE(rig.view->lineIndexAt(onLine3), 3);
        QTest::mouseClick(rig.view.get(), Qt::RightButton, {}, onLine3);
        QCOMPARE(seeks.size(), 0);
        // Not only is no signal sent: the view's own timeline has not moved either.
        QCOMPARE(rig.d()->timelinePositionMs, 500);

        QTest::mouseClick(rig.view.get(), Qt::LeftButton, {}, onLine3);
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.at(0).at(0).toLongLong(), 83500);
        QCOMPARE(rig.d()->timelinePositionMs, 83500);
        QCOMPARE(rig.d()->firstActive, 3);
        QVERIFY(rig.line(3).active);
        // Every line is already aimed at its new place.
        QCOMPARE(rig.line(3).ySpring.target(), rig.line(3).layoutY + rig.d()->baseOffset);

        // The player still reports the old position for a moment.
        rig.clockMs += 150;
        // 650 is the old position played on by 150 ms. It is far from the target and arrives
        // within the hold, so taking it would throw the view back to the first line.
        rig.view->setPosition(650, false);
        QCOMPARE(rig.d()->timelinePositionMs, 83500);
        QVERIFY(rig.line(3).active);
        // Refusing the report must not ask the player to seek a second time.
        QCOMPARE(seeks.size(), 1);
    }

    // ---- caches and layout ----

    void lineImagesAreBounded()
    {
        Rig rig(QSize(800, 500));
        rig.view->setLyrics(evenLines(300));
        QSet<int> drawn;
        // Three lines at a time is less than the view shows at once, so the stretches overlap and
        // each line is drawn at some point, as checked after the loop.
        for (int i = 0; i < 300; i += 3) {
            rig.view->setPosition(i * 1000 + 500, true);
            // No frames are run in this loop. resetView() brings the column to the new position
            // before the grab, which saves settling a hundred times.
            rig.view->resetView();
            rig.shot();
            for (int k = 0; k < rig.count(); ++k) {
                // A hit rectangle that is not empty marks a line drawn by the last grab.
                if (!rig.line(k).hitRect.isEmpty())
                    drawn.insert(k);
            }
            QVERIFY(rig.access->imageLineCount() <= AmllLyricsViewPrivate::kMaxImageLines);
        }
        QCOMPARE(drawn.size(), 300);
        // After 300 different lines the store is exactly full. The number is written out, so a
        // change to kMaxImageLines has to be made here as well.
        QCOMPARE(rig.access->imageLineCount(), 48);
        QVERIFY(!rig.line(0).holdsImages());

        // A line drawn again renders its image again.
        rig.view->setPosition(2500, true);
        rig.view->resetView();
        rig.shot();
        QVERIFY(rig.line(0).holdsImages());
        QVERIFY(rig.access->imageLineCount() <= 48);
    }

    // One text under many time tags is shaped once: its lines share the
    // layout, and so do equal translations.
    void linesSharingATextShareItsLayout()
    {
        Rig rig;
        QList<LyricLine> lines;
        for (int i = 0; i < 300; ++i) {
            // Three texts and two translations repeat together every six lines, which gives six
            // different pairs.
            LyricLine line = makeLine(i * 1000, 0, QStringLiteral("text %1").arg(i % 3));
            line.translation = QStringLiteral("translation %1").arg(i % 2);
            lines << line;
        }
        rig.view->setLyrics(lines);
        QCOMPARE(rig.count(), 300);
        QSet<const QTextLayout*> texts;
        QSet<const QTextLayout*> translations;
        for (int i = 0; i < rig.count(); ++i) {
            // Layouts are compared by address, because equal text in separate layouts would be
            // just the cost this test guards against.
            texts.insert(rig.line(i).mainBlock.layout.get());
            translations.insert(rig.line(i).translationBlock.layout.get());
            QCOMPARE(rig.line(i).mainBlock.text, QStringLiteral("text %1").arg(i % 3));
            QCOMPARE(rig.line(i).layoutHeight, rig.line(i % 6).layoutHeight);
        }
        QCOMPARE(texts.size(), 3);
        QCOMPARE(translations.size(), 2);
        // The three different pointers counted above might include null, which would mean lines
        // without a layout.
        QVERIFY(!texts.contains(nullptr));

        // Their pictures too: as many image sets as pairs of texts, however
        // many lines are drawn.
        QSet<const AmllLyricsViewPrivate::LineImages*> images;
        // Steps of seven meet all six pairs in turn, since 7 leaves a remainder of 1 when divided
        // by 6.
        for (int i = 0; i < rig.count(); i += 7) {
            rig.view->setPosition(i * 1000 + 500, true);
            rig.view->resetView();
            rig.shot();
            QVERIFY(rig.line(i).holdsImages());
        }
        // Runs over all lines, including those not drawn, so a line must get its pair's image set
        // even if another line was the one painted.
        for (int i = 0; i < rig.count(); ++i)
            images.insert(rig.line(i).images.get());
        QCOMPARE(images.size(), 6);
        QVERIFY(rig.access->imageLineCount() <= 6);
    }

    // Long lines make large pictures: besides their number, the bytes they
    // hold together are bounded.
    void lineImagesAreBoundedInBytes()
    {
        Rig rig(QSize(800, 500));
        QList<LyricLine> lines;
        for (int i = 0; i < 200; ++i)
            lines << makeLine(i * 1000, 0, QStringLiteral("%1 ").arg(i).repeated(40));
        rig.view->setLyrics(lines);
        rig.shot();
        QVERIFY(rig.access->imageLineCount() > 0);
        // The average is taken from the first lines, whose text is short: "0 " forty times is 80
        // characters, while "100 " makes 160. Later lines need more bytes each, so fewer of them
        // fit.
        const qint64 perLine = rig.d()->imageBytes() / rig.access->imageLineCount();
        // Room for six such lines is far less than 200 lines need, so images must be dropped
        // during the loop.
        rig.d()->maxImageBytes = 6 * perLine;
        for (int i = 0; i < 200; i += 2) {
            rig.view->setPosition(i * 1000 + 500, true);
            rig.view->resetView();
            rig.shot();
            QVERIFY2(rig.d()->imageBytes() <= rig.d()->maxImageBytes,
                     qPrintable(QStringLiteral("%1 > %2 at line %3")
                                    .arg(rig.d()->imageBytes())
                                    .arg(rig.d()->maxImageBytes)
                                    .arg(i)));
        }
        // What is on screen now was drawn from pictures kept for it.
        QVERIFY(rig.line(198).holdsImages());
    }

    void resizeBurstRebuildsOnce()
    {
        Rig rig;
        rig.view->setLyrics(evenLines(10));
        rig.view->setPosition(2500, true);
        QVERIFY(rig.settle());
        // Handles what showing the window left in the event queue, so that a late resize cannot
        // add to the count taken next.
        QCoreApplication::processEvents();
        const int before = rig.access->layoutRebuilds();
        const double y3 = rig.line(3).ySpring.position();
        for (int i = 1; i <= 12; ++i)
            rig.view->resize(800 + 40 * i, 600);
        // A resize only marks the layout as pending. Rebuilding at each of the twelve widths would
        // shape all the text twelve times.
        QCOMPARE(rig.access->layoutRebuilds(), before);
        QVERIFY(rig.access->layoutPending());
        // The delay runs on the event loop in real time and not on the test clock, so this waits,
        // with Qt Test's default limit, until the rebuild has happened.
        QTRY_VERIFY(!rig.access->layoutPending());
        QCOMPARE(rig.access->layoutRebuilds(), before + 1);
        // Laid out for the last width, lines starting from where they were.
        const double wrap = 1280 - 2 * rig.d()->margin();
        // The last width is 800 + 40 x 12 = 1280, less the margin on both sides. An earlier width
        // would show that the rebuild used an old size.
        QCOMPARE(rig.line(0).mainBlock.layout->lineAt(0).width(), wrap);
        QCOMPARE(rig.line(3).ySpring.position(), y3);
        QVERIFY(rig.line(2).active);

        // A layout setting rebuilds at once, keeping motion too.
        LyricEffectSettings::instance()->setFontScale(1.5);
        // A changed setting does not wait as a resize does: the second rebuild has happened as
        // soon as the setter returns.
        QCOMPARE(rig.access->layoutRebuilds(), before + 2);
        // No text style is set in this test, so the view's own size of 42 is scaled: 42 x 1.5 =
        // 63.
        QCOMPARE(rig.line(0).mainBlock.font.pixelSize(), 63);
        QCOMPARE(rig.line(3).ySpring.position(), y3);
        // Only the target moves to the new layout. The position is unchanged, so the line glides
        // there from where it was instead of jumping.
        QCOMPARE(rig.line(3).ySpring.target(), rig.line(3).layoutY + rig.d()->baseOffset);
    }

    // A long gap opens room under its line and pulses three dots there, which
    // fade out once the next line starts.
    void interludeDots()
    {
        Rig rig;
        rig.view->setTextStyle(kRed, kBlue, kBlue, 40);
        // The pause from 2000 to 12000 is 10000 ms, past the 7000 needed for an interlude, and the
        // last two lines follow each other without one.
        rig.view->setLyrics({makeLine(0, 2000, "Before the gap"), makeLine(12000, 14000, "After the gap"),
                             makeLine(14000, 16000, "Last")});
        rig.view->setPosition(1000, true);
        QVERIFY(rig.settle());
        // The distance between the two lines with no room opened, which is the reference for both
        // the open and the closed state.
        const double closed = rig.line(1).ySpring.position() - rig.line(0).ySpring.position();
        rig.view->setPosition(5000, true);
        QCOMPARE(rig.d()->interludeIndex, 0);
        QCOMPARE(rig.d()->lastActive, -1);
        QVERIFY(rig.settle());
        QCOMPARE(rig.d()->interludeMix, 1.0);
        // The room is 1.2 times the text size, 48 pixels at 40, and is added in full once
        // interludeMix reaches 1.
        const double slot = 1.2 * rig.d()->textPx();
        QCOMPARE(rig.line(1).ySpring.position() - rig.line(0).ySpring.position(), closed + slot);

        const double top = rig.line(0).ySpring.position() + rig.line(0).layoutHeight;
        const QRect gap(0, int(top), rig.view->width(), int(slot));
        // Only the strip between the two lines is searched. Red without blue means that the dots
        // use the active colour and that no text reaches into the strip.
        const Ink dots = inkIn(rig.shot(), gap);
        QVERIFY(dots.red > 20);
        QCOMPARE(dots.blue, 0);

        // The next line starts: the room closes and the dots fade out.
        rig.view->setPosition(12000, true);
        QCOMPARE(rig.d()->interludeIndex, -1);
        // The interlude is over for the layout, while shownInterlude still names it so that the
        // dots have a place to fade out in. It becomes -1 only when the mix has reached 0.
        QCOMPARE(rig.d()->shownInterlude, 0);
        QVERIFY(rig.settle());
        QCOMPARE(rig.d()->interludeMix, 0.0);
        QCOMPARE(rig.d()->shownInterlude, -1);
        QCOMPARE(rig.line(1).ySpring.position() - rig.line(0).ySpring.position(), closed);
    }
};

// Provides main() with a QApplication, which widgets need. The include after it brings in the code
// moc generates, as the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestAmllLyricsView)
#include "tst_amlllyricsview.moc"
