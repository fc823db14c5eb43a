// Times the main window from the start of its constructor to its first paint,
// offscreen, in a fresh home whose play queue holds 1,000 demo tracks: the
// first window of the process (every service created on the way) and later
// ones. The multimedia backend's start (the first player of the process) is
// timed apart. Goal: at most 300 ms for the first window.
//
// Then switches between the dark and the light look in a 1280 x 800 window as
// a session leaves it, against the fake service on 127.0.0.1: the home page, a
// playlist of 300 songs, the settings page and the now-playing page built;
// once with the playlist shown (its rows bound), once with the settings page
// shown, where the look is chosen. A switch is timed from setMode through two
// passes over the events it posted (the repaints and layouts it asked for);
// the GUI thread's processor time is shown beside it. Goal: at most 150 ms.
//
//   ./dev.sh bench                                     (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_mainwindow [rounds]

#include "account/SettingsPage.h"
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/PlaylistDetailPage.h"
#include "playback/PlayerEngine.h"
#include "shell/MainWindow.h"
#include "support/BenchFigures.h"
#include "support/BenchSongService.h"
#include "support/FakeMusicService.h"
#include "support/TestTracks.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QTcpServer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double kGoalMs = 300.0;
constexpr double kThemeSwitchGoalMs = 150.0;
constexpr int kQueueTracks = 1000;
constexpr int kPlaylistSongs = 300;
constexpr int kPlaylistId = 7;

// Notes the moment the first paint event reaches a widget of the window.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    QWidget* window = nullptr;
    double atMs = -1;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (atMs < 0 && window && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == window)
                atMs = double(m_clock.nsecsElapsed()) / 1e6;
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

double oneWindow()
{
    QElapsedTimer clock;
    FirstPaint probe(clock);
    qApp->installEventFilter(&probe);
    clock.start();
    auto window = std::make_unique<MainWindow>();
    probe.window = window.get();
    window->show();
    while (probe.atMs < 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    qApp->removeEventFilter(&probe);
    return probe.atMs;
}

void servePlaylist(FakeMusicService& service)
{
    QJsonArray songs;
    for (int i = 1; i <= kPlaylistSongs; ++i) {
        QJsonObject song = BenchSongService::song(i, QStringLiteral("(Live)"), 40);
        song.insert(QStringLiteral("playable"), i % 50 != 0);
        songs.append(song);
    }
    service.on("GET", QStringLiteral("/api/user/playlist/music/%1").arg(kPlaylistId),
               FakeResponse::json({{QStringLiteral("success"), true},
                                   {QStringLiteral("total"), kPlaylistSongs},
                                   {QStringLiteral("musicList"), songs}}));
    const QJsonObject playlist {{QStringLiteral("name"), QStringLiteral("Bench mix")},
                                {QStringLiteral("firstMusicId"), 1}};
    service.on("GET", QStringLiteral("/api/playlist/%1").arg(kPlaylistId),
               FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("playlist"), playlist}}));
    service.on("GET", QStringLiteral("/api/music/cover/:id"), FakeResponse(404));
}

// Times `rounds` switches of the look (after one that warms the caches of
// both looks): the wall time of each, through two passes over the events it
// posted, and the GUI thread's processor time in it.
void timeSwitches(int rounds, QList<double>& wall, QList<double>& cpu)
{
    Theme::ThemeManager* theme = Theme::ThemeManager::instance();
    for (int i = 0; i <= rounds; ++i) {
        QElapsedTimer clock;
        const double cpuBefore = BenchFigures::threadCpuMs();
        clock.start();
        theme->setMode(theme->isDarkMode() ? Theme::ThemeMode::Light : Theme::ThemeMode::Dark);
        // Everything the switch posted (the repaints, the layouts).
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const double wallMs = double(clock.nsecsElapsed()) / 1e6;
        const double cpuMs = BenchFigures::threadCpuMs() - cpuBefore;
        if (i > 0) {
            wall << wallMs;
            cpu << cpuMs;
        }
        BenchFigures::runEventsFor(150);
    }
}

struct SwitchFigures {
    QList<double> wall;
    QList<double> cpu;
};

// The window of a session and its switches, with the playlist shown and then
// with the settings page shown. False when the scene could not be built.
bool themeSwitches(int rounds, SwitchFigures& playlistShown, SwitchFigures& settingsShown)
{
    FakeMusicService service;
    if (!service.listen()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return false;
    }
    servePlaylist(service);
    Theme::setApiBase(service.baseUrl().toString());
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);

    std::unique_ptr<MainWindow> window = TestWindow::create();
    window->resize(1280, 800);
    window->show();
    BenchFigures::runEventsFor(200);
    window->switchPage(window->settingsPage());
    BenchFigures::runEventsFor(100);
    window->openPlayerPage();
    BenchFigures::runEventsFor(200);
    window->closePlayerPage();
    BenchFigures::runEventsFor(200);
    window->showPlaylistDetailPage(kPlaylistId);
    QDeadlineTimer deadline(20000);
    while (window->playlistDetailPage()->filteredSongs().size() != kPlaylistSongs && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window->playlistDetailPage()->filteredSongs().size() != kPlaylistSongs) {
        std::fprintf(stderr, "the playlist did not load\n");
        return false;
    }
    BenchFigures::runEventsFor(500);
    timeSwitches(rounds, playlistShown.wall, playlistShown.cpu);
    window->switchPage(window->settingsPage());
    BenchFigures::runEventsFor(300);
    timeSwitches(rounds, settingsShown.wall, settingsShown.cpu);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QApplication::setQuitOnLastWindowClosed(false);
    const int rounds = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 6;
    // The window's own log lines would drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    });

    // Nothing leaves the machine: the service address is a loopback port that
    // was free a moment ago, so every request the window sends is refused.
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            std::fprintf(stderr, "no loopback port\n");
            return 1;
        }
        Theme::setApiBase(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    }

    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "database could not be opened\n");
        return 1;
    }
    PlaylistDatabase::instance()->setQueueMusic(TestTracks::demoQueue(kQueueTracks), 0);
    // As at start-up, the session (and its keyring probe) opens before the window.
    UserManager::instance();

    // The multimedia backend starts with the first player of the process; on
    // a machine without a sound server that alone takes seconds. It is timed
    // on its own so that the window's figure shows the window.
    QElapsedTimer backendClock;
    backendClock.start();
    delete new PlayerEngine;
    const double backendMs = double(backendClock.nsecsElapsed()) / 1e6;

    const double first = oneWindow();
    QList<double> later;
    for (int i = 1; i < rounds; ++i)
        later << oneWindow();
    std::sort(later.begin(), later.end());

    std::printf("%-44s %7.1f ms\n", "multimedia backend start (first player)", backendMs);
    const bool ok = first >= 0 && first <= kGoalMs;
    std::printf("%-44s %7.1f ms  goal %.0f ms  %s\n", "main window, first (constructor to first paint)", first,
                kGoalMs, ok ? "ok" : "OVER");
    std::printf("%-44s median %7.1f ms  worst %7.1f ms\n", "main window, later ones", later.at(later.size() / 2),
                later.last());

    SwitchFigures playlistShown;
    SwitchFigures settingsShown;
    if (!themeSwitches(std::max(10, 2 * rounds), playlistShown, settingsShown))
        return 1;
    for (const auto& [name, figures] : {std::pair {"theme switch, playlist shown", &playlistShown},
                                        std::pair {"theme switch, settings shown", &settingsShown}}) {
        BenchFigures::report(name, BenchFigures::of(figures->wall), kThemeSwitchGoalMs);
        std::printf("  its GUI thread processor time: median %.1f ms\n", BenchFigures::of(figures->cpu).median);
    }
    return 0;
}
