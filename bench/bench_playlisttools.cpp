// Times the online playlist tools on a 5,000-track playlist: from the moment
// the fake service has written its reply to the tool's answer, for
// get_playlist_tracks (rows to tracks to the JSON answer) and play_playlist
// (rows to tracks, the play queue replaced, the answer). The time covers the
// service client's reading of the reply. Goal: at most 30 ms (median) each.
//
//   ./dev.sh bench                              (all benchmarks)
//   build/bench/bin/bench_playlisttools [runs]  (this one alone)

#include "assistant/McpBridge.h"
#include "playback/PlaylistManager.h"
#include "support/BenchFigures.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTracks = 5000;
constexpr double kGoalMs = 30.0;

QJsonObject playlistReply()
{
    QJsonArray rows;
    for (int i = 1; i <= kTracks; ++i)
        rows.append(QJsonObject{{QStringLiteral("id"), i},
                                {QStringLiteral("title"), QStringLiteral("曲目 %1 · Track").arg(i)},
                                {QStringLiteral("artist"), QStringLiteral("演示乐队")},
                                {QStringLiteral("album"), QStringLiteral("Demo Album %1").arg(i % 50)},
                                {QStringLiteral("duration"), 120 + i % 240},
                                {QStringLiteral("coverUrl"), QStringLiteral("/api/music/cover/%1").arg(i)},
                                {QStringLiteral("addedAt"), QStringLiteral("2026-01-01T00:00:00Z")}});
    return {{QStringLiteral("success"), true}, {QStringLiteral("total"), kTracks}, {QStringLiteral("musicList"), rows}};
}

// One call: milliseconds from the reply written to the answer, or -1.
double timeCall(BridgeHarness& h, const QString& tool)
{
    QElapsedTimer sinceReply;
    auto connection = QObject::connect(&h.service(), &FakeMusicService::exchangeStarted, [&](FakeExchange* exchange) {
        QObject::connect(exchange, &FakeExchange::done, [&] { sinceReply.start(); });
    });
    double ms = -1;
    const auto answer = h.start(tool, QJsonObject{{QStringLiteral("playlist_id"), 9}});
    if (BridgeHarness::waitForEvents([&] { return answer->count > 0; }, 20000) && answer->ok && sinceReply.isValid())
        ms = sinceReply.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    if (!answer->ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(tool), qPrintable(answer->text));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    BridgeHarness h;
    if (!h.ready()) {
        std::fprintf(stderr, "harness not ready\n");
        return 1;
    }
    h.service().on("GET", QStringLiteral("/api/user/playlist/music/:id"), FakeResponse::json(playlistReply()));

    std::printf("Online playlist tools on a %d-track reply, %d runs (reply written to answer)\n", kTracks, runs);
    for (const QString& tool : {QStringLiteral("get_playlist_tracks"), QStringLiteral("play_playlist")}) {
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            const double ms = timeCall(h, tool);
            if (ms < 0)
                return 1;
            times.append(ms);
        }
        if (tool == QLatin1String("play_playlist") && h.queue().playlist().size() != kTracks) {
            std::fprintf(stderr, "queue holds %lld tracks\n", qlonglong(h.queue().playlist().size()));
            return 1;
        }
        BenchFigures::report(qPrintable(tool), BenchFigures::of(times), kGoalMs);
    }
    return 0;
}
