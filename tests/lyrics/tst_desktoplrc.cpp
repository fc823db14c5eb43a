#include "i18n/I18n.h"
#include "lyrics/DesktopLrc.h"
#include "lyrics/DesktopLrcGeometry.h"
#include "lyrics/LyricsParser.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <functional>

// Runs offscreen on two screens side by side (main() below): a 1920 x 1050
// primary and a 1280 x 720 one to its right. Under another platform (X11 via
// Xvfb) it runs on whatever screens there are and skips the two-screen cases.

using Entry = DesktopLrc::LyricEntry;
using Entries = QList<DesktopLrc::LyricEntry>;
Q_DECLARE_METATYPE(Entries)

namespace {

QString i18nText(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

QRect primaryArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Hit squares of a panel w wide: previous, play/pause, next, lock, close.
QPoint buttonCentre(int w, int index)
{
    return {w - 141 + 28 * index + 12, 18};
}

void sendMouse(DesktopLrc& w, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent ev(type, QPointF(global - w.geometry().topLeft()), QPointF(global), button, buttons, modifiers);
    QApplication::sendEvent(&w, &ev);
}

// A drag in global coordinates: press at `from`, one move per step, release at the end.
void dragGlobal(DesktopLrc& w, const QPoint& from, const QList<QPoint>& steps, Qt::KeyboardModifiers mods = {})
{
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint& p : steps)
        sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, mods);
    sendMouse(w, QEvent::MouseButtonRelease, steps.isEmpty() ? from : steps.last(), Qt::LeftButton, Qt::NoButton);
}

void wheel(DesktopLrc& w, int angleY, int pixelY)
{
    const QPointF local(100, 40);
    QWheelEvent ev(local, w.mapToGlobal(local), QPoint(0, pixelY), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &ev);
}

// Shown, with the pointer over the panel and the hover look fully in. (Sent
// directly, so no pointer state that QTest kept from earlier tests interferes.)
void hoverIn(DesktopLrc& w, const QPoint& local)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(w.mapToGlobal(local)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QTRY_COMPARE(w.hoverProgress(), 1.0);
}

int lightness(const QImage& img, const QPoint& p)
{
    return img.pixelColor(p).lightness();
}

bool isGold(const QColor& c)
{
    return c.red() > 150 && c.red() > c.blue() + 60 && c.green() > c.blue() + 30;
}

// The pixels of the line area (no progress bar, pointer away) that show text,
// gold or white, against the dark panel, as y * 65536 + x.
QSet<int> textPixels(DesktopLrc& w)
{
    const QImage shot = w.grab().toImage();
    QSet<int> pixels;
    for (int y = 4; y < shot.height() - 6; ++y) {
        for (int x = 20; x < shot.width() - 20; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) > 80)
                pixels.insert(y * 65536 + x);
        }
    }
    return pixels;
}

// Whether every pixel of `shown` belongs to `pair` moved up or down by at
// most 10 px: what one pair shows, at any strength, on its way in or out.
bool showsOnlyPartOf(const QSet<int>& shown, const QSet<int>& pair)
{
    for (int dy = -10; dy <= 10; ++dy) {
        const bool inside = std::all_of(shown.cbegin(), shown.cend(),
                                        [&](int pixel) { return pair.contains(pixel - dy * 65536); });
        if (inside)
            return true;
    }
    return false;
}

// The texts of a context menu's entries (separators as "-") and their enabled states.
struct MenuSeen
{
    QStringList texts;
    QList<bool> enabled;
    QList<bool> checked;
};

MenuSeen openMenuAndRead(DesktopLrc& w, const std::function<void(QMenu*)>& act = {})
{
    MenuSeen seen;
    QTimer::singleShot(0, &w, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            seen.texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            seen.enabled << a->isEnabled();
            seen.checked << a->isChecked();
        }
        if (act)
            act(menu);
        else
            menu->close();
    });
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(60, 40), w.mapToGlobal(QPoint(60, 40)));
    QApplication::sendEvent(&w, &ev);
    return seen;
}

// The offscreen platform cannot raise windows or grab the keyboard and says so
// on every keep-on-top tick; those lines are dropped, everything else goes on
// to the test log.
QtMessageHandler g_testLogHandler = nullptr;
int g_raiseAttempts = 0; // what the platform was asked to raise, as it says

void quietPlatformHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) {
        if (message.contains(QLatin1String("raise")))
            ++g_raiseAttempts;
        return;
    }
    g_testLogHandler(type, context, message);
}

} // namespace

class TestDesktopLrc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        g_testLogHandler = qInstallMessageHandler(quietPlatformHandler);
    }

    void init()
    {
        QSettings().clear();
        I18n::instance()->setLanguage(I18n::EnUS);
    }

    // ---- reading the desktop lyric text ----

    void reader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Entries>("expected");
        QTest::newRow("one fraction digit") << "[0:01.5]a" << Entries{{1500, "a", {}}};
        QTest::newRow("two fraction digits") << "[0:01.05]a" << Entries{{1050, "a", {}}};
        QTest::newRow("five fraction digits") << "[0:01.12345]a" << Entries{{1123, "a", {}}};
        QTest::newRow("no fraction") << "[1:02]a" << Entries{{62000, "a", {}}};
        QTest::newRow("seconds past 59") << "[0:75]a" << Entries{{75000, "a", {}}};
        QTest::newRow("40000 minutes, no wrap") << "[40000:00.00]x" << Entries{{2'400'000'000LL, "x", {}}};
        QTest::newRow("minutes beyond 64 bits count as 0")
            << "[99999999999999999999:01]x" << Entries{{1000, "x", {}}};
        QTest::newRow("two tags, one text") << "[00:05.00][00:10.00]chorus"
                                            << Entries{{5000, "chorus", {}}, {10000, "chorus", {}}};
        QTest::newRow("the last text of a start wins") << "[00:05.00]first\n[00:05.00]second"
                                                       << Entries{{5000, "second", {}}};
        QTest::newRow("translation after its line") << "[00:05.00]hello\n[00:05.00]=bonjour"
                                                    << Entries{{5000, "hello", "bonjour"}};
        QTest::newRow("translation before its line is dropped") << "[00:05.00]=bonjour\n[00:05.00]hello"
                                                                << Entries{{5000, "hello", {}}};
        QTest::newRow("a later text keeps the translation")
            << "[00:05.00]a\n[00:05.00]=b\n[00:05.00]c" << Entries{{5000, "c", "b"}};
        QTest::newRow("nothing to show") << "[ti:Title]\n[ar:Artist]\n[00:01.00]\n[00:02.00]=\n[00:03.00] = \nplain"
                                         << Entries{};
        QTest::newRow("tags anywhere, trimmed, CRLF")
            << "  a [00:02.00] b \r\n\r\n[00:01.00]=ignored\r\n" << Entries{{2000, "a  b", {}}};
        QTest::newRow("sorted by start") << "[00:09.00]nine\n[00:05.00]five\n[00:09.00]=neun"
                                         << Entries{{5000, "five", {}}, {9000, "nine", "neun"}};
        QTest::newRow("six fraction digits are no tag") << "[0:01.123456]a" << Entries{};
    }
    void reader()
    {
        QFETCH(QString, text);
        QFETCH(Entries, expected);
        const Entries got = DesktopLrc::parseLyricText(text);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).timeMs, expected.at(i).timeMs);
            QCOMPARE(got.at(i).text, expected.at(i).text);
            QCOMPARE(got.at(i).translation, expected.at(i).translation);
        }
    }

    void readerCapsTheNumberOfEntries()
    {
        QString text;
        for (int i = 0; i < DesktopLrc::kMaxEntries + 50; ++i)
            text += QStringLiteral("[%1:00]l\n").arg(i);
        text += QStringLiteral("[0:00]replaced\n");
        const Entries got = DesktopLrc::parseLyricText(text);
        QCOMPARE(got.size(), DesktopLrc::kMaxEntries);
        QCOMPARE(got.first().text, QStringLiteral("replaced"));
    }

    // The window reads what the now-playing page writes.
    void writerRoundTrip()
    {
        QList<LyricLine> lines(4);
        lines[0].startMs = 1234;
        lines[0].text = QStringLiteral("one");
        lines[0].translation = QStringLiteral("  uno ");
        lines[1].startMs = 5000;
        lines[1].text = QStringLiteral("two");
        lines[2].startMs = 5009; // the same 10 ms step as the line before
        lines[2].text = QStringLiteral("three");
        lines[2].translation = QStringLiteral("tres");
        lines[3].startMs = 40000LL * 60000 + 3456;
        lines[3].text = QStringLiteral("late");
        const Entries got = DesktopLrc::parseLyricText(LyricsParser::toDesktopLyricText(lines));
        const Entries expected{{1230, "one", "uno"}, {5000, "three", "tres"}, {40000LL * 60000 + 3450, "late", {}}};
        QVERIFY2(got == expected, qPrintable(LyricsParser::toDesktopLyricText(lines)));
    }

    // ---- the line shown ----

    void lineChoice_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("subLine");
        // The track has lyrics: before its first line it is named, without "no lyrics".
        QTest::newRow("at the start") << qint64(0) << "Song — Singer" << QString();
        QTest::newRow("before the first") << qint64(4999) << "Song — Singer" << QString();
        QTest::newRow("first starts") << qint64(5000) << "first" << "erste";
        QTest::newRow("first ends") << qint64(8999) << "first" << "erste";
        QTest::newRow("second starts") << qint64(9000) << "second" << QString();
        QTest::newRow("long after") << qint64(600000) << "second" << QString();
    }
    void lineChoice()
    {
        QFETCH(qint64, position);
        QFETCH(QString, line);
        QFETCH(QString, subLine);
        DesktopLrc w;
        w.setCurrentSong(QStringLiteral("Song"), QStringLiteral("Singer"));
        w.loadLrcText(QStringLiteral("[00:05.00]first\n[00:05.00]=erste\n[00:09.00]second\n"));
        w.updatePosition(position);
        QCOMPARE(w.currentLine(), line);
        QCOMPARE(w.currentSubLine(), subLine);
    }

    void noticeLines()
    {
        DesktopLrc w;
        QCOMPARE(w.currentLine(), i18nText("noLyrics"));
        QCOMPARE(w.currentSubLine(), QString());
        w.setCurrentSong(QStringLiteral("T"), QString());
        QCOMPARE(w.currentLine(), QStringLiteral("T — %1").arg(i18nText("unknown")));
        QCOMPARE(w.currentSubLine(), i18nText("noLyrics"));
        w.setCurrentSong(QString(), QStringLiteral("A"));
        QCOMPARE(w.currentLine(), QStringLiteral("%1 — A").arg(i18nText("unknown")));
        w.loadLrcText(QStringLiteral("[00:01.00]x"));
        w.updatePosition(2000);
        QCOMPARE(w.currentLine(), QStringLiteral("x"));
        w.loadLrcText(QStringLiteral("  \n "));
        QCOMPARE(w.currentLine(), QStringLiteral("%1 — A").arg(i18nText("unknown")));
        QVERIFY(w.entries().isEmpty());
    }

    // A track without lyrics: its "title — artist", wrapped, and the notice
    // under it are drawn whole inside their boxes (no glyph cut at a box's
    // edge), at the default size and at the largest font.
    void noticeOfALongTitleIsNotCut_data()
    {
        QTest::addColumn<int>("fontSteps");
        QTest::newRow("default font") << 0;
        QTest::newRow("larger font") << 4;
    }
    void noticeOfALongTitleIsNotCut()
    {
        QFETCH(int, fontSteps);
        DesktopLrc w;
        w.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < fontSteps; ++i)
            w.adjustFontSize(1, w.mapToGlobal(QPoint(10, 10)));
        w.setCurrentSong(QStringLiteral("Élan Vital Énorme Éclat du Soir"), QStringLiteral("Émilie Étoile Orchestra"));
        QCOMPARE(w.currentSubLine(), i18nText("noLyrics"));
        QTRY_VERIFY(!w.findChild<QVariantAnimation*>(QStringLiteral("desktopLrcLineChange"))
                         || w.findChild<QVariantAnimation*>(QStringLiteral("desktopLrcLineChange"))->state()
                             != QAbstractAnimation::Running);
        // The boxes as the window lays them out: the line area without a
        // progress bar, its upper 54 % for the line, the rest for the notice.
        const QImage shot = w.grab().toImage();
        const int top = 6;
        const int bottom = w.height() - 7;
        const int split = top + (bottom - top + 1) * 54 / 100;
        const auto rowShowsText = [&shot, &w](int y) {
            for (int x = 20; x < w.width() - 20; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) > 110)
                    return true;
            }
            return false;
        };
        int goldRows = 0;
        for (int y = top; y < split - 2; ++y)
            goldRows += rowShowsText(y) ? 1 : 0;
        QVERIFY(goldRows > 0);
        for (const int edge : {top, split - 3, split, bottom})
            QVERIFY2(!rowShowsText(edge), qPrintable(QStringLiteral("text at the edge row %1").arg(edge)));
    }

    // A new song shows its notice at once and no progress bar until a positive duration.
    void newSongNoticeAndProgressBar()
    {
        DesktopLrc w;
        w.showWindow();
        w.loadLrcText(QStringLiteral("[00:01.00]old line"));
        w.setDuration(10000);
        w.updatePosition(5000);
        const int h = w.height();
        QVERIFY(isGold(w.grab().toImage().pixelColor(20, h - 8)));

        w.setCurrentSong(QStringLiteral("New"), QStringLiteral("Band"));
        QCOMPARE(w.currentLine(), QStringLiteral("New — Band"));
        QCOMPARE(w.currentSubLine(), i18nText("noLyrics"));
        w.updatePosition(5000);
        QVERIFY(!isGold(w.grab().toImage().pixelColor(20, h - 8)));
        w.setDuration(0);
        QVERIFY(!isGold(w.grab().toImage().pixelColor(20, h - 8)));
        w.setDuration(10000);
        QVERIFY(isGold(w.grab().toImage().pixelColor(20, h - 8)));
    }

    // Above other windows, but never above the program's own dialogs: while
    // one shows the window gives up its place on top, and takes it back when
    // the dialog closes.
    void yieldsToTheProgramsDialogs()
    {
        DesktopLrc w;
        w.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.staysOnTop());
        QDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(!w.staysOnTop());
        QVERIFY(w.isVisible());
        dialog.close();
        QTRY_VERIFY(w.staysOnTop());
    }

    // A line or a title longer than any panel shows is cut before it is
    // shown; the pair is drawn again when the font changes.
    void longLinesAreCut()
    {
        const int cap = LyricsParser::kMaxLineChars;
        const QString longText = QString(200000, u'x');
        DesktopLrc w;
        w.setCurrentSong(longText, QStringLiteral("Band"));
        QCOMPARE(w.currentLine(), QString(cap, u'x'));
        w.loadLrcText(QStringLiteral("[00:01.00]%1\n[00:01.00]=%1\n").arg(longText));
        QCOMPARE(w.entries().size(), 1);
        QCOMPARE(w.entries().first().text.size(), cap);
        QCOMPARE(w.entries().first().translation.size(), cap);
        w.updatePosition(1000);
        QCOMPARE(w.currentLine().size(), cap);
        QCOMPARE(w.currentSubLine().size(), cap);

        w.loadLrcText(QStringLiteral("[00:01.00]short gold line"));
        w.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto goldRows = [&w] {
            const QImage shot = w.grab().toImage();
            int rows = 0;
            for (int y = 0; y < shot.height() - 12; ++y) {
                for (int x = 20; x < shot.width() - 20; ++x) {
                    if (isGold(shot.pixelColor(x, y))) {
                        ++rows;
                        break;
                    }
                }
            }
            return rows;
        };
        const int before = goldRows();
        QVERIFY(before > 0);
        w.adjustFontSize(8, w.mapToGlobal(QPoint(40, 40)));
        QVERIFY2(goldRows() > before, qPrintable(QString::number(before)));
    }

    void lineChangeAnimatesOnlyWhileShown()
    {
        DesktopLrc w;
        w.loadLrcText(QStringLiteral("[00:01.00]a\n[00:02.00]b"));
        w.updatePosition(1000);
        QCOMPARE(w.lineTransition(), 1.0);
        w.showWindow();
        w.updatePosition(2500);
        QCOMPARE(w.currentLine(), QStringLiteral("b"));
        QVERIFY(w.lineTransition() < 0.5);
        QTRY_COMPARE(w.lineTransition(), 1.0);
        w.hideWindow();
        w.updatePosition(1500);
        QCOMPARE(w.currentLine(), QStringLiteral("a"));
        QCOMPARE(w.lineTransition(), 1.0);
    }

    // A line change, seen at every step, shows part of the pair that leaves
    // or of the pair that comes, never both on top of each other, and a new
    // track whose first line starts at once never flashes its notice.
    void aLineChangeShowsOnePairAtATime_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<qint64>("beforeAt");
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qint64>("afterAt");
        QTest::newRow("next line") << QStringLiteral("[00:01.00]Wide first line\n[00:02.00]then")
                                   << qint64(1000) << QString() << QString() << qint64(2000);
        QTest::newRow("a line with its translation follows")
            << QStringLiteral("[00:01.00]Wide first line\n[00:02.00]then\n[00:02.00]=and after")
            << qint64(1000) << QString() << QString() << qint64(2000);
        QTest::newRow("the notice gives way to the first line")
            << QStringLiteral("[00:03.00]Wide first line") << qint64(0) << QString() << QString() << qint64(3000);
        QTest::newRow("a new track starting on its first line")
            << QStringLiteral("[00:01.00]Wide first line") << qint64(1000) << QStringLiteral("Next track")
            << QStringLiteral("[00:00.00]its own line") << qint64(0);
    }

    void aLineChangeShowsOnePairAtATime()
    {
        QFETCH(QString, before);
        QFETCH(qint64, beforeAt);
        QFETCH(QString, newTitle);
        QFETCH(QString, after);
        QFETCH(qint64, afterAt);
        DesktopLrc w;
        w.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setCurrentSong(QStringLiteral("Title"), QStringLiteral("Band"));
        w.loadLrcText(before);
        w.updatePosition(beforeAt);
        QTRY_COMPARE(w.lineTransition(), 1.0);
        const QSet<int> leaving = textPixels(w);
        const QString leavingLine = w.currentLine();

        if (!newTitle.isEmpty())
            w.setCurrentSong(newTitle, QStringLiteral("Band"));
        if (!after.isEmpty())
            w.loadLrcText(after);
        w.updatePosition(afterAt);
        QVERIFY(w.currentLine() != leavingLine);
        auto* change = w.findChild<QVariantAnimation*>(QStringLiteral("desktopLrcLineChange"));
        QVERIFY(change);
        QCOMPARE(change->state(), QAbstractAnimation::Running);
        change->pause();
        QList<QSet<int>> frames{textPixels(w)};
        for (int ms = 0; ms <= change->duration(); ms += 10) {
            change->setCurrentTime(ms);
            frames << textPixels(w);
        }
        QCOMPARE(change->state(), QAbstractAnimation::Stopped);
        const QSet<int> coming = textPixels(w);
        QVERIFY(!leaving.isEmpty() && !coming.isEmpty() && leaving != coming);
        for (qsizetype i = 0; i < frames.size(); ++i)
            QVERIFY2(showsOnlyPartOf(frames[i], leaving) || showsOnlyPartOf(frames[i], coming),
                     qPrintable(QStringLiteral("frame %1 of %2").arg(i).arg(frames.size())));
    }

    // ---- window and geometry ----

    void firstRunAndSavedGeometry()
    {
        {
            DesktopLrc w;
            QCOMPARE(w.windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
                     Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            QCOMPARE(w.windowTitle(), QStringLiteral("VezoRivev — %1").arg(i18nText("desktopLyrics")));
            QCOMPARE(w.size(), QSize(380, 80));
            const QPoint expected = DesktopLrcGeometry::defaultPosition(QSize(380, 80), primaryArea());
            QCOMPARE(w.panelTopLeft(), expected);
            QCOMPARE(w.pos(), expected);
            QCOMPARE(QSettings().value("desktopLyricsGeomVersion").toInt(), 7);
            QVERIFY(!QSettings().contains("desktopLyricsX"));
        }
        // A saved place that lies off the primary screen comes back inside it on show.
        QSettings().setValue("desktopLyricsX", primaryArea().right() + 500);
        QSettings().setValue("desktopLyricsY", 40);
        DesktopLrc w;
        w.showWindow();
        QCOMPARE(w.pos(), QPoint(primaryArea().right() + 1 - 380, primaryArea().top() + 40));
    }

    // Always on top, the first place keeps clear of the main window's player
    // bar; a place the user chose stays where it is.
    void firstPlaceKeepsClearOfThePlayerBar()
    {
        const QRect area = primaryArea();
        const QPoint home = DesktopLrcGeometry::defaultPosition(QSize(380, 80), area);
        const QRect bar(area.left(), home.y() - 20, area.width(), 90);
        {
            DesktopLrc w;
            w.setKeepClearOf([bar] { return bar; });
            w.showWindow();
            QVERIFY(!w.geometry().intersects(bar));
            QVERIFY(area.contains(w.geometry()));
            QCOMPARE(w.pos().x(), home.x());
        }
        QSettings().setValue("desktopLyricsX", home.x());
        QSettings().setValue("desktopLyricsY", home.y());
        DesktopLrc w;
        w.setKeepClearOf([bar] { return bar; });
        w.showWindow();
        w.placeClear();
        QCOMPARE(w.pos(), home);
    }

    // A language switch while the window shows: the title follows at once,
    // the notice line on the next refresh.
    void aLanguageSwitchRetitlesTheWindow()
    {
        auto restore = qScopeGuard([language = I18n::instance()->language()] { I18n::instance()->setLanguage(language); });
        I18n::instance()->setLanguage(I18n::ZhCN);
        DesktopLrc w;
        w.showWindow();
        const QString before = w.windowTitle();
        I18n::instance()->setLanguage(I18n::EnUS);
        w.retranslate();
        QCOMPARE(w.windowTitle(), QStringLiteral("VezoRivev — %1").arg(i18nText("desktopLyrics")));
        QVERIFY(w.windowTitle() != before);
        QTRY_COMPARE(w.currentLine(), i18nText("noLyrics"));
    }

    void minimisedOrMaximisedIsNormalAgain_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("maximised") << Qt::WindowMaximized;
    }
    void minimisedOrMaximisedIsNormalAgain()
    {
        QFETCH(Qt::WindowState, state);
        DesktopLrc w;
        w.showWindow();
        w.setWindowState(state);
        QCoreApplication::processEvents();
        // Under X11 the window system reports the minimised state back once more,
        // which is answered on a later turn.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QTRY_COMPARE(w.windowState(), Qt::WindowNoState);
        QCOMPARE(w.windowState(), Qt::WindowNoState);
        QVERIFY(w.isVisible());
    }

    void resizeFromTheCornerIsSaved()
    {
        DesktopLrc w;
        w.showWindow();
        const QPoint grip = w.pos() + QPoint(375, 75);
        dragGlobal(w, grip, {grip + QPoint(40, 10), grip + QPoint(100, 20)});
        QCOMPARE(w.size(), QSize(480, 100));
        QCOMPARE(QSettings().value("desktopLyricsW").toInt(), 480);
        QCOMPARE(QSettings().value("desktopLyricsH").toInt(), 100);
        // Shrinking stops at the least panel.
        dragGlobal(w, w.pos() + QPoint(475, 95), {w.pos() + QPoint(0, 0)});
        QCOMPARE(w.size(), QSize(260, 64));
    }

    // ---- pointer ----

    void dragSnapsAndStaysInsideItsScreen()
    {
        DesktopLrc w;
        w.showWindow();
        const QRect area = primaryArea();
        const QPoint start = w.pos() + QPoint(60, 40);
        // Within 18 px of the left edge snaps onto it.
        const int toLeft = area.left() + 10 - w.pos().x();
        dragGlobal(w, start, {start + QPoint(toLeft / 2, 0), start + QPoint(toLeft, 0)});
        QCOMPARE(w.pos().x(), area.left());
        QCOMPARE(QSettings().value("desktopLyricsX").toInt(), area.left());

        // Far past the bottom right: held inside the area, never on the next screen.
        const QPoint from = w.pos() + QPoint(60, 40);
        dragGlobal(w, from, {from + QPoint(3000, 0), from + QPoint(6000, 3000)});
        QCOMPARE(w.pos(), QPoint(area.right() + 1 - 380, area.bottom() + 1 - 80));
        QVERIFY(area.contains(w.geometry()));

        // With Alt the window follows the pointer without snapping.
        const QPoint alt = w.pos() + QPoint(60, 40);
        dragGlobal(w, alt, {alt - QPoint(10, 10)}, Qt::AltModifier);
        QCOMPARE(w.pos(), QPoint(area.right() + 1 - 380 - 10, area.bottom() + 1 - 80 - 10));
    }

    void screenUnpluggedDuringADragEndsIt()
    {
        if (QGuiApplication::screens().size() < 2)
            QSKIP("needs a second screen");
        QScreen* second = QGuiApplication::screens().at(1);
        const QRect area = second->availableGeometry();
        QSettings().setValue("desktopLyricsX", area.left() + 100);
        QSettings().setValue("desktopLyricsY", area.top() + 100);
        DesktopLrc w;
        w.showWindow();
        // The saved place is brought onto the primary screen; move it onto the second.
        w.setWindowScreenTopLeft(area.topLeft() + QPoint(100, 100), second);
        const QPoint start = w.pos() + QPoint(60, 40);
        sendMouse(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        sendMouse(w, QEvent::MouseMove, start + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(w.isDragging());
        const QPoint before = w.panelTopLeft();
        delete second; // what the platform does when the screen goes away
        QVERIFY(!w.isDragging());
        sendMouse(w, QEvent::MouseMove, start + QPoint(80, 20), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(w.panelTopLeft(), before);
        sendMouse(w, QEvent::MouseButtonRelease, start + QPoint(80, 20), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!w.isDragging());
    }

    void buttonsPressAndRelease()
    {
        DesktopLrc w;
        w.showWindow();
        w.setPlaybackAvailable(true);
        QSignalSpy previous(&w, &DesktopLrc::previousRequested);
        QSignalSpy playPause(&w, &DesktopLrc::playPauseRequested);
        QSignalSpy next(&w, &DesktopLrc::nextRequested);
        QSignalSpy close(&w, &DesktopLrc::closeRequested);
        const int wd = w.width();

        // Press on previous, move off, release elsewhere: nothing.
        QTest::mousePress(&w, Qt::LeftButton, {}, buttonCentre(wd, 0));
        QTest::mouseMove(&w, QPoint(60, 40));
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(previous.size(), 0);
        QCOMPARE(w.pos(), DesktopLrcGeometry::defaultPosition(w.size(), primaryArea()));

        QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(wd, 0));
        QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(wd, 1));
        QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(wd, 2));
        QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(wd, 4));
        QCOMPARE(previous.size(), 1);
        QCOMPARE(playPause.size(), 1);
        QCOMPARE(next.size(), 1);
        QCOMPARE(close.size(), 1);

        // A double-click outside the buttons toggles playback; on a button it does not.
        QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(playPause.size(), 2);
        QTest::mouseDClick(&w, Qt::LeftButton, {}, buttonCentre(wd, 3));
        QCOMPARE(playPause.size(), 2);
    }

    // Without playback the transport buttons do nothing, are drawn dim and get no hover disc.
    void transportButtonsInertWhileUnavailable()
    {
        DesktopLrc w;
        w.showWindow();
        const int wd = w.width();
        const QPoint previousIcon(wd - 141 + 7 + 8, 18); // inside the filled triangle
        const QPoint discOnly(wd - 141 + 4, 18);        // inside the disc, off the icon
        const QPoint lockIcon(wd - 141 + 3 * 28 + 12 - 5, 18 + 3); // on the lock body's left stroke

        hoverIn(w, buttonCentre(wd, 0));
        QCOMPARE(w.hoveredAction(), DesktopLrc::HoverPrevious);
        const QImage unavailable = w.grab().toImage();
        w.setPlaybackAvailable(true);
        const QImage available = w.grab().toImage();

        QVERIFY2(lightness(unavailable, previousIcon) + 40 < lightness(available, previousIcon), "icon not dim");
        QVERIFY2(lightness(unavailable, discOnly) < lightness(available, discOnly), "disc drawn while unavailable");
        QCOMPARE(unavailable.pixelColor(lockIcon), available.pixelColor(lockIcon));

        w.setPlaybackAvailable(false);
        QSignalSpy previous(&w, &DesktopLrc::previousRequested);
        QSignalSpy playPause(&w, &DesktopLrc::playPauseRequested);
        QSignalSpy next(&w, &DesktopLrc::nextRequested);
        QSignalSpy close(&w, &DesktopLrc::closeRequested);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(wd, i));
        QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(previous.size() + playPause.size() + next.size(), 0);
        QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(wd, 4));
        QCOMPARE(close.size(), 1);

        // Pointer away: neither pill nor buttons.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
        QTRY_COMPARE(w.hoverProgress(), 0.0);
        const QImage away = w.grab().toImage();
        QVERIFY(lightness(away, previousIcon) + 40 < lightness(available, previousIcon));
    }

    void lockedWindowStillSeeks()
    {
        QSettings().setValue("desktopLyricsLocked", true);
        DesktopLrc w;
        w.showWindow();
        QVERIFY(w.isPositionLocked());
        w.setDuration(3000);
        const QPoint pos = w.pos();
        const QPoint inside = pos + QPoint(60, 40);
        dragGlobal(w, inside, {inside + QPoint(200, -200)});
        QCOMPARE(w.pos(), pos);
        const QPoint grip = pos + QPoint(375, 75);
        dragGlobal(w, grip, {grip + QPoint(100, 30)});
        QCOMPARE(w.size(), QSize(380, 80));

        QSignalSpy seek(&w, &DesktopLrc::seekRequested);
        QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(16, 72));
        QCOMPARE(seek.size(), 1);
        QCOMPARE(seek.at(0).at(0).toLongLong(), 0);

        // The lock button unlocks; then the window moves again.
        QTest::mouseClick(&w, Qt::LeftButton, {}, buttonCentre(w.width(), 3));
        QVERIFY(!w.isPositionLocked());
        QCOMPARE(QSettings().value("desktopLyricsLocked").toBool(), false);
        dragGlobal(w, inside, {inside + QPoint(-100, -100)});
        QCOMPARE(w.pos(), pos - QPoint(100, 100));
    }

    void seekOnTheProgressBar_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("bar start") << 16 << qint64(0);
        QTest::newRow("middle") << 200 << qint64(1500);
    }
    void seekOnTheProgressBar()
    {
        QFETCH(int, x);
        QFETCH(qint64, expected);
        DesktopLrc w;
        w.showWindow();
        w.setPanelSize(QSize(400, 80));
        w.setDuration(3000);
        QSignalSpy seek(&w, &DesktopLrc::seekRequested);
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(x, 72));
        QCOMPARE(seek.size(), 0);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(x, 72));
        QCOMPARE(seek.size(), 1);
        QCOMPARE(seek.at(0).at(0).toLongLong(), expected);
    }

    void seekLabelAndPreview()
    {
        DesktopLrc w;
        w.showWindow();
        w.setDuration(225000);
        w.loadLrcText(QStringLiteral("[00:01.00]start\n[01:00.00]minute\n[01:00.00]=Minute\n[02:00.00]later"));
        w.updatePosition(1000);
        QCOMPARE(w.currentLine(), QStringLiteral("start"));
        const int wd = w.width();
        // 65 s of 225 s on a bar from x = 16 over w - 32 pixels.
        const int x = 16 + int(65.0 / 225.0 * (wd - 32) + 0.5);
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(20, 72));
        QTest::mouseMove(&w, QPoint(x, 60));
        QCOMPARE(w.seekLabelText(), QStringLiteral("1:05 / 3:45"));
        QCOMPARE(w.paintedLine(), QStringLiteral("minute"));
        QCOMPARE(w.paintedSubLine(), QStringLiteral("Minute"));
        const QImage shot = w.grab().toImage();
        const QColor labelBox = shot.pixelColor((wd - 1) / 2, 9);
        QVERIFY2(labelBox.lightness() < 40 && labelBox.alpha() > 200, "no seek label box");

        QSignalSpy seek(&w, &DesktopLrc::seekRequested);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(x, 60));
        QCOMPARE(seek.size(), 1);
        const qint64 target = seek.at(0).at(0).toLongLong();
        QVERIFY(target >= 65000 && target < 66000);
        QCOMPARE(w.seekLabelText(), QString());
        QCOMPARE(w.currentLine(), QStringLiteral("minute"));
        // The real position takes over again.
        w.updatePosition(130000);
        QCOMPARE(w.paintedLine(), QStringLiteral("later"));
    }

    // ---- wheel and font ----

    void wheelChangesTheFontSize()
    {
        DesktopLrc w;
        w.showWindow();
        QCOMPARE(w.fontPointSize(), 12);
        wheel(w, 240, 0);
        QCOMPARE(w.fontPointSize(), 14);
        QCOMPARE(QSettings().value("desktopLyricsFontSize").toInt(), 14);
        wheel(w, 30, 0); // small angle, no pixels: nothing
        QCOMPARE(w.fontPointSize(), 14);
        wheel(w, 0, 10);
        wheel(w, 0, 10);
        QCOMPARE(w.fontPointSize(), 14);
        wheel(w, 0, 10);
        QCOMPARE(w.fontPointSize(), 15);
        // 2 px kept: 26 more make the next step.
        wheel(w, 0, 25);
        QCOMPARE(w.fontPointSize(), 15);
        wheel(w, 0, 1);
        QCOMPARE(w.fontPointSize(), 16);
        wheel(w, 120 * 40, 0);
        QCOMPARE(w.fontPointSize(), 30);
        wheel(w, -120 * 40, 0);
        QCOMPARE(w.fontPointSize(), 9);
    }

    void largeFontRaisesThePanel()
    {
        DesktopLrc w;
        w.showWindow();
        w.setPanelSize(QSize(260, 80));
        QCOMPARE(w.size(), QSize(260, 80));
        wheel(w, 120 * 8, 0);
        QCOMPARE(w.fontPointSize(), 20);
        QCOMPARE(w.size(), QSize(300, 84));
        QCOMPARE(QSettings().value("desktopLyricsH").toInt(), 84);

        // A stored font size outside 9..30 is brought into range.
        QSettings().setValue("desktopLyricsFontSize", 99);
        DesktopLrc big;
        QCOMPARE(big.fontPointSize(), 30);
    }

    // ---- context menu ----

    // While its menu is open the window does not raise itself over it on its
    // keep-on-top ticks (the menu's last entry, close, would be covered); once
    // the menu closes, the ticks raise it again.
    void openMenuStaysAboveTheWindow()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
            QSKIP("counts the raise requests the offscreen platform reports");
        DesktopLrc w;
        w.showWindow();
        // The keep-on-top timer: the one that runs every 350 ms while shown.
        QTimer* keepOnTop = nullptr;
        for (QTimer* timer : w.findChildren<QTimer*>())
            if (timer->isActive() && timer->interval() == 350)
                keepOnTop = timer;
        QVERIFY(keepOnTop);
        QSignalSpy ticks(keepOnTop, &QTimer::timeout);
        g_raiseAttempts = 0;
        QVERIFY(ticks.wait(2000));
        QVERIFY(g_raiseAttempts > 0); // the ticks raise it while no menu is open

        bool menuShown = false;
        int ticksWhileOpen = 0;
        int raisedWhileOpen = -1;
        openMenuAndRead(w, [&](QMenu* menu) {
            menuShown = menu->isVisible();
            g_raiseAttempts = 0;
            QSignalSpy openTicks(keepOnTop, &QTimer::timeout);
            while (openTicks.size() < 3 && openTicks.wait(2000)) {
            }
            ticksWhileOpen = int(openTicks.size());
            raisedWhileOpen = g_raiseAttempts;
            menu->close();
        });
        QVERIFY(menuShown);
        QCOMPARE(ticksWhileOpen, 3);
        QCOMPARE(raisedWhileOpen, 0);

        g_raiseAttempts = 0;
        QVERIFY(ticks.wait(2000));
        QVERIFY(g_raiseAttempts > 0);
    }

    void contextMenuEntries()
    {
        DesktopLrc w;
        w.showWindow();
        const QStringList texts{i18nText("play"),
                                i18nText("previous"),
                                i18nText("next"),
                                "-",
                                i18nText("desktopLyricsFontLarger"),
                                i18nText("desktopLyricsFontSmaller"),
                                i18nText("desktopLyricsLockPosition"),
                                i18nText("desktopLyricsResetLayout"),
                                "-",
                                i18nText("close")};
        MenuSeen seen = openMenuAndRead(w);
        QCOMPARE(seen.texts, texts);
        QCOMPARE(seen.enabled, (QList<bool>{false, false, false, true, true, true, true, true, true, true}));
        QCOMPARE(seen.checked.at(6), false);

        w.setPlaybackAvailable(true);
        w.setPlaybackState(true);
        w.togglePositionLocked();
        seen = openMenuAndRead(w);
        QCOMPARE(seen.texts.at(0), i18nText("pause"));
        QCOMPARE(seen.texts.at(6), i18nText("desktopLyricsUnlockPosition"));
        QCOMPARE(seen.checked.at(6), true);
        QCOMPARE(seen.enabled, (QList<bool>(10, true)));

        // Entries act: larger font, and close.
        openMenuAndRead(w, [](QMenu* m) { m->actions().at(4)->trigger(); m->close(); });
        QCOMPARE(w.fontPointSize(), 13);
        QSignalSpy close(&w, &DesktopLrc::closeRequested);
        openMenuAndRead(w, [](QMenu* m) { m->actions().at(9)->trigger(); m->close(); });
        QCOMPARE(close.size(), 1);

        // Reset puts the default size at the default place, even while locked.
        w.setPanelSize(QSize(600, 150));
        w.setWindowScreenTopLeft(primaryArea().topLeft(), nullptr);
        openMenuAndRead(w, [](QMenu* m) { m->actions().at(7)->trigger(); m->close(); });
        QCOMPARE(w.size(), QSize(380, 80));
        QCOMPARE(w.pos(), DesktopLrcGeometry::defaultPosition(QSize(380, 80), primaryArea()));
    }
};

int main(int argc, char** argv)
{

    QTemporaryDir configDir;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") && configDir.isValid()) {
        const QString path = configDir.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [
                {"name": "main", "x": 0, "y": 0, "width": 1920, "height": 1050, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                {"name": "side", "x": 1920, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
        }
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    TestDesktopLrc test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktoplrc.moc"
