// Times two tools of the assistant bridge from the call to the answer:
// get_queue on a 10,000-track play queue, and get_ranking on a 5,000-entry
// ranking served by the fake service on 127.0.0.1 (the service's reply, its
// parsing, the conversion to tracks and the answer object). Goal: at most
// 20 ms each (median).
//
//   ./dev.sh bench                                (all benchmarks)
//   build/bench/bin/bench_assistanttools [runs]   (this one alone)

#include "assistant/McpBridge.h"
#include "playback/PlaylistManager.h"
#include "support/BenchFigures.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kQueueTracks = 10000;
constexpr int kRankingEntries = 5000;
constexpr double kGoalMs = 20.0;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 25;
    BridgeHarness h;
    if (!h.ready()) {
        std::fprintf(stderr, "the harness is not ready\n");
        return 1;
    }

    QList<MusicInfo> queue;
    for (int i = 1; i <= kQueueTracks; ++i)
        queue.append(BridgeHarness::track(i, QStringLiteral("曲目 %1 · Track").arg(i), QStringLiteral("演示乐队")));
    h.queue().replacePlaylist(queue, kQueueTracks / 2);

    QJsonArray ranking;
    for (int i = 1; i <= kRankingEntries; ++i)
        ranking.append(QJsonObject{{QStringLiteral("id"), i},
                                   {QStringLiteral("title"), QStringLiteral("曲目 %1 · Track").arg(i)},
                                   {QStringLiteral("artist"), QStringLiteral("演示乐队")},
                                   {QStringLiteral("album"), QStringLiteral("Demo Album %1").arg(i % 50)},
                                   {QStringLiteral("duration"), 120 + i % 240},
                                   {QStringLiteral("coverUrl"), QStringLiteral("/api/music/cover/%1").arg(i)},
                                   {QStringLiteral("playCount"), i * 3}});
    h.service().on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(ranking));

    bool right = true;
    const BenchFigures getQueue = BenchFigures::measure(runs, [&] {
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_queue"));
        right = right && a.structured.value(QStringLiteral("tracks")).toArray().size() == kQueueTracks;
    });
    // From the call to its answer; the harness's check that nothing answers
    // twice comes after the clock stops.
    QList<double> rankingTimes;
    for (int run = 0; run < std::max(1, runs); ++run) {
        QElapsedTimer clock;
        clock.start();
        const auto answer = h.start(QStringLiteral("get_ranking"));
        BridgeHarness::waitForEvents([&] { return answer->count > 0; }, 20000);
        rankingTimes.append(clock.nsecsElapsed() / 1e6);
        const BridgeHarness::Answer a = h.finish(answer, QStringLiteral("get_ranking"));
        right = right && a.structured.value(QStringLiteral("tracks")).toArray().size() == kRankingEntries;
    }
    const BenchFigures getRanking = BenchFigures::of(rankingTimes);
    if (!right) {
        std::fprintf(stderr, "unexpected answers\n");
        return 1;
    }
    std::printf("Assistant tools, %d runs\n", runs);
    BenchFigures::report("get_queue, 10,000 queued tracks", getQueue, kGoalMs);
    BenchFigures::report("get_ranking, 5,000 entries (call to answer)", getRanking, kGoalMs);
    return 0;
}
