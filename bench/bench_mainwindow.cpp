// Times the main window from the start of its constructor to its first paint,
// offscreen, in a fresh home whose play queue holds 1,000 demo tracks: the
// first window of the process (every service created on the way) and later
// ones. The multimedia backend's start (the first player of the process) is
// timed apart. Goal: at most 300 ms for the first window.
//
//   ./dev.sh bench                                     (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_mainwindow [rounds]

#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "shell/MainWindow.h"
#include "support/TestTracks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTcpServer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double kGoalMs = 300.0;
constexpr int kQueueTracks = 1000;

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
    return 0;
}
