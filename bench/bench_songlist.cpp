// Times the shared song list: setSongs of 100,000 songs, and one scroll step
// (the pass over the rows and a paint of the 900x700 viewport with its cards)
// plain and with liquid glass at progress 1. Covers are in the cover cache.
// Also checks that the cards created stay within the rows in view plus 10.
// Goals: at most 5 ms, 8 ms and 16 ms (medians).
//
//   ./dev.sh bench                                  (all benchmarks)
//   build/bench/bin/bench_songlist [rounds]         (this one alone)

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "library/CoverCache.h"
#include "pages/browse/SongListWidget.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kSetSongsGoalMs = 5.0;
constexpr double kStepGoalMs = 8.0;
constexpr double kGlassStepGoalMs = 16.0;
constexpr int kSongs = 100000;
// Songs share 64 cover URLs by id % 64: songs 65 and 129 both use covers/1.jpg. main() puts all 64
// in the cache, so each song of the list has its picture there.
constexpr int kCovers = 64;
const QSize kViewport(900, 700);

MusicInfo song(int id)
{
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("一首很长很长的中文歌曲名字 %1 (Live Version)").arg(id);
    m.artist = QStringLiteral("Artist %1 & Friends").arg(id);
    m.album = QStringLiteral("Album %1").arg(id);
    m.duration = 180 + id % 200;
    m.playable = true;
    m.coverUrl = QStringLiteral("http://127.0.0.1:9/covers/%1.jpg").arg(id % kCovers);
    return m;
}

// Runs the event loop until the progress equals the target exactly, so the same loop serves fading
// in (1.0) and out (0.0). After 5 s it gives up and returns false.
bool waitForGlass(double target)
{
    AppearanceSettings* appearance = AppearanceSettings::instance();
    QElapsedTimer wait;
    wait.start();
    while (appearance->liquidGlassProgress() != target && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return appearance->liquidGlassProgress() == target;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 3 rounds.
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 60;
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);

    for (int i = 0; i < kCovers; ++i) {
        QPixmap cover(320, 320);
        cover.fill(QColor::fromHsv(i * 5 % 360, 160, 200));
        CoverCache::instance()->set(CoverCache::musicIdFromCoverUrl(song(i).coverUrl), cover);
    }
    QList<MusicInfo> songs;
    songs.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i)
        songs.append(song(i + 1));
    QList<MusicInfo> other = songs;
    // The copy shares its storage with songs until it is detached. After that the two hold equal
    // songs in separate buffers, and the rounds below switch between them, starting with this one
    // at i = 0.
    other.detach();

    SongListWidget list;
    list.resize(kViewport.width(), kViewport.height() + 40);
    list.isFavorited = [](int id) { return id % 3 == 0; };
    list.isDownloaded = [](int id) { return id % 5 == 0; };
    list.show();
    QCoreApplication::processEvents();

    const QList<double> setSongs = [&] {
        QList<double> ms;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            list.setSongs(i % 2 ? songs : other);
            ms << t.nsecsElapsed() / 1e6;
            // Events the call left behind run after the reading is taken, so they count in no
            // round.
            QCoreApplication::processEvents();
        }
        return ms;
    }();

    list.setSongs(songs);
    list.updateVisibleRowsNow();
    QWidget* viewport = list.scrollArea()->viewport();
    QScrollBar* bar = list.scrollArea()->verticalScrollBar();
    QImage device(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    // Grows through plain and glass steps alike and is not set back: with 60 rounds the plain
    // steps end at 7200, the untimed one reaches 7320 and the glass steps end at 14520.
    int value = 0;
    int worstCards = 0;
    auto step = [&] {
        value += 120; // one wheel notch
        bar->setValue(value);
        list.updateVisibleRowsNow();
        // The image is reused and render() draws over what is there, so the last picture is wiped
        // first. The wipe counts in the step's time.
        device.fill(Qt::transparent);
        viewport->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    };
    auto steps = [&] {
        QList<double> ms;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            step();
            ms << t.nsecsElapsed() / 1e6;
            worstCards = std::max(worstCards, list.createdCardCount());
            QCoreApplication::processEvents();
        }
        return ms;
    };
    const QList<double> plain = steps();

    AppearanceSettings::instance()->setLiquidGlassEnabled(true);
    if (!waitForGlass(1.0)) {
        std::fprintf(stderr, "the liquid glass did not reach progress 1\n");
        return 2;
    }
    step(); // the glass surfaces once
    const QList<double> glass = steps();
    AppearanceSettings::instance()->setLiquidGlassEnabled(false);
    // Lets the fade finish before the process ends.
    waitForGlass(0.0);

    // The division rounds down, and the 2 covers rows cut off at the top and bottom edges. With a
    // pitch of 80, for example, 700 / 80 gives 8, so 10 rows count as in view and 20 cards are
    // allowed.
    const int inView = kViewport.height() / SongListWidget::kRowPitch + 2;
    std::printf("Song list, %d songs, viewport %dx%d, %d rounds; cards created %d (rows in view %d + 10 allowed)\n",
                kSongs, viewport->width(), viewport->height(), rounds, worstCards, inView);
    bool ok = BenchFigures::report("setSongs of 100,000 songs", BenchFigures::of(setSongs), kSetSongsGoalMs);
    // The call stands before "&& ok" so that its line is printed even after an earlier figure
    // missed its goal.
    ok = BenchFigures::report("scroll step, plain", BenchFigures::of(plain), kStepGoalMs) && ok;
    ok = BenchFigures::report("scroll step, liquid glass at 1", BenchFigures::of(glass), kGlassStepGoalMs) && ok;
    if (worstCards > inView + 10) {
        std::printf("cards created OVER the rows in view plus 10\n");
        ok = false;
    }
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    // A missed goal or too many cards is only printed; the exit code stays 0.
    return 0;
}
