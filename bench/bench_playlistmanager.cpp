// Times PlaylistManager::nextIndex() in "random" mode over a 10,000-entry
// queue of local files, as at the end of each track. Goal: at most 1 ms per
// call. A step leaves the write of the shuffle state (every key of the queue)
// to the event loop; that write is timed too, against a real database file,
// after every 25th step (between them the writes coalesce).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bench/bench_playlistmanager [calls]  (this one alone)

#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kGoalMs = 1.0;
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
    QList<double> step;
    QList<double> write;
    step.reserve(calls);
    write.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer t;
        t.start();
        const int next = q->nextIndex();
        step << t.nsecsElapsed() / 1e6;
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
        write << t.nsecsElapsed() / 1e6;
        if (q->hasUnsavedShuffleState()) {
            qInstallMessageHandler(nullptr);
            std::fprintf(stderr, "the shuffle state was not written after call %d\n", i);
            return 2;
        }
    }
    qInstallMessageHandler(nullptr);

    const auto print = [](const char* name, QList<double> ms, bool withGoal) {
        std::sort(ms.begin(), ms.end());
        const double median = ms.at(ms.size() / 2);
        const double p99 = ms.at(std::min<qsizetype>(ms.size() - 1, ms.size() * 99 / 100));
        std::printf("%-44s median %7.3f ms  p99 %7.3f ms  worst %7.3f ms", name, median, p99, ms.last());
        if (withGoal)
            std::printf("  goal %.0f ms  %s", kGoalMs, median <= kGoalMs ? "ok" : "OVER");
        std::printf("\n");
        return median <= kGoalMs;
    };
    std::printf("PlaylistManager, %d-entry queue of local files, \"random\" mode, %d steps\n", kQueueSize, calls);
    std::printf("  queue set up (replacePlaylist + setPlayMode): %.1f ms\n", setupMs);
    const bool ok = print("nextIndex()", step, true);
    print("then: shuffle state written (event loop)", write, false);
    q->persistShuffleState();
    db->close();
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    std::printf("%s\n", ok ? "within the goal" : "nextIndex() is OVER the goal");
    return 0;
}
