// Times the favourites page's filter over 20,000 favourites from the fake
// service: one keystroke in the search box (the filter over all songs, the
// list given the result, the header updated), for queries that keep many,
// few and no songs, and the text filter alone (a keystroke, and the folding
// of the texts it does once per list).
// Goal: at most 10 ms a keystroke (median).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_favoritesfilter [rounds]   (this one alone)

#include "pages/library/CoverHeader.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/SongTextFilter.h"
#include "service/ApiClient.h"
#include "support/BenchFigures.h"
#include "support/BenchSongService.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>

#include <cstdio>

namespace {

constexpr double kKeystrokeGoalMs = 10.0;
constexpr int kFavorites = 20000;

QJsonArray favoriteList()
{
    QJsonArray list;
    for (int i = 1; i <= kFavorites; ++i)
        list.append(BenchSongService::song(i, QStringLiteral("Love Song"), 2500));
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = BenchSongService::rounds(argc, argv, 30);
    BenchSongService bench;
    if (!bench.start({{QStringLiteral("nickname"), QStringLiteral("Bench")}}))
        return 2;
    bench.service().on(
        "GET", QStringLiteral("/api/user/favorites"),
        FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("favorites"), favoriteList()}}));

    ApiClient client(nullptr);
    FavoritesPage page(&client, nullptr);
    page.resize(1200, 800);
    page.show();
    page.refresh();
    QDeadlineTimer deadline(30000);
    while (page.allSongs().size() != kFavorites && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (page.allSongs().size() != kFavorites) {
        std::fprintf(stderr, "the favourites did not load\n");
        return 2;
    }

    QLineEdit* edit = page.coverHeader()->searchEdit();
    // Typing "love song 1" and deleting it again, one character at a time.
    const QString typed = QStringLiteral("love song 1");
    QStringList steps;
    for (int i = 1; i <= typed.size(); ++i)
        steps << typed.left(i);
    for (int i = typed.size() - 1; i >= 0; --i)
        steps << typed.left(i);
    QList<double> keystrokes;
    for (int r = 0; r < rounds; ++r) {
        for (const QString& step : steps) {
            QElapsedTimer t;
            t.start();
            edit->setText(step);
            keystrokes << t.nsecsElapsed() / 1e6;
        }
        QCoreApplication::processEvents();
    }

    QList<double> none;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        edit->setText(r % 2 ? QStringLiteral("zzzz") : QStringLiteral("zzz"));
        none << t.nsecsElapsed() / 1e6;
    }
    edit->clear();
    const qsizetype allShown = page.filteredSongs().size();

    // The text filter alone: folding a list once, then a keystroke over it.
    const BenchFigures foldOnly = BenchFigures::measure(rounds, [&] {
        SongTextFilter fresh;
        fresh.prepare(page.allSongs());
    });
    SongTextFilter filter;
    qsizetype kept = 0;
    const BenchFigures filterOnly = BenchFigures::measure(rounds, [&] {
        kept = filter.apply(page.allSongs(), QStringLiteral(" artist 12 ")).size();
    });

    std::printf("Favourites filter: %d favourites, %d rounds of %lld keystrokes\n", kFavorites, rounds,
                static_cast<long long>(steps.size()));
    bool ok = BenchFigures::report("one keystroke (typing and deleting \"love song 1\")", BenchFigures::of(keystrokes),
                                   kKeystrokeGoalMs);
    ok = BenchFigures::report("one keystroke matching nothing", BenchFigures::of(none), kKeystrokeGoalMs) && ok;
    std::printf("  the text filter alone (%lld kept): median %.2f ms\n", static_cast<long long>(kept), filterOnly.median);
    std::printf("  folding the 20,000 songs' texts, once per list: median %.2f ms\n", foldOnly.median);
    if (allShown != kFavorites) {
        std::fprintf(stderr, "wrong: %lld shown after clearing\n", static_cast<long long>(allShown));
        return 1;
    }
    return 0;
}
