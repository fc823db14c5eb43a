// Times two of the assistant's local tools from the call to the answer, on
// the program's real database file: list_local_playlists over 500 local
// playlists of 10 tracks each (one statement for the list, one count per
// playlist) and get_recently_played of 1,000 recent plays. Goals: at most
// 40 ms and 15 ms (median).
//
//   ./dev.sh bench                            (all benchmarks)
//   build/bench/bin/bench_localtools [runs]   (this one alone)

#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "support/BenchFigures.h"
#include "support/BridgeHarness.h"
#include "support/SecondConnection.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPlaylists = 500;
constexpr int kTracksEach = 10;
constexpr int kRecentPlays = 1000;
constexpr double kListGoalMs = 40.0;
constexpr double kRecentGoalMs = 15.0;

// The rows, written in one go through a connection of their own.
bool fill()
{
    const QString count = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
    return SecondConnection::exec({
        QStringLiteral("DELETE FROM playlist_music"),
        QStringLiteral("DELETE FROM playlists"),
        QStringLiteral("DELETE FROM recent_play"),
        QStringLiteral("INSERT INTO playlists (local_id, name, description, updated_at) ") + count.arg(kPlaylists)
            + QStringLiteral("SELECT i, '歌单 ' || i, '描述 ' || i, datetime('2026-01-01', '+' || i || ' minutes') FROM n"),
        QStringLiteral("INSERT INTO playlist_music (playlist_id, music_id, title, artist, album, duration, cover_url) ")
            + count.arg(kPlaylists * kTracksEach)
            + QStringLiteral("SELECT (i - 1) / %1 + 1, i, '曲目 ' || i, '演示乐队', 'Album', 200, "
                             "'http://127.0.0.1/api/music/cover/' || i FROM n")
                  .arg(kTracksEach),
        QStringLiteral("INSERT INTO recent_play (music_id, title, artist, album, duration, cover_url, local_path, played_at) ")
            + count.arg(kRecentPlays)
            + QStringLiteral("SELECT i, '曲目 ' || i, '演示乐队', 'Album', 200, '', '', "
                             "datetime('2026-01-01', '+' || i || ' minutes') FROM n"),
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 25;
    BridgeHarness h({.service = false});
    if (!h.ready() || !fill()) {
        std::fprintf(stderr, "harness or database not ready\n");
        return 1;
    }

    struct Case
    {
        const char* label;
        QString tool;
        QJsonObject arguments;
        QString text;
        double goalMs;
    };
    const Case cases[] = {
        {"list_local_playlists, 500 playlists", QStringLiteral("list_local_playlists"), {},
         QStringLiteral("本地歌单共 %1 个").arg(kPlaylists), kListGoalMs},
        {"get_recently_played, 1,000 plays", QStringLiteral("get_recently_played"),
         QJsonObject{{QStringLiteral("limit"), kRecentPlays}}, QStringLiteral("最近播放 %1 首").arg(kRecentPlays),
         kRecentGoalMs},
    };

    std::printf("Local tools on a database file, %d runs (call to answer)\n", runs);
    for (const Case& c : cases) {
        QString answered;
        const BenchFigures figures = BenchFigures::measure(runs, [&] {
            h.bridge().callTool(c.tool, c.arguments,
                                [&](bool, const QString& text, const QJsonObject&) { answered = text; });
        });
        if (answered != c.text) {
            std::fprintf(stderr, "%s answered \"%s\"\n", qPrintable(c.tool), qPrintable(answered));
            return 1;
        }
        BenchFigures::report(c.label, figures, c.goalMs);
    }
    return 0;
}
