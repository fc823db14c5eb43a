// Times the main window's assistant-server set-up (the tool bridge with its
// hooks, the server handed to the settings page, and the start on its port)
// with the server switched on in the settings, offscreen, in a fresh home.
// The set-up runs inside the window's constructor: its figure is the gap
// between the two start-up lines around it. Goal: at most 10 ms.
//
//   ./dev.sh bench                                     (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_mcpsetup [rounds]

#include "app/UserManager.h"
#include "assistant/McpServer.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "shell/MainWindow.h"
#include "support/BenchFigures.h"
#include "support/LoopbackPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double kGoalMs = 10.0;

QElapsedTimer g_clock;
double g_afterUi = -1;
double g_afterMcp = -1;

void onMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("[Startup] setupUi ")))
        g_afterUi = double(g_clock.nsecsElapsed()) / 1e6;
    else if (message.startsWith(QLatin1String("[Startup] setupMcpServer ")))
        g_afterMcp = double(g_clock.nsecsElapsed()) / 1e6;
    else if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QApplication::setQuitOnLastWindowClosed(false);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 15;
    qInstallMessageHandler(onMessage);
    g_clock.start();

    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "database could not be opened\n");
        return 1;
    }
    UserManager::instance();
    delete new PlayerEngine; // the multimedia backend's first start is not the set-up's

    QSettings settings;
    settings.setValue(QStringLiteral("defaultMusicPlayer/skipPrompt"), true);
    settings.setValue(QStringLiteral("mcp/enabled"), true);
    settings.setValue(QStringLiteral("mcp/token"), QStringLiteral("bench-token"));
    settings.setValue(QStringLiteral("mcp/allowRemote"), false);

    QList<double> samples;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        settings.setValue(QStringLiteral("mcp/port"), LoopbackPort::unused());
        settings.sync();
        g_afterUi = g_afterMcp = -1;
        auto window = std::make_unique<MainWindow>();
        if (!window->mcpServer() || !window->mcpServer()->isRunning())
            ++failures;
        if (g_afterUi >= 0 && g_afterMcp >= g_afterUi)
            samples << g_afterMcp - g_afterUi;
        window.reset();
        QCoreApplication::processEvents();
    }
    if (failures)
        std::fprintf(stderr, "the server did not start in %d of %d rounds\n", failures, rounds);
    BenchFigures::report("setupMcpServer, server enabled", BenchFigures::of(samples), kGoalMs);
    return 0;
}
