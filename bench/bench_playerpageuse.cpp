// The now-playing page over a session's use: the main window in this process
// on a private Xvfb with its GLX (Mesa's software renderer), against the whole
// demo of the fake service on 127.0.0.1, after a few quiet seconds that follow
// the window's first paint (as after a start):
//  - the GUI thread's longest stall (GuiStallMeter) at the first track start
//    of the process, from the play request until it plays: goal 100 ms;
//  - the same while the page opens (from the open through its slide and the
//    lay-out that follows), for its first open and for later ones: goal
//    100 ms each;
//  - the heap (the resident anonymous memory: malloc's arenas and the brk
//    heap, from /proc/self/smaps, read after 6 quiet seconds) before and
//    after the first twenty opens: goal at most 20 MiB more; each reading
//    also shows its parts (AnonymousMemory);
//  - rounds of track changes between the demo's word-timed tracks with the
//    page opened and closed in between: the heap after the last round
//    within 10 % of the heap after the first.
//
//   ./dev.sh bench                                       (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_playerpageuse [rounds]

#include "app/MallocArenas.h"
#include "playback/PlayerEngine.h"
#include "shell/MainWindow.h"
#include "shell/PlaybackController.h"
#include "support/AnonymousMemory.h"
#include "support/BenchFigures.h"
#include "support/FakeDemoService.h"
#include "support/GuiStallMeter.h"
#include "support/TestWindow.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

constexpr double kStallGoalMs = 100.0;
constexpr double kFirstOpensGoalMiB = 20.0;
constexpr double kGrowthGoalPercent = 10.0;
constexpr int kFirstOpens = 20;
constexpr int kChangesPerRound = 24;
constexpr int kQuietAfterStartMs = 4000;
// The heap is read once the program has been quiet for this long.
constexpr int kSettleMs = 6000;
constexpr int kWordTimedTracks[] = {4, 5, 6};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The resident anonymous memory (the brk heap, malloc's other arenas, its
// large blocks, thread stacks and what libraries map without a file), with
// its parts on a line of its own.
double heapMiB(const char* when)
{
    const AnonymousMemory memory = AnonymousMemory::now();
    std::printf("    %s: %s\n", when, qUtf8Printable(memory.describe()));
    return memory.total;
}

bool waitPlaying(PlayerEngine* engine, int musicId)
{
    return QTest::qWaitFor(
        [&] {
            return engine->playbackState() == PlayerEngine::Playing && engine->currentMusic().id == musicId
                && engine->position() > 0;
        },
        30000);
}

// The longest stall from opening the page until its slide and lay-out are
// done; the page is closed again after.
double openOnce(MainWindow& window)
{
    GuiStallMeter meter;
    meter.start();
    window.openPlayerPage();
    BenchFigures::runEventsFor(900);
    const double longest = meter.longestMs();
    window.closePlayerPage();
    BenchFigures::runEventsFor(600);
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start.
    MallocArenas::limit();
    XvfbServer xvfb;
    if (!xvfb.startForThisProcess()) {
        std::fprintf(stderr, "no private X server (is Xvfb installed?)\n");
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QApplication::setQuitOnLastWindowClosed(false);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    });
    const int rounds = argc > 1 ? qMax(2, QByteArray(argv[1]).toInt()) : 6;

    FakeDemoService demo;
    QString error;
    if (!demo.listen(0, &error) || !TestWindow::prepare(demo.service())) {
        std::fprintf(stderr, "the demo service did not start: %s\n", qUtf8Printable(error));
        return 1;
    }
    std::printf("now-playing page over use; load average %s\n", qUtf8Printable(loadAverage()));

    std::unique_ptr<MainWindow> window = TestWindow::create();
    window->resize(1280, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    BenchFigures::runEventsFor(kQuietAfterStartMs);

    PlayerEngine* engine = window->engine();
    GuiStallMeter startMeter;
    startMeter.start();
    window->playback()->playMusicById(kWordTimedTracks[0], QStringLiteral("demo"), QString(), QString());
    const bool started = waitPlaying(engine, kWordTimedTracks[0]);
    BenchFigures::runEventsFor(500);
    BenchFigures::report("first track start of the process: longest GUI stall",
                         started ? BenchFigures::of({startMeter.longestMs()}) : BenchFigures{}, kStallGoalMs);
    BenchFigures::runEventsFor(kSettleMs);

    demo.service().clearRequests();
    const double heapBefore = heapMiB("before the opens");
    const double firstOpen = openOnce(*window);
    QList<double> later;
    for (int i = 1; i < kFirstOpens; ++i)
        later << openOnce(*window);
    BenchFigures::runEventsFor(kSettleMs);
    const double heapAfterOpens = heapMiB("after twenty opens");
    BenchFigures::report("first open of the page: longest GUI stall", BenchFigures::of({firstOpen}), kStallGoalMs);
    BenchFigures::report("later opens of the page: longest GUI stall", BenchFigures::of(later), kStallGoalMs);
    const double added = heapAfterOpens - heapBefore;
    std::printf("%-52s %6.1f -> %6.1f MiB (+%.1f)  goal +%.0f MiB  %s\n", "heap over the first twenty opens",
                heapBefore, heapAfterOpens, added, kFirstOpensGoalMiB, added <= kFirstOpensGoalMiB ? "ok" : "OVER");

    QList<double> heapByRound;
    int next = 0;
    bool allPlayed = true;
    for (int round = 0; round < rounds; ++round) {
        // The fake service runs in this process and logs every request it
        // answers: kept, that log would count as the program's heap.
        demo.service().clearRequests();
        window->openPlayerPage();
        for (int i = 0; i < kChangesPerRound; ++i) {
            const int id = kWordTimedTracks[(++next) % 3];
            window->playback()->playMusicById(id, QStringLiteral("demo"), QString(), QString());
            allPlayed = waitPlaying(engine, id) && allPlayed;
            BenchFigures::runEventsFor(150);
        }
        window->closePlayerPage();
        BenchFigures::runEventsFor(kSettleMs);
        const QByteArray when = QByteArray("after round ") + QByteArray::number(round + 1) + " of "
            + QByteArray::number(kChangesPerRound) + " track changes";
        heapByRound << heapMiB(when.constData());
    }
    const double growth = (heapByRound.last() - heapByRound.first()) / heapByRound.first() * 100.0;
    std::printf("%-52s %6.1f -> %6.1f MiB (%+.1f %%)  goal %.0f %%  %s%s\n", "heap, first round to last",
                heapByRound.first(), heapByRound.last(), growth, kGrowthGoalPercent,
                growth <= kGrowthGoalPercent ? "ok" : "OVER", allPlayed ? "" : "  (a track did not play)");
    std::printf("load average at the end %s\n", qUtf8Printable(loadAverage()));
    engine->stop();
    return 0;
}
