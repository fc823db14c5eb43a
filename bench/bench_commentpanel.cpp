// Times the comment drawer as the user meets it, open in a window against the
// fake service on 127.0.0.1: the tenth page of comments (a further page of 20
// comments with 3 replies each, appended to the 180 already shown) from the
// click on "加载更多" until its cards are laid out and painted, and a theme
// change over the cards of those 200 comments (800 with their replies, which
// their cards draw), restyling them as they stand without asking for any
// avatar. Goals: at most 60 ms and 150 ms.
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_commentpanel [rounds]      (this one alone)

#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "pages/browse/CommentPanel.h"
#include "service/ApiClient.h"
#include "support/BenchFigures.h"
#include "support/FakeComments.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kFurtherPageGoalMs = 60.0;
constexpr double kThemeRebuildGoalMs = 150.0;
constexpr int kPages = 10;
constexpr int kPerPage = 20;
constexpr int kReplies = 3;

struct Drawer
{
    FakeMusicService& service;
    QWidget window;
    ApiClient client;
    CommentPanel* panel = new CommentPanel(&client, &window);
    QLayout* list = panel->findChild<QWidget*>(QStringLiteral("cmtList"))->layout();
    QPushButton* more = panel->findChild<QPushButton*>(QStringLiteral("cmtLoadMore"));
    QPushButton* refresh = panel->findChild<QPushButton*>(QStringLiteral("cmtRefresh"));

    explicit Drawer(FakeMusicService& s)
        : service(s)
    {
        window.resize(1100, 800);
        window.show();
        panel->openFor(1);
        waitForRows(kPerPage);
    }
    // Until the list holds `rows` top-level cards and nothing is left to do.
    void waitForRows(int rows)
    {
        while (list->count() < rows || !more->isEnabled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    // Until every avatar asked for has come, so that none lands inside a timing.
    void settleAvatars()
    {
        while (service.inFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        BenchFigures::runEventsFor(50);
    }
    void loadPage(int page)
    {
        more->click();
        waitForRows(page * kPerPage);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 10;

    FakeMusicService service;
    if (!service.listen()) {
        std::fprintf(stderr, "cannot start the fake service\n");
        return 1;
    }
    FakeMusicCatalogue::install(service); // avatars
    FakeComments::serveGenerated(service, kPages + 1, kPerPage, kReplies);
    Theme::setApiBase(service.baseUrl().toString());
    app.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());

    Drawer drawer(service);
    QList<double> pages;
    QList<double> busy; // this thread's CPU time in each tenth page, apart from waiting on a loaded machine
    for (int i = 0; i < rounds; ++i) {
        drawer.refresh->click();
        drawer.waitForRows(kPerPage);
        for (int page = 2; page < kPages; ++page)
            drawer.loadPage(page);
        drawer.settleAvatars();
        const double busyBefore = BenchFigures::threadCpuMs();
        pages << BenchFigures::measure(1, [&] { drawer.loadPage(kPages); }).median;
        busy << BenchFigures::threadCpuMs() - busyBefore;
    }
    drawer.settleAvatars();

    Theme::ThemeManager* theme = Theme::ThemeManager::instance();
    int round = 0;
    const int asked = service.requestCount();
    const BenchFigures rebuild = BenchFigures::measure(rounds, [&] {
        theme->setMode(round++ % 2 == 0 ? Theme::ThemeMode::Light : Theme::ThemeMode::Dark);
        QCoreApplication::processEvents();
    });
    const int askedAgain = service.requestCount() - asked;

    bool ok = BenchFigures::report("tenth page appended (laid out, painted)", BenchFigures::of(pages),
                                   kFurtherPageGoalMs);
    ok = BenchFigures::report("theme change over 200 comments", rebuild, kThemeRebuildGoalMs) && ok;
    std::printf("this thread busy during the tenth page: median %.2f ms\n", BenchFigures::of(busy).median);
    std::printf("requests during the theme changes: %d\n", askedAgain);
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    QSettings().clear();
    return 0;
}
