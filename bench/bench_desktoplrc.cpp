// Times the desktop lyrics window's work on the GUI thread: reading a
// 10,000-line desktop lyric text when a track starts (goal: at most 20 ms), and
// one playback position update with its repaint of a 600 x 120 panel, as the
// engine sends it several times a second (goal: at most 1 ms). Then hostile
// lyrics: the desktop text of 10,000 lines that share one 150,000-character
// text, written and read (goal: at most 40 ms, as each line still carries its
// first 500 characters; the text it makes: at most 16 MiB), and a position
// update with its repaint while the line shown is one untimed
// 2,000,000-character line (goal: at most 1 ms).
//
//   ./dev.sh bench                                      (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_desktoplrc [rounds]   (this one alone)

#include "lyrics/DesktopLrc.h"
#include "lyrics/LyricsParser.h"
#include "support/BenchFigures.h"
#include "support/LyricFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kLoadGoalMs = 20.0;
constexpr double kUpdateGoalMs = 1.0;
constexpr int kLines = 10000;
constexpr qint64 kLineMs = 1700;
constexpr double kHostileLoadGoalMs = 40.0;
constexpr double kHostileTextGoalMiB = 16.0;
constexpr int kSharedChars = 150000;
constexpr int kUntimedChars = 2000000;

// Every fourth line has a translation line after it.
QString desktopText()
{
    QList<LyricLine> lines(kLines);
    for (int i = 0; i < kLines; ++i) {
        lines[i].startMs = qint64(i) * kLineMs;
        lines[i].text = QStringLiteral("第%1行 the words of line number %1 go here").arg(i);
        if (i % 4 == 0)
            lines[i].translation = QStringLiteral("translation of line %1").arg(i);
    }
    return LyricsParser::toDesktopLyricText(lines);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;

    const QString text = desktopText();
    DesktopLrc window;
    window.setCurrentSong(QStringLiteral("A long song"), QStringLiteral("Someone"));

    std::printf("Desktop lyrics, %d lines (%d rounds each)\n", kLines, rounds);
    QList<double> loads;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        window.loadLrcText(text);
        loads << t.nsecsElapsed() / 1e6;
    }
    if (window.entries().size() != kLines) {
        std::fprintf(stderr, "loadLrcText gave %lld entries\n", qlonglong(window.entries().size()));
        return 2;
    }
    bool ok = BenchFigures::report("loadLrcText: 10,000-line desktop text", BenchFigures::of(loads), kLoadGoalMs);

    window.showWindow();
    window.setPanelSize(QSize(600, 120));
    // The repaint paints only once the window system has exposed the window.
    QElapsedTimer exposing;
    exposing.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 2;
    }
    window.setDuration(qint64(kLines) * kLineMs);
    if (window.size() != QSize(600, 120)) {
        std::fprintf(stderr, "the panel is %dx%d, not 600x120\n", window.width(), window.height());
        return 2;
    }
    // Positions spread over the track, half of them inside the line shown before.
    QList<double> updates;
    const int updateRounds = rounds * 20;
    for (int i = 0; i < updateRounds; ++i) {
        const qint64 position = (qint64(i) * 7919 % kLines) * kLineMs + (i % 2) * 250;
        QElapsedTimer t;
        t.start();
        window.updatePosition(position);
        window.repaint();
        updates << t.nsecsElapsed() / 1e6;
    }
    ok &= BenchFigures::report("updatePosition + repaint at 600 x 120", BenchFigures::of(updates), kUpdateGoalMs);

    // Hostile lyrics. The lines share their text as the parser hands them out.
    const QString shared = LyricFixtures::untimedWords(kSharedChars);
    QList<LyricLine> sharing(kLines);
    for (int i = 0; i < kLines; ++i) {
        sharing[i].startMs = qint64(i) * kLineMs;
        sharing[i].text = shared;
    }
    std::fflush(stdout);
    qsizetype hostileSize = 0;
    const BenchFigures hostile = BenchFigures::measure(std::max(1, rounds / 6), [&] {
        const QString written = LyricsParser::toDesktopLyricText(sharing);
        hostileSize = written.size();
        window.loadLrcText(written);
    });
    ok &= BenchFigures::report("10,000 lines sharing 150,000 chars: write + read", hostile, kHostileLoadGoalMs);
    const double textMiB = hostileSize * 2 / 1048576.0;
    std::printf("%-48s %7.1f MiB  goal %.0f MiB  %s\n", "  the desktop text it makes", textMiB, kHostileTextGoalMiB,
                textMiB <= kHostileTextGoalMiB ? "ok" : "OVER");
    ok &= textMiB <= kHostileTextGoalMiB;

    window.loadLrcText(QStringLiteral("[00:00.00]") + LyricFixtures::untimedWords(kUntimedChars));
    QList<double> longUpdates;
    for (int i = 0; i < rounds * 4; ++i) {
        QElapsedTimer t;
        t.start();
        window.updatePosition(1000 + i * 250);
        window.repaint();
        longUpdates << t.nsecsElapsed() / 1e6;
    }
    ok &= BenchFigures::report("updatePosition + repaint, 2 M-char line", BenchFigures::of(longUpdates),
                               kUpdateGoalMs);
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    return 0;
}
