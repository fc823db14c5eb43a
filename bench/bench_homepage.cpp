// Times the home page as the main window shows it: constructing the page in an
// open 1280 x 800 window until the five cards of a canned recommendation
// reply (from the fake service on 127.0.0.1, covers already cached) are laid
// out and painted, and one repaint of the whole page with liquid glass on and
// every glass surface cached. Goals: at most 30 ms to build, at most 16 ms for
// a paint.
//
//   ./dev.sh bench                                  (all benchmarks)
//   build/bench/bin/bench_homepage [rounds]         (this one alone)

#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "library/CoverCache.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/PlaylistCard.h"
#include "service/ApiClient.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"

#include <QApplication>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kBuildGoalMs = 30.0;
constexpr double kPaintGoalMs = 16.0;
const QSize kWindow(1280, 800);

FakeResponse fivePlaylists()
{
    QJsonArray list;
    for (int id = 1; id <= 5; ++id) {
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), QStringLiteral("推荐歌单 %1").arg(id)},
                                {QStringLiteral("musicCount"), 10 * id},
                                {QStringLiteral("firstMusicCover"), QStringLiteral("/api/music/cover/%1").arg(id)},
                                {QStringLiteral("creator"), QJsonObject{{QStringLiteral("nickname"), QStringLiteral("演示")}}}});
    }
    return FakeResponse::json({{QStringLiteral("success"), true},
                               {QStringLiteral("personalized"), false},
                               {QStringLiteral("data"), list}});
}

QPixmap backdrop()
{
    QPixmap pixmap(kWindow);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, kWindow.width(), kWindow.height());
    g.setColorAt(0, QColor(15, 23, 41));
    g.setColorAt(0.5, QColor(124, 221, 241));
    g.setColorAt(1, QColor(94, 99, 187));
    p.fillRect(pixmap.rect(), g);
    return pixmap;
}

// Runs the event loop until `done` holds (false after 5 s), without the
// pauses of a polling wait.
bool waitUntil(const std::function<bool()>& done)
{
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(5000);
    while (!done()) {
        if (!guard.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// An open window standing in for the main window's page stack.
struct Window
{
    QWidget widget;
    QVBoxLayout* layout = new QVBoxLayout(&widget);
    ApiClient api;
    QPointer<HomePage> page;

    Window()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        widget.resize(kWindow);
        const QPixmap image = backdrop();
        widget.setProperty("veskLiquidBackdrop", image);
        widget.setProperty("veskFrostedBackdrop", image);
        widget.show();
        QCoreApplication::processEvents();
    }
    // Builds a page and lets it load, lay out its five cards and paint.
    bool build()
    {
        page = new HomePage(&api, &widget);
        page->setFirstLoadDelayMs(0);
        layout->addWidget(page);
        page->show();
        const bool loaded = waitUntil([this] { return page->findChildren<PlaylistCard*>().size() == 5; });
        QCoreApplication::processEvents();
        return loaded;
    }
    void drop()
    {
        delete page;
        QCoreApplication::processEvents();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 30;

    FakeMusicService service;
    if (!service.listen()) {
        std::fprintf(stderr, "bench_homepage: cannot start the fake service\n");
        return 1;
    }
    FakeMusicCatalogue::install(service);
    service.on("GET", QStringLiteral("/api/music/cover/:id"), [](FakeExchange* ex) {
        ex->respond(FakeResponse::bytes(FakeMusicCatalogue::coverPng(ex->request().params.value(QStringLiteral("id")).toInt()),
                                        "image/png"));
    });
    service.on("GET", QStringLiteral("/api/playlists/recommended"), fivePlaylists());
    Theme::setApiBase(service.baseUrl().toString());
    app.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
    AppearanceSettings::instance()->setLiquidGlassEnabled(true);
    waitUntil([] { return AppearanceSettings::instance()->liquidGlassProgress() >= 1.0; });

    Window window;
    // Warm-up: texts, icons, fonts and the five covers are loaded once.
    if (!window.build()) {
        std::fprintf(stderr, "bench_homepage: the cards never arrived\n");
        return 1;
    }
    const bool covers = waitUntil([] {
        for (int id = 1; id <= 5; ++id) {
            if (CoverCache::instance()->get(QString::number(id)).isNull())
                return false;
        }
        return true;
    });
    if (!covers) {
        std::fprintf(stderr, "bench_homepage: the covers never arrived\n");
        return 1;
    }
    window.drop();

    QList<double> builds;
    for (int i = 0; i < rounds; ++i) {
        bool loaded = false;
        builds << BenchFigures::measure(1, [&] { loaded = window.build(); }).median;
        if (!loaded) {
            std::fprintf(stderr, "bench_homepage: the cards never arrived\n");
            return 1;
        }
        window.drop(); // torn down outside the clock
    }

    // One paint of the settled page (faded in, glass rendered once).
    window.build();
    waitUntil([&] { return window.page->graphicsEffect() == nullptr; });
    window.page->repaint();
    const BenchFigures paint = BenchFigures::measure(rounds, [&] { window.page->repaint(); });

    bool ok = BenchFigures::report("build the page with five cards (laid out, painted)", BenchFigures::of(builds),
                                   kBuildGoalMs);
    ok = BenchFigures::report("one paint at 1280 x 800, glass cached", paint, kPaintGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    // The look eases back before the exit, so no animation outlives the loop.
    AppearanceSettings::instance()->setLiquidGlassEnabled(false);
    waitUntil([] { return AppearanceSettings::instance()->liquidGlassProgress() <= 0.0; });
    QSettings().clear();
    return 0;
}
