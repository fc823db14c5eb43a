// Cold start of the real program: the `vezorivev` binary of this build dir
// started several rounds, each in a fresh home (consent given, the
// default-player question turned off, 1,000 demo tracks in the play queue of
// the library database), offscreen, against the standalone fake service on
// 127.0.0.1. Per round: process start to the first paint of the main window
// (the program prints the moment when VESK_REPORT_FIRST_PAINT is set),
// resident memory 5 s after that paint, then SIGTERM and a check that the
// program ended with 0. Goals: at most 400 ms to the first paint, at most
// 120 MiB resident. A second series gives each fresh home the GStreamer
// registry the first round built, as on a desktop where a GStreamer program
// ran before: the difference is the one-time plugin scan.
//
//   ./dev.sh bench                                     (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_coldstart [rounds]
//
// Without the fake service in the build dir (tests switched off) the
// program's service address is a closed loopback port.

#include "app/FirstPaintReport.h"
#include "library/PlaylistDatabase.h"
#include "support/BenchFigures.h"
#include "support/FakeServiceProcess.h"
#include "support/ProgramHome.h"
#include "support/XvfbServer.h"
#include "support/TestTracks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr double kGoalFirstPaintMs = 400.0;
constexpr double kGoalResidentMiB = 120.0;
constexpr int kQueueTracks = 1000;
constexpr int kSettleMs = 5000;
constexpr int kFirstPaintWaitMs = 30000;
constexpr int kExitWaitMs = 15000;

const QString kAppName = QStringLiteral("VezoRivev");

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A fresh home as the program finds it on a user's second start, whose
// library database's play queue holds the demo tracks.
bool prepareHome(const QString& root, const QString& apiBase)
{
    if (!ProgramHome::prepare(root, apiBase))
        return false;
    // The database lives in the data folder the program will see.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    PlaylistDatabase* db = PlaylistDatabase::instance();
    if (!db->init())
        return false;
    db->setQueueMusic(TestTracks::demoQueue(kQueueTracks), 0);
    const bool saved = db->getQueue().size() == kQueueTracks;
    db->close();
    return saved;
}

// Where the program draws: off screen, or in a window on the X display with
// the toolkit's OpenGL integration as it comes (Xvfb's GLX, Mesa) or without.
enum class Display { Offscreen, XcbWithGl, XcbWithoutGl };
Display g_display = Display::Offscreen;

QProcessEnvironment programEnvironment(const QString& root)
{
    QProcessEnvironment env = ProgramHome::environment(
        root, g_display == Display::Offscreen ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (g_display == Display::XcbWithGl)
        env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    else if (g_display == Display::XcbWithoutGl)
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QLatin1String(FirstPaintReport::kVariable), QStringLiteral("1"));
    return env;
}

struct Round
{
    double firstPaintMs = -1; // spawn to first paint, on the monotonic clock
    double selfReportedMs = -1; // the program's own figure from its kernel start time
    double residentMiB = -1;
    double peakMiB = -1;
    QString failure; // the round gave no figures, or the program did not end cleanly
};

// Reads the program's stderr (its log) line by line until `until` or the
// deadline; keeps the last lines for a failure message.
class LogReader
{
public:
    explicit LogReader(QProcess& process)
        : m_process(process)
    {
    }
    QStringList tail;

    // Returns the first line containing `marker`, or an empty array.
    QByteArray waitFor(const QByteArray& marker, QDeadlineTimer deadline)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                keep(line);
                if (!marker.isEmpty() && line.contains(marker))
                    return line;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

private:
    void keep(const QByteArray& line)
    {
        tail << QString::fromUtf8(line).trimmed();
        if (tail.size() > 12)
            tail.removeFirst();
    }
    QProcess& m_process;
};

// GStreamer's plugin registry (the files of <cache>/gstreamer-1.0): a fresh
// home has none, so the first player of the process has every plugin scanned;
// on a desktop where any GStreamer program ran before, it is there.
using Registry = QMap<QString, QByteArray>;

QString registryFolder(const QString& root)
{
    return root + QStringLiteral("/cache/gstreamer-1.0");
}

void keepRegistry(const QString& root, Registry* registry)
{
    const QDir folder(registryFolder(root));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            registry->insert(name, file.readAll());
    }
}

bool seedRegistry(const QString& root, const Registry& registry)
{
    if (!QDir().mkpath(registryFolder(root)))
        return false;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        QFile file(registryFolder(root) + QLatin1Char('/') + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// One start of the program in a fresh home; with a non-empty `registry` the
// home gets that GStreamer registry, with an empty one the registry the
// program built is kept there.
Round oneRound(const QString& program, const QString& apiBase, Registry* registry)
{
    Round round;
    QTemporaryDir root;
    // As with the tests, VZ_KEEP_TEST_HOME keeps the home for a look (or a
    // start of the program by hand) afterwards.
    if (qEnvironmentVariableIsSet("VZ_KEEP_TEST_HOME")) {
        root.setAutoRemove(false);
        std::fprintf(stderr, "round home kept: %s\n", qUtf8Printable(root.path()));
    }
    if (!root.isValid() || !prepareHome(root.path(), apiBase)
        || (!registry->isEmpty() && !seedRegistry(root.path(), *registry))) {
        round.failure = QStringLiteral("fresh home could not be prepared");
        return round;
    }

    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(programEnvironment(root.path()));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    LogReader log(process);

    const double spawnedAt = monotonicMs();
    process.start();
    if (!process.waitForStarted(5000)) {
        round.failure = QStringLiteral("program did not start: ") + process.errorString();
        return round;
    }

    // "first paint at <N> ms since process start (monotonic <M> ms)"
    const QByteArray line = log.waitFor("first paint at ", QDeadlineTimer(kFirstPaintWaitMs));
    const qsizetype at = line.indexOf("first paint at ");
    const qsizetype mono = line.indexOf("(monotonic ");
    if (at >= 0 && mono > at) {
        round.selfReportedMs = line.mid(at + 15).split(' ').value(0).toDouble();
        round.firstPaintMs = line.mid(mono + 11).split(' ').value(0).toDouble() - spawnedAt;

        log.waitFor({}, QDeadlineTimer(kSettleMs));
        if (process.state() == QProcess::Running) {
            round.residentMiB = BenchFigures::residentMiB(process.processId());
            round.peakMiB = BenchFigures::residentMiB(process.processId(), "VmHWM:");
        }
    } else {
        round.failure = QStringLiteral("no first paint within %1 s").arg(kFirstPaintWaitMs / 1000);
    }

    if (process.state() == QProcess::Running) {
        process.terminate();
        log.waitFor({}, QDeadlineTimer(kExitWaitMs));
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        if (round.failure.isEmpty())
            round.failure = QStringLiteral("no exit within %1 s of SIGTERM").arg(kExitWaitMs / 1000);
    } else if (round.failure.isEmpty()
               && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        round.failure = QStringLiteral("exit after SIGTERM: status %1, code %2")
                            .arg(int(process.exitStatus()))
                            .arg(process.exitCode());
    }
    if (!round.failure.isEmpty())
        round.failure += QStringLiteral("; last log lines:\n  ") + log.tail.join(QStringLiteral("\n  "));
    else if (registry->isEmpty())
        keepRegistry(root.path(), registry);
    return round;
}

// Median, best and worst in MiB, against `goal` when it is positive.
void printMiB(const char* name, QList<double> values, double goal)
{
    std::sort(values.begin(), values.end());
    const double median = values.at(values.size() / 2);
    std::printf("%-48s median %7.1f MiB  best %7.1f MiB  worst %7.1f MiB", name, median, values.first(),
                values.last());
    if (goal > 0)
        std::printf("  goal %.0f MiB  %s", goal, median <= goal ? "ok" : "OVER");
    std::printf("\n");
}

// Runs `rounds` starts and prints their figures under `title`. In a series
// that starts without a registry each round has a fresh one.
void runSeries(const char* title, int rounds, const QString& program, const QString& apiBase, Registry* registry,
               bool fresh)
{
    QList<double> paint, selfReported, resident, peak;
    int clean = 0;
    for (int i = 0; i < rounds; ++i) {
        Registry none;
        const Round round = oneRound(program, apiBase, fresh && i > 0 ? &none : registry);
        if (round.failure.isEmpty())
            ++clean;
        else
            std::fprintf(stderr, "%s, round %d: %s\n", title, i + 1, qUtf8Printable(round.failure));
        if (round.firstPaintMs < 0 || round.residentMiB < 0)
            continue;
        paint << round.firstPaintMs;
        selfReported << round.selfReportedMs;
        resident << round.residentMiB;
        peak << round.peakMiB;
    }

    std::printf("%s: %d of %d rounds ended cleanly (exit 0 on SIGTERM)\n", title, clean, rounds);
    if (paint.isEmpty()) {
        std::printf("  %-46s no figures  OVER\n", "process start to first paint");
        return;
    }
    BenchFigures::report("  process start to first paint", BenchFigures::of(paint), kGoalFirstPaintMs);
    std::printf("  %-46s best   %7.2f ms  (the program's own count from its kernel start time: median %.0f ms)\n",
                "", *std::min_element(paint.begin(), paint.end()), BenchFigures::of(selfReported).median);
    printMiB("  resident memory 5 s after the first paint", resident, kGoalResidentMiB);
    printMiB("  peak resident memory (VmHWM) by then", peak, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The names the program's own settings and data folders are made of.
    QCoreApplication::setApplicationName(kAppName);
    QCoreApplication::setOrganizationName(kAppName);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 4;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    });

    const QString binDir = QCoreApplication::applicationDirPath();
    const QString program = ProgramHome::builtProgram();
    if (program.isEmpty())
        return 1;
    FakeServiceProcess service;
    const QString fake = binDir + QStringLiteral("/fake-music-service");
    const bool fakeBuilt = QFileInfo(fake).isExecutable();
    QString apiBase;
    if (fakeBuilt) {
        if (!service.start(fake)) {
            std::fprintf(stderr, "the fake service did not start\n");
            return 1;
        }
        apiBase = service.apiBase();
    } else {
        // A port that was free a moment ago: every request is refused at once.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            std::fprintf(stderr, "no loopback service address for the program\n");
            return 1;
        }
        apiBase = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }

    std::printf("cold start, %d tracks in the queue, service %s\n", kQueueTracks,
                fakeBuilt ? "fake on 127.0.0.1" : "refused on 127.0.0.1");
    Registry registry;
    runSeries("fresh home", rounds, program, apiBase, &registry, true);
    if (registry.isEmpty())
        std::printf("(no GStreamer registry was written: the series with one is left out)\n");
    else
        runSeries("fresh home, GStreamer registry present", rounds, program, apiBase, &registry, false);
    // On an X display the window is real: with OpenGL at hand the program
    // must start and hold memory as it does without.
    XvfbServer xvfb;
    if (!registry.isEmpty() && xvfb.startForThisProcess()) {
        g_display = Display::XcbWithGl;
        runSeries("on the X display, OpenGL as it comes, registry present", rounds, program, apiBase, &registry, false);
        g_display = Display::XcbWithoutGl;
        runSeries("on the X display, without OpenGL, registry present", rounds, program, apiBase, &registry, false);
    }
    return 0;
}
