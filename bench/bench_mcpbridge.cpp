// Times the tool bridge's track conversions: 10,000 service track maps (as
// the service client hands them over, without cover addresses for half of
// them) to tracks, and the tracks to the JSON array of track objects that a
// tool answers with. Goal: both steps together at most 25 ms (median).
//
//   ./dev.sh bench                          (all benchmarks)
//   build/bench/bin/bench_mcpbridge [runs]  (this one alone)

#include "app/ApiBase.h"
#include "assistant/McpBridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTracks = 10000;
constexpr double kGoalMs = 25.0;

// The maps as the service client makes them from a reply's JSON.
QList<QVariantMap> serviceMaps()
{
    QJsonArray list;
    for (int i = 1; i <= kTracks; ++i) {
        QJsonObject t{{QStringLiteral("id"), i},
                      {QStringLiteral("title"), QStringLiteral("曲目 %1 · Track").arg(i)},
                      {QStringLiteral("artist"), QStringLiteral("演示乐队")},
                      {QStringLiteral("album"), QStringLiteral("Demo Album %1").arg(i % 50)},
                      {QStringLiteral("duration"), 120 + i % 240},
                      {QStringLiteral("playCount"), i * 3},
                      {QStringLiteral("hasLyrics"), i % 2 == 0}};
        if (i % 2 == 0)
            t.insert(QStringLiteral("coverUrl"), QStringLiteral("/api/music/cover/%1").arg(i));
        list.append(t);
    }
    QList<QVariantMap> maps;
    maps.reserve(kTracks);
    for (const QJsonValue& v : list)
        maps.append(v.toObject().toVariantMap());
    return maps;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 25;
    Theme::setApiBase(QStringLiteral("http://127.0.0.1:8787"));
    const QList<QVariantMap> maps = serviceMaps();

    QList<double> toTracks;
    QList<double> toJson;
    QList<double> totals;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<MusicInfo> tracks = McpBridge::musicListFromMaps(maps);
        const double a = timer.nsecsElapsed() / 1e6;
        const QJsonArray json = McpBridge::tracksJson(tracks);
        const double b = timer.nsecsElapsed() / 1e6 - a;
        if (tracks.size() != kTracks || json.size() != kTracks) {
            std::fprintf(stderr, "unexpected result: %lld tracks, %lld objects\n", qlonglong(tracks.size()),
                         qlonglong(json.size()));
            return 1;
        }
        toTracks.append(a);
        toJson.append(b);
        totals.append(a + b);
    }

    const double total = median(totals);
    std::printf("McpBridge track conversions, %d service maps, %d runs\n", kTracks, runs);
    std::printf("%-44s median %7.3f ms\n", "maps to tracks", median(toTracks));
    std::printf("%-44s median %7.3f ms\n", "tracks to JSON", median(toJson));
    std::printf("%-44s median %7.3f ms  best %7.3f ms  goal %.0f ms  %s\n", "both", total,
                *std::min_element(totals.cbegin(), totals.cend()), kGoalMs, total <= kGoalMs ? "ok" : "OVER");
    return 0;
}
