// Times the lyrics view of the now-playing page with a 120-line word-timed
// song at 1920x1080: one frame (the frame tick and the paint) while the song
// moves on line by line, so lines glide, fade, shrink and blur, at device
// pixel ratio 1 and 2 (goal: at most 8 ms per frame), and one layout rebuild of
// the song, which shapes every text again (goal: at most 40 ms).
// Ratio 2 runs in a child process of this benchmark with QT_SCALE_FACTOR=2.
// Then hostile lyrics at ratio 1: one 800 KB line under 2,000 time tags, as
// a sidecar file or the service's lyrics field may hold it, parsed as the
// now-playing page parses it: its setLyrics (goal: at most 40 ms), one frame
// while the song moves on through 100 of its lines (goal: at most 16 ms, the
// frame timer's interval: its lines fill the screen with text) and the memory
// the view holds for it then (goal: at most 64 MiB).
//
//   ./dev.sh bench                                          (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_lyricsview [frames]   (this one alone)

#include "lyrics/AmllLyricsView.h"
#include "lyrics/AmllLyricsViewPrivate.h"
#include "lyrics/AmllLyricsViewTestAccess.h"
#include "lyrics/LyricsParser.h"
#include "support/BenchFigures.h"
#include "support/LyricFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kFrameGoalMs = 8.0;
constexpr double kRebuildGoalMs = 40.0;
constexpr double kHostileFrameGoalMs = 16.0;
constexpr double kHostileMemoryGoalMiB = 64.0;
constexpr int kHostileTags = 2000;
constexpr int kHostileChars = 800 * 1024;
constexpr int kLines = 120;
constexpr qint64 kLineMs = 3200;
const char* const kChildFlag = "--device-pixel-ratio-2";

QList<LyricLine> song()
{
    static const QStringList latin = {"falling", "through", "the", "quiet", "night", "again", "we", "hold", "on"};
    static const QStringList han = {QStringLiteral("夜空"), QStringLiteral("里"), QStringLiteral("的"),
                                    QStringLiteral("星星"), QStringLiteral("闪烁"), QStringLiteral("着")};
    QList<LyricLine> lines;
    for (int i = 0; i < kLines; ++i) {
        LyricLine line;
        line.startMs = i * kLineMs;
        line.endMs = line.startMs + kLineMs - 200;
        const bool chinese = i % 3 == 1;
        const int words = chinese ? 6 : 8;
        const qint64 each = (kLineMs - 400) / words;
        for (int w = 0; w < words; ++w) {
            QString text = chinese ? han.at((w + i) % han.size()) : latin.at((w + i) % latin.size());
            if (!chinese)
                text += QLatin1Char(' ');
            line.words << LyricWord{line.startMs + w * each, line.startMs + (w + 1) * each, text};
            line.text += text;
        }
        if (i % 4 == 0)
            line.translation = QStringLiteral("第%1行的翻译，在原文下面").arg(i);
        if (i % 6 == 0)
            line.romanization = QStringLiteral("ye kong li de xing xing %1").arg(i);
        lines << line;
    }
    return lines;
}

struct Figures
{
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

Figures summarise(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.at(std::min<qsizetype>(ms.size() - 1, ms.size() * 95 / 100)), ms.last()};
}

bool report(const QString& name, const Figures& f, double goal)
{
    const bool ok = f.median <= goal;
    std::printf("%-44s median %7.2f ms  p95 %7.2f ms  worst %7.2f ms  goal %.0f ms  %s\n", qPrintable(name), f.median,
                f.p95, f.worst, goal, ok ? "ok" : "OVER");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const bool child = argc > 1 && qstrcmp(argv[argc - 1], kChildFlag) == 0;
    QApplication app(argc, argv);
    int frames = 600;
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) != 0)
        frames = std::max(60, QByteArray(argv[1]).toInt());

    AmllLyricsView view;
    AmllLyricsViewTestAccess access(&view);
    qint64 clockMs = 1000;
    access.useClock([&clockMs] { return clockMs; });
    view.resize(1920, 1080);
    view.show();
    // Frames are painted into the window's backing store, as on screen.
    QElapsedTimer exposing;
    exposing.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    view.setTextStyle(QColor(255, 255, 255), QColor(255, 255, 255, 77), QColor(255, 255, 255, 77), 42);
    view.setLyrics(song());
    view.setPlaying(true);
    view.setPosition(0, true);
    access.flushLayout();
    const double dpr = view.devicePixelRatioF();
    if (child && dpr != 2.0) {
        std::fprintf(stderr, "the child runs at device pixel ratio %g, not 2\n", dpr);
        return 2;
    }

    bool ok = true;
    if (!child) {
        std::printf("Lyrics view, %d word-timed lines at 1920x1080, %d frames\n", kLines, frames);
        QList<double> rebuild;
        for (int i = 0; i < 30; ++i) {
            QElapsedTimer t;
            t.start();
            access.state()->rebuildLayout(true);
            rebuild << t.nsecsElapsed() / 1e6;
        }
        ok = report(QStringLiteral("layout rebuild (all lines shaped)"), summarise(rebuild), kRebuildGoalMs) && ok;
        access.state()->updateTimeline(0, true);
    }

    // The song moves on one line every 24 frames (384 ms): the lines glide on
    // their springs, the blur and scale follow, new lines come into view.
    QList<double> ms;
    qint64 position = 0;
    int drawnFrames = 0;
    for (int i = 0; i < frames; ++i) {
        clockMs += 16;
        position += 16;
        if (i % 24 == 0) {
            position = qint64((i / 24) % kLines) * kLineMs + 100;
            view.setPosition(position, (i / 24) % kLines == 0);
        } else if (i % 6 == 0) {
            view.setPosition(position, false);
        }
        QElapsedTimer t;
        t.start();
        access.tick();
        view.repaint();
        ms << t.nsecsElapsed() / 1e6;
        for (const auto& s : access.state()->lineStates)
            drawnFrames += s.hitRect.isEmpty() ? 0 : 1;
    }
    if (drawnFrames == 0) {
        std::fprintf(stderr, "no line was drawn\n");
        return 2;
    }
    ok = report(QStringLiteral("frame at device pixel ratio %1 (tick + paint)").arg(dpr), summarise(ms), kFrameGoalMs)
        && ok;
    std::printf("  %d lines hold images (bound %d), %.1f MiB of them (bound %lld MiB)\n", access.imageLineCount(),
                AmllLyricsViewPrivate::kMaxImageLines, access.state()->imageBytes() / 1048576.0,
                AmllLyricsViewPrivate::kMaxImageBytes / 1048576);
    if (child)
        return ok ? 0 : 1;

    std::fflush(stdout);
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments;
    arguments << QString::number(frames) << QString::fromLatin1(kChildFlag);
    second.start(QCoreApplication::applicationFilePath(), arguments);
    if (!second.waitForFinished(300000) || second.exitStatus() != QProcess::NormalExit || second.exitCode() == 2) {
        std::fprintf(stderr, "the run at device pixel ratio 2 failed\n");
        return 2;
    }
    ok = second.exitCode() == 0 && ok;

    // Hostile lyrics: every line shares the one long text.
    const QList<LyricLine> hostile =
        LyricsParser::parseLrc(LyricFixtures::longLineUnderTags(kHostileTags, kHostileChars));
    std::printf("Lyrics view, one %d-character line under %d time tags (%lld lines of up to %lld characters)\n",
                kHostileChars, kHostileTags, qlonglong(hostile.size()),
                qlonglong(hostile.isEmpty() ? 0 : hostile.first().text.size()));
    std::fflush(stdout);
    view.setLyrics({});
    const double residentBefore = BenchFigures::residentMiB();
    QList<double> loads;
    for (int i = 0; i < 5; ++i) {
        view.setLyrics({});
        QElapsedTimer t;
        t.start();
        view.setLyrics(hostile);
        loads << t.nsecsElapsed() / 1e6;
    }
    ok = report(QStringLiteral("setLyrics of the hostile line"), summarise(loads), kRebuildGoalMs) && ok;
    view.setPlaying(true);
    QList<double> hostileFrames;
    for (int i = 0; i < 2400; ++i) {
        clockMs += 16;
        if (i % 24 == 0)
            view.setPosition(qint64(i / 24) * 1000 + 100, false);
        QElapsedTimer t;
        t.start();
        access.tick();
        view.repaint();
        hostileFrames << t.nsecsElapsed() / 1e6;
    }
    ok = report(QStringLiteral("frame with the hostile line (tick + paint)"), summarise(hostileFrames),
                kHostileFrameGoalMs)
        && ok;
    std::printf("  %d image sets, %.1f MiB of images\n", access.imageLineCount(),
                access.state()->imageBytes() / 1048576.0);
    const double held = BenchFigures::residentMiB() - residentBefore;
    const bool memoryOk = held <= kHostileMemoryGoalMiB;
    std::printf("%-44s %7.1f MiB  goal %.0f MiB  %s\n", "memory held for the hostile line", held,
                kHostileMemoryGoalMiB, memoryOk ? "ok" : "OVER");
    ok = memoryOk && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    return 0;
}
