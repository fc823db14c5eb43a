// Times the play-queue drawer over a queue of 10,000 tracks (a real SQLite
// file behind the queue): `refresh`, which rebuilds the rows and rebinds the
// cards in view, and a scroll of one viewport height, which moves, pools and
// binds cards. Goals: at most 5 ms and 1 ms (medians). Then batch removal:
// every other song (5,000) selected through the cards' check boxes and taken
// out with the batch menu's remove entry, which stores the queue and leaves
// batch mode (goal: at most 50 ms; rounds / 20 rounds, at least one).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_playlistpanel [rounds]     (this one alone)

#include "app/ThemeManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/PlaylistItemCard.h"
#include "pages/library/PlaylistPanel.h"
#include "playback/PlaylistManager.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kRefreshGoalMs = 5.0;
constexpr double kScrollGoalMs = 1.0;
constexpr double kRemoveGoalMs = 50.0;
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

// In batch mode, ticks the check box of every other row (rows 0, 2, 4 ...),
// scrolling through the whole list as a user would. Returns how many are
// selected then.
int selectEveryOtherRow(PlaylistPanel* panel, QScrollBar* bar, int viewport)
{
    const QList<MusicInfo> rows = panel->rows();
    QSet<int> ticked;
    for (int value = 0;; value += viewport) {
        bar->setValue(std::min(value, bar->maximum()));
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("PlaylistItemCard"))) {
            auto* card = static_cast<PlaylistItemCard*>(w);
            if (!card->isVisible() || card->index % 2 != 0 || ticked.contains(card->index) || !card->selectHook)
                continue;
            ticked.insert(card->index);
            card->selectHook(rows.at(card->index));
        }
        if (bar->value() >= bar->maximum())
            break;
    }
    return int(panel->batchSelectedSongs().size());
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

    const int removeRounds = std::max(1, rounds / 20);
    QList<double> removeMs;
    for (int round = 0; round < removeRounds; ++round) {
        PlaylistManager::instance()->replacePlaylist(tracks, kTracks / 2);
        panel->enterBatchMode();
        if (selectEveryOtherRow(panel, bar, viewport) != kTracks / 2) {
            std::fprintf(stderr, "the selection does not hold every other song\n");
            return 2;
        }
        QElapsedTimer timer;
        timer.start();
        panel->removeSelectedFromQueue();
        removeMs.append(timer.nsecsElapsed() / 1e6);
        if (PlaylistManager::instance()->count() != kTracks / 2 || panel->isBatchMode()) {
            std::fprintf(stderr, "the removal left %d songs\n", PlaylistManager::instance()->count());
            return 2;
        }
        QCoreApplication::processEvents(); // the toast
    }

    std::printf("Play-queue drawer, %d tracks, viewport %d px high, %d rounds\n", kTracks, viewport, rounds);
    bool ok = BenchFigures::report("refresh of 10,000 rows", refresh, kRefreshGoalMs);
    ok = BenchFigures::report("scroll of one viewport height", scrollStep, kScrollGoalMs) && ok;
    ok = BenchFigures::report("batch removal of 5,000 of 10,000", BenchFigures::of(removeMs), kRemoveGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    return 0;
}
