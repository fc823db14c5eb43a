// Times PlaylistManager::nextIndex() in "random" mode over a 10,000-entry
// queue of local files, as at the end of each track. Goal: at most 1 ms per
// call for the step itself. Every step also makes the shuffle state durable
// on the GUI thread before it returns (a small journal against the last full
// form, which a worker thread rewrites when the journal has grown); that
// write is reported on its own. Goal: at most 2 ms. After every 25th step the
// event loop runs (the worker's hand-back), and at the end the stored state
// is read back as a restart after a kill would read it.
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bench/bench_playlistmanager [calls]  (this one alone)

#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "playback/ShuffleStateStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kGoalMs = 1.0;
constexpr double kWriteGoalMs = 2.0;
constexpr int kQueueSize = 10000;

// The per-call debug line still gets formatted; only its output is dropped,
// so that the terminal does not time the benchmark.
void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int calls = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : kQueueSize + kQueueSize / 5; // crosses a cycle boundary

    PlaylistDatabase* db = PlaylistDatabase::instance();
    if (!db->init()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 2;
    }

    // Real files, so that every key is a real canonical path.
    const QString music = home.filePath(QStringLiteral("Music"));
    QList<MusicInfo> queue;
    queue.reserve(kQueueSize);
    for (int i = 0; i < kQueueSize; ++i) {
        const QString folder = QStringLiteral("%1/Artist %2/Album %3").arg(music).arg(i % 100).arg(i % 1000);
        QDir().mkpath(folder);
        MusicInfo m;
        m.id = -(i + 1);
        m.title = QStringLiteral("Track title number %1").arg(i);
        m.artist = QStringLiteral("Artist %1").arg(i % 100);
        m.localPath = QStringLiteral("%1/%2 - track %3.flac").arg(folder).arg(i % 30).arg(i);
        QFile f(m.localPath);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(m.localPath));
            return 2;
        }
        queue << m;
    }

    PlaylistManager* q = PlaylistManager::instance();
    QElapsedTimer setup;
    setup.start();
    q->replacePlaylist(queue, 0);
    q->setPlayMode(QStringLiteral("random"));
    const double setupMs = setup.nsecsElapsed() / 1e6;

    qInstallMessageHandler(quietHandler);
    ShuffleStateStore& stateStore = q->shuffleStateStore();
    QList<double> step;
    QList<double> write;
    QList<double> loop;
    QList<double> journal;
    QList<double> full;
    step.reserve(calls);
    write.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer t;
        t.start();
        const int next = q->nextIndex();
        const double total = t.nsecsElapsed() / 1e6;
        const double saved = stateStore.lastSaveNs() / 1e6;
        step << total - saved;
        write << saved;
        journal << double(stateStore.lastJournalSize());
        if (next < 0) {
            qInstallMessageHandler(nullptr);
            std::fprintf(stderr, "nextIndex() gave no entry at call %d\n", i);
            return 2;
        }
        q->setCurrentIndex(next);
        if (i % 25 != 0)
            continue;
        t.restart();
        QCoreApplication::processEvents();
        loop << t.nsecsElapsed() / 1e6;
        // For comparison: the whole saved form written on the GUI thread, as
        // every step once did (under a key of its own).
        t.restart();
        db->setQueueStateValue(QStringLiteral("benchFullForm"), q->shuffleBag().serialize());
        full << t.nsecsElapsed() / 1e6;
    }
    qInstallMessageHandler(nullptr);

    // The step's goal holds for the median, as always; the write's for the 99th percentile.
    const auto print = [](const char* name, QList<double> ms, double goal, bool byP99) {
        std::sort(ms.begin(), ms.end());
        const double median = ms.at(ms.size() / 2);
        const double p99 = ms.at(std::min<qsizetype>(ms.size() - 1, ms.size() * 99 / 100));
        std::printf("%-44s median %7.3f ms  p99 %7.3f ms  worst %7.3f ms", name, median, p99, ms.last());
        const double judged = byP99 ? p99 : median;
        if (goal > 0)
            std::printf("  goal %.0f ms (%s)  %s", goal, byP99 ? "p99" : "median", judged <= goal ? "ok" : "OVER");
        std::printf("\n");
        return judged <= goal;
    };
    std::printf("PlaylistManager, %d-entry queue of local files, \"random\" mode, %d steps\n", kQueueSize, calls);
    std::printf("  queue set up (replacePlaylist + setPlayMode): %.1f ms\n", setupMs);
    const bool ok = print("nextIndex() without the state write", step, kGoalMs, false);
    const bool writeOk = print("shuffle-state write, GUI thread, per step", write, kWriteGoalMs, true);
    print("event loop after every 25th step", loop, 0, false);
    print("(whole saved form on the GUI thread, as before)", full, 0, false);
    std::sort(journal.begin(), journal.end());
    std::printf("  journal: median %.0f chars, largest %.0f chars\n", journal.at(journal.size() / 2), journal.last());

    // What a restart right now (say after a kill) reads back.
    stateStore.waitForWorker();
    std::printf("  full forms written: %d (all but the first on the worker thread)\n", stateStore.fullWrites());
    ShuffleBag restored;
    ShuffleStateStore reader(&restored);
    QElapsedTimer readBack;
    readBack.start();
    reader.load(restored);
    const bool same = restored.bag() == q->shuffleBag().bag() && restored.cursor() == q->shuffleBag().cursor()
        && restored.recent() == q->shuffleBag().recent();
    std::printf("  restore from the store: %.1f ms, %s\n", readBack.nsecsElapsed() / 1e6,
                same ? "same bag, cursor and recent keys" : "DIFFERS from memory");
    db->close();
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    std::printf("%s\n", ok && writeOk ? "within the goals" : "OVER a goal");
    if (!same)
        return 2;
    return 0;
}
