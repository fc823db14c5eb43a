// Times the play-queue drawer over a queue of 10,000 tracks (a real SQLite
// file behind the queue): `refresh`, which rebuilds the rows and rebinds the
// cards in view, and a scroll of one viewport height, which moves, pools and
// binds cards. Goals: at most 5 ms and 1 ms (medians).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_playlistpanel [rounds]     (this one alone)

#include "app/ThemeManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/PlaylistPanel.h"
#include "playback/PlaylistManager.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kRefreshGoalMs = 5.0;
constexpr double kScrollGoalMs = 1.0;
constexpr int kTracks = 10000;

MusicInfo track(int id)
{
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("一首很长很长的中文歌曲名字 %1 (Live Version)").arg(id);
    m.artist = QStringLiteral("Artist %1 & Friends").arg(id);
    m.album = QStringLiteral("Album %1").arg(id);
    m.duration = 180 + id % 200;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 60;
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "the database could not be opened\n");
        return 2;
    }
    QList<MusicInfo> tracks;
    tracks.reserve(kTracks);
    for (int i = 1; i <= kTracks; ++i)
        tracks.append(track(i));
    PlaylistManager::instance()->replacePlaylist(tracks, kTracks / 2);

    QWidget host;
    host.resize(1280, 800);
    auto* panel = new PlaylistPanel(&host);
    host.show();
    panel->syncToHost();
    panel->openDrawer();
    while (panel->x() != host.width() - PlaylistPanel::kDrawerWidth)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QScrollArea* scroll = panel->findChild<QScrollArea*>(QStringLiteral("ppScroll"));
    QScrollBar* bar = scroll->verticalScrollBar();
    const int viewport = scroll->viewport()->height();

    const BenchFigures refresh = BenchFigures::measure(rounds, [&] { panel->refresh(); });

    bar->setValue(0);
    int value = 0;
    const BenchFigures scrollStep = BenchFigures::measure(rounds, [&] {
        value += viewport;
        if (value > bar->maximum())
            value = 0;
        bar->setValue(value);
    });

    std::printf("Play-queue drawer, %d tracks, viewport %d px high, %d rounds\n", kTracks, viewport, rounds);
    bool ok = BenchFigures::report("refresh of 10,000 rows", refresh, kRefreshGoalMs);
    ok = BenchFigures::report("scroll of one viewport height", scrollStep, kScrollGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    return 0;
}
