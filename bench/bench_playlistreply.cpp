// Times the online playlist page taking a music-list reply of 5,000 songs
// from the fake service on 127.0.0.1: from the moment the reply has fully
// arrived until the page is done with it (the reply's JSON read into maps,
// the maps turned into songs, the filter over them, the list given the
// result and the header updated). The page is shown at 1200 x 800 and every
// round loads the playlist afresh, as opening it from the sidebar does. The
// figure is split where the client logs the reply it has read: its reading of
// the JSON before, the page's work (and the freeing of the reply's maps)
// after; processor times show the work apart from waiting on a busy machine.
// Goal: at most 40 ms (median).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_playlistreply [rounds]     (this one alone)

#include "pages/library/PlaylistDetailPage.h"
#include "service/ApiClient.h"
#include "service/VeskNetworkAccessManager.h"
#include "support/BenchFigures.h"
#include "support/BenchSongService.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>

namespace {

constexpr double kApplyGoalMs = 40.0;
constexpr int kSongs = 5000;
constexpr int kPlaylistId = 7;

// The client with its network access manager in reach, to see when a reply
// has arrived (the manager hears of it before the reply's own handler runs).
class WatchedClient : public ApiClient
{
public:
    using ApiClient::ApiClient;
    QNetworkAccessManager& network() { return manager(); }
};

QJsonObject musicListRoot()
{
    QJsonArray list;
    for (int i = 1; i <= kSongs; ++i) {
        QJsonObject song = BenchSongService::song(i, QStringLiteral("(Live)"), 900);
        song.insert(QStringLiteral("playable"), i % 50 != 0);
        song.insert(QStringLiteral("coverUrl"), QStringLiteral("http://127.0.0.1:9/covers/%1.jpg").arg(i));
        list.append(song);
    }
    return {{QStringLiteral("success"), true}, {QStringLiteral("total"), kSongs}, {QStringLiteral("musicList"), list}};
}

QJsonObject detailRoot()
{
    const QJsonObject playlist{
        {QStringLiteral("name"), QStringLiteral("Bench mix")},
        {QStringLiteral("description"), QStringLiteral("five thousand songs")},
        {QStringLiteral("firstMusicId"), 1},
        {QStringLiteral("creator"), QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("nickname"), QStringLiteral("Owner")}}},
    };
    return {{QStringLiteral("success"), true}, {QStringLiteral("playlist"), playlist}};
}

// When the client logs the reply it has read (just before it hands the songs
// to the page): splits the client's share from the page's.
double g_loggedAtCpu = -1;
qint64 g_loggedAtNs = -1;
QElapsedTimer* g_clock = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void watchLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("[歌单音乐]")) && g_clock && g_clock->isValid()) {
        g_loggedAtCpu = BenchFigures::threadCpuMs();
        g_loggedAtNs = g_clock->nsecsElapsed();
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = BenchSongService::rounds(argc, argv, 30);
    BenchSongService bench;
    if (!bench.start({{QStringLiteral("id"), 1}, {QStringLiteral("nickname"), QStringLiteral("Bench")}}))
        return 2;
    FakeMusicService& service = bench.service();
    const QString musicPath = QStringLiteral("/api/user/playlist/music/%1").arg(kPlaylistId);
    const QJsonObject musicRoot = musicListRoot();
    service.on("GET", QStringLiteral("/api/playlist/%1").arg(kPlaylistId), FakeResponse::json(detailRoot()));
    service.on("GET", musicPath, FakeResponse::json(musicRoot));
    service.on("GET", QStringLiteral("/api/user/favorite-playlists"),
               FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("playlists"), QJsonArray()}}));

    WatchedClient client(nullptr);
    PlaylistDetailPage page(&client, nullptr);
    page.resize(1200, 800);
    page.show();
    QCoreApplication::processEvents();

    // One round: the reply's arrival starts the clock; a call queued at that
    // moment runs once the reply's handler, and with it the page, is done.
    QElapsedTimer clock;
    double cpuAtArrival = 0;
    QList<double> appliedCpu;
    QList<double> readWall;
    QList<double> readCpu;
    QList<double> pageWall;
    QList<double> pageCpu;
    g_clock = &clock;
    g_previousHandler = qInstallMessageHandler(watchLog);
    bool done = false;
    bool emptyAtArrival = true;
    qsizetype shown = 0;
    QList<double> applied;
    QObject::connect(&client.network(), &QNetworkAccessManager::finished, &page, [&](QNetworkReply* reply) {
        if (reply->url().path() != musicPath)
            return;
        emptyAtArrival = emptyAtArrival && page.allSongs().isEmpty();
        clock.start();
        cpuAtArrival = BenchFigures::threadCpuMs();
        g_loggedAtNs = -1;
        QTimer::singleShot(0, &page, [&] {
            applied << clock.nsecsElapsed() / 1e6;
            appliedCpu << BenchFigures::threadCpuMs() - cpuAtArrival;
            if (g_loggedAtNs >= 0) {
                readWall << g_loggedAtNs / 1e6;
                readCpu << g_loggedAtCpu - cpuAtArrival;
                pageWall << (clock.nsecsElapsed() - g_loggedAtNs) / 1e6;
                pageCpu << BenchFigures::threadCpuMs() - g_loggedAtCpu;
            }
            shown = page.filteredSongs().size();
            done = true;
        });
    });

    for (int r = 0; r < rounds + 1; ++r) {
        done = false;
        page.loadPlaylist(kPlaylistId, false);
        QDeadlineTimer deadline(30000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!done || shown != kSongs) {
            std::fprintf(stderr, "the playlist did not load (%lld shown)\n", static_cast<long long>(shown));
            return 2;
        }
        // Let the list bind its rows before the next round.
        BenchFigures::runEventsFor(100);
    }
    applied.removeFirst(); // the first round warms the caches
    appliedCpu.removeFirst();
    qInstallMessageHandler(g_previousHandler);

    std::printf("Playlist reply: %d songs (%.1f MB of JSON), %d rounds\n", kSongs,
                QJsonDocument(musicRoot).toJson(QJsonDocument::Compact).size() / 1e6, rounds);
    BenchFigures::report("a music-list reply applied to the page", BenchFigures::of(applied), kApplyGoalMs);
    if (readWall.size() == applied.size() + 1 && pageWall.size() == applied.size() + 1) {
        std::printf("  of it, the client reading the JSON into maps: median %.2f ms (processor %.2f ms)\n",
                    BenchFigures::of(readWall.mid(1)).median, BenchFigures::of(readCpu.mid(1)).median);
        std::printf("  of it, the page's work, then the reply's maps freed: median %.2f ms (processor %.2f ms)\n",
                    BenchFigures::of(pageWall.mid(1)).median, BenchFigures::of(pageCpu.mid(1)).median);
    }
    std::printf("  processor time of the GUI thread for the whole: median %.2f ms\n",
                BenchFigures::of(appliedCpu).median);
    if (!emptyAtArrival) {
        std::fprintf(stderr, "wrong: the songs were shown before the reply's handler ran\n");
        return 1;
    }
    return 0;
}
