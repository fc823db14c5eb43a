// Times the favourites page's filter over 20,000 favourites from the fake
// service: one keystroke in the search box (the filter over all songs, the
// list given the result, the header updated), for queries that keep many,
// few and no songs, and the text filter alone (a keystroke, and the folding
// of the texts it does once per list).
// Goal: at most 10 ms a keystroke (median).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_favoritesfilter [rounds]   (this one alone)

#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/CoverHeader.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/SongTextFilter.h"
#include "service/ApiClient.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kKeystrokeGoalMs = 10.0;
constexpr int kFavorites = 20000;

QJsonArray favoriteList()
{
    QJsonArray list;
    for (int i = 1; i <= kFavorites; ++i) {
        list.append(QJsonObject{
            {QStringLiteral("id"), i},
            {QStringLiteral("title"), QStringLiteral("一首很长很长的中文歌曲名字 %1 Love Song").arg(i)},
            {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i % 700)},
            {QStringLiteral("album"), QStringLiteral("Album %1").arg(i % 2500)},
            {QStringLiteral("duration"), 180 + i % 200},
            {QStringLiteral("maxQuality"), QStringLiteral("sq")},
        });
    }
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 30;
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "the database did not open\n");
        return 2;
    }
    FakeMusicService service;
    if (!service.listen()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 2;
    }
    Theme::setApiBase(service.baseUrl().toString());
    service.on("GET", QStringLiteral("/api/user/favorites"),
               FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("favorites"), favoriteList()}}));
    service.on("GET", QStringLiteral("/api/music/cover/:id"), FakeResponse(404));
    UserManager::instance()->setLoginInfo(QStringLiteral("bench-token"), {{QStringLiteral("nickname"), QStringLiteral("Bench")}}, {});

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
