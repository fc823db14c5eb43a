// What playing costs the whole program: the `vezorivev` binary of this build
// dir on a private Xvfb, against the standalone fake service, in a fresh home
// per run, driven as the end-to-end test drives it (the assistant server, the
// pointer through xdotool). Each phase is the program's CPU time (user and
// system, all its threads, from /proc/<pid>/stat) over a fixed wall time, in
// percent of one core, with the GUI thread's share beside it:
//   - idle on the home page (no goal);
//   - a local 3-minute WAV playing, home page shown: at most 5 %;
//   - the now-playing page for that file (no lyrics): at most 10 %;
//   - the now-playing page for a demo track with word-timed lyrics: at most
//     35 % without OpenGL;
//   - the window minimised while that track plays: at most 2 %;
//   - a light/dark switch and back on the idle home page: the GUI thread's
//     CPU time for each (no goal).
// One run with the toolkit's X11 OpenGL switched off
// (QT_XCB_GL_INTEGRATION=none), one with it as it comes (Xvfb's GLX, Mesa's
// software renderer); after each, whether the program loaded a GL driver and
// what it said about OpenGL. A third run, without OpenGL, starts signed in as
// a member (the title bar's pill glows and pulses): idle on the home page, and
// again after signing out, each at most 1 % above the first run's idle. A
// fourth run, GL present, liquid glass on and signed in as a member, plays the
// sung track on the now-playing page without and then with the play-queue
// drawer open over it (its glass follows the page): the drawer at most 10 %
// above the page without it; then minimises the window with both open: at
// most 2 %.
//
//   ./dev.sh bench                                     (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_playingcost [seconds per phase] [drawer]
// ("drawer": the fourth run alone.)

#include "support/AudioFixtures.h"
#include "support/E2eDesktop.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeServiceProcess.h"
#include "support/LoopbackPort.h"
#include "support/McpClient.h"
#include "support/ProgramHome.h"
#include "support/XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kGoalHomePlaying = 5.0;
constexpr double kGoalPageNoLyrics = 10.0;
constexpr double kGoalPageLyrics = 35.0;
constexpr double kGoalMinimised = 2.0;
constexpr double kNoGoal = -1.0;
// Above the figure it is compared with.
constexpr double kGoalMemberAboveSignedOut = 1.0;
constexpr double kGoalDrawerAbovePage = 10.0;

constexpr int kLocalSeconds = 180;
constexpr int kLyricsTrack = 6; // the demo's longest sung track (88 s)
constexpr int kStartMs = 120000;
constexpr int kStepMs = 60000;
constexpr int kSettleMs = 3000; // after a change, before its phase is measured
constexpr int kExitWaitMs = 15000;

const QByteArray kToken = "bench-token";

// User plus system time in seconds of process `pid`, or of its thread `tid`
// (the GUI thread has the process's id); -1 when it cannot be read.
double cpuSeconds(qint64 pid, qint64 tid = 0)
{
    QFile stat(tid > 0 ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid)
                       : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The name in parentheses may hold spaces: the fields are counted after it,
    // from the state (field 3); utime and stime are fields 14 and 15.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    static const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One start of the program and its phases.
class PlayingRun
{
public:
    PlayingRun(const QString& program, const FakeServiceProcess& service, bool openGl, bool liquidGlass = false,
               bool member = false)
        : m_program(program)
        , m_service(service)
        , m_openGl(openGl)
        , m_liquidGlass(liquidGlass)
        , m_member(member)
    {
        // As with the tests, VZ_KEEP_TEST_HOME keeps the home (and the
        // program's log in it) for a look afterwards.
        if (qEnvironmentVariableIsSet("VZ_KEEP_TEST_HOME")) {
            m_root.setAutoRemove(false);
            std::printf("  home kept: %s\n", qUtf8Printable(m_root.path()));
        }
    }

    ~PlayingRun()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
    }

    // Starts the program and waits for its home page; false, with the
    // reason printed, when it did not come up.
    bool start()
    {
        const quint16 mcpPort = LoopbackPort::unused();
        QVariantMap settings{{QStringLiteral("mcp/enabled"), true},
                             {QStringLiteral("mcp/port"), mcpPort},
                             {QStringLiteral("mcp/token"), QString::fromLatin1(kToken)},
                             {QStringLiteral("appearance/liquidGlass"), m_liquidGlass}};
        if (m_member) {
            // The session of an earlier start (the demo account is a member),
            // as an older version kept it in the settings file.
            settings.insert(QStringLiteral("auth/token"), QString::fromLatin1(FakeAccountRoutes::kToken));
            settings.insert(QStringLiteral("auth/apiBase"), m_service.apiBase());
        }
        if (!m_root.isValid() || mcpPort == 0 || !ProgramHome::prepare(m_root.path(), m_service.apiBase(), settings))
            return failed("the fresh home could not be prepared");
        m_mcp.setServer(mcpPort, kToken);

        QProcessEnvironment env = ProgramHome::environment(m_root.path(), QStringLiteral("xcb"));
        m_service.pointOutsideHosts(&env);
        if (m_openGl)
            env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        else
            env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        m_app.setProgram(m_program);
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.setStandardOutputFile(logPath());
        m_app.start();
        if (!m_app.waitForStarted(10000))
            return failed("the program did not start: " + m_app.errorString().toUtf8());
        m_pid = m_app.processId();
        m_desktop.setPid(m_pid);

        m_window = m_desktop.waitForMainWindow(kStartMs);
        if (m_window.id.isEmpty())
            return failed("no main window");
        if (!E2eDesktop::waitUntil([this] { return tool("get_user_info").contains(QStringLiteral("logged_in")); },
                                   kStepMs))
            return failed("the assistant server does not answer");
        if (m_member
            && !E2eDesktop::waitUntil(
                [this] { return tool("get_vip_status").value(QStringLiteral("is_vip")).toBool(); },
                kStepMs))
            return failed("the stored session did not come back as a member");
        if (tool("open_page", {{QStringLiteral("page"), QStringLiteral("home")}}).isEmpty()
            || !E2eDesktop::waitForHomeCovers(m_window.rect, kStepMs))
            return failed("the home page's covers did not come");
        if (!E2eDesktop::waitSettled(m_window.rect, kStepMs))
            std::printf("  (the window did not come to rest within %d s)\n", kStepMs / 1000);
        pause(kSettleMs);
        return true;
    }

    // Idle on the home page, then a theme switch each way. The idle figure
    // is returned.
    double idleAndThemes(int seconds)
    {
        const Usage idle = phase("idle, home page", seconds, kNoGoal, false);
        for (const char* mode : {"dark", "light"}) {
            const double before = cpuSeconds(m_pid, m_pid);
            QElapsedTimer clock;
            clock.start();
            const bool switched = !tool("set_theme_mode", {{QStringLiteral("mode"), QLatin1String(mode)}}).isEmpty();
            const bool settled = switched && E2eDesktop::waitSettled(m_window.rect, kStepMs);
            // What the idle GUI thread spends in the same time is not the switch's.
            const double spent = cpuSeconds(m_pid, m_pid) - before - idle.guiPercent / 100.0 * clock.elapsed() / 1e3;
            const QByteArray name = QByteArray("theme switch to ") + mode + ", GUI thread";
            if (!switched)
                std::printf("  %-56s no figure: set_theme_mode failed  OVER\n", name.constData());
            else
                std::printf("  %-56s %7.0f ms of CPU (%s within %.1f s)\n", name.constData(), std::max(0.0, spent * 1e3),
                            settled ? "screen at rest" : "screen still moving", clock.elapsed() / 1e3);
        }
        pause(kSettleMs);
        return idle.percent;
    }

    // Signed in as a member, idle on the home page (the pill pulses), then
    // signed out, each against `signedOutIdle`, the idle of a start without
    // a session.
    void memberIdle(int seconds, double signedOutIdle)
    {
        const double goal = signedOutIdle >= 0 ? signedOutIdle + kGoalMemberAboveSignedOut : kNoGoal;
        phase("idle, home page, signed in as a member", seconds, goal, false);
        if (tool("logout").value(QStringLiteral("logged_in")).toBool(true)) {
            missed("idle, home page, after signing out", "the logout tool failed");
            return;
        }
        pause(kSettleMs);
        phase("idle, home page, after signing out", seconds, goal, false);
    }

    // The local file on the home page, then on the now-playing page.
    void localFile(const QString& path, int seconds)
    {
        if (tool("open_local_file", {{QStringLiteral("path"), path}}).isEmpty()) {
            missed("local file playing, home page", "open_local_file failed");
            return;
        }
        tool("set_play_mode", {{QStringLiteral("mode"), QStringLiteral("single")}});
        if (!waitPlaying(0)) {
            missed("local file playing, home page", "the file did not play");
            return;
        }
        pause(kSettleMs);
        phase("local file playing, home page", seconds, kGoalHomePlaying);

        if (!openNowPlaying()) {
            missed("now-playing page, local file (no lyrics)", "the page did not open");
            return;
        }
        pause(kSettleMs);
        phase("now-playing page, local file (no lyrics)", seconds, kGoalPageNoLyrics);
    }

    // The demo track with word-timed lyrics on the now-playing page, then
    // with the window minimised.
    void sungTrack(int seconds)
    {
        const char* page = "now-playing page, word-timed lyrics";
        if (!sungTrackOnThePage(page))
            return;
        phase(page, seconds, m_openGl ? kNoGoal : kGoalPageLyrics);
        minimisedPhase("window minimised, playing", seconds);
    }

    // The sung track on the now-playing page with the play-queue drawer open
    // over it, then with the window minimised.
    void queueDrawerOverThePage(int seconds)
    {
        const char* page = "now-playing page, word-timed lyrics, liquid glass";
        const char* open = "now-playing page and queue drawer, liquid glass";
        if (!sungTrackOnThePage(open))
            return;
        const Usage without = phase(page, seconds, kNoGoal);
        if (!openQueueDrawer()) {
            missed(open, "the queue drawer did not open");
            return;
        }
        pause(kSettleMs);
        phase(open, seconds, without.percent >= 0 ? without.percent + kGoalDrawerAbovePage : kNoGoal);
        minimisedPhase("minimised, now-playing page and queue drawer open", seconds);
    }

    // Ends the program (SIGTERM) and says what it did with OpenGL.
    void finish()
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_pid));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        QStringList drivers;
        for (const char* library : {"libGLX_mesa", "libEGL_mesa", "swrast_dri", "libgallium"}) {
            if (mapped.contains(library))
                drivers << QLatin1String(library);
        }
        std::printf("  GL libraries loaded by the program: %s\n",
                    drivers.isEmpty() ? "none" : qUtf8Printable(drivers.join(QStringLiteral(", "))));

        m_app.terminate();
        if (!m_app.waitForFinished(kExitWaitMs))
            std::printf("  the program did not end within %d s of SIGTERM\n", kExitWaitMs / 1000);
        else if (m_app.exitStatus() != QProcess::NormalExit || m_app.exitCode() != 0)
            std::printf("  exit after SIGTERM: status %d, code %d\n", int(m_app.exitStatus()), m_app.exitCode());

        // The program's own lines about OpenGL and its renderer.
        QFile log(logPath());
        const QRegularExpression aboutGl(QStringLiteral("OpenGL|\\bGLX?\\b|EGL|renderer|llvmpipe"),
                                         QRegularExpression::CaseInsensitiveOption);
        int shown = 0;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (shown < 8 && aboutGl.match(QString::fromUtf8(line)).hasMatch()) {
                    std::printf("  program: %s\n", line.left(200).constData());
                    ++shown;
                }
            }
        }
        if (shown == 0)
            std::printf("  the program said nothing about OpenGL\n");
    }

private:
    struct Usage
    {
        double percent = -1;    // the whole process, of one core
        double guiPercent = -1; // its GUI thread
        bool playing = false;   // a track was playing at the end
    };

    Usage measure(int seconds)
    {
        const double before = cpuSeconds(m_pid);
        const double guiBefore = cpuSeconds(m_pid, m_pid);
        QElapsedTimer clock;
        clock.start();
        pause(seconds * 1000);
        const double after = cpuSeconds(m_pid);
        const double guiAfter = cpuSeconds(m_pid, m_pid);
        const double wall = clock.nsecsElapsed() / 1e9;
        if (before < 0 || after < 0 || guiBefore < 0 || guiAfter < 0)
            return {};
        const QJsonObject state = tool("get_playback_state");
        return {(after - before) / wall * 100.0, (guiAfter - guiBefore) / wall * 100.0,
                state.value(QStringLiteral("state")).toString() == QLatin1String("playing")};
    }

    // Measures and prints one phase. One that plays (`playing`) and whose
    // track had stopped by its end says so. With VZ_E2E_SHOT_DIR set, the
    // screen as the phase begins is kept there.
    Usage phase(const char* name, int seconds, double goal, bool playing = true)
    {
        E2eDesktop::keepScreen(QStringLiteral("playingcost-%1%2%3-%4")
                                   .arg(m_openGl ? QStringLiteral("gl") : QStringLiteral("nogl"))
                                   .arg(m_liquidGlass ? QStringLiteral("-liquid") : QString())
                                   .arg(m_member ? QStringLiteral("-member") : QString())
                                   .arg(++m_phases));
        const Usage usage = measure(seconds);
        report(name, usage, goal, playing);
        return usage;
    }

    void report(const char* name, const Usage& usage, double goal, bool playing)
    {
        if (usage.percent < 0) {
            missed(name, "the program's CPU time could not be read");
            return;
        }
        std::printf("  %-56s %6.1f %% of a core (GUI thread %5.1f %%)", name, usage.percent, usage.guiPercent);
        if (goal >= 0)
            std::printf("  goal %.0f %%  %s", goal, usage.percent <= goal ? "ok" : "OVER");
        std::printf("%s\n", !playing || usage.playing ? "" : "  (nothing was playing at its end)");
    }

    static void missed(const char* name, const char* why)
    {
        std::printf("  %-56s no figure: %s  OVER\n", name, why);
    }

    bool failed(const QByteArray& why)
    {
        std::printf("  the run stopped: %s\n", why.constData());
        return false;
    }

    QJsonObject tool(const char* name, const QJsonObject& arguments = {})
    {
        return m_mcp.tool(QLatin1String(name), arguments, kStepMs);
    }

    // Waits until `musicId` (0: any track) plays and has moved past its first second.
    bool waitPlaying(int musicId)
    {
        return E2eDesktop::waitUntil(
            [&] {
                const QJsonObject state = tool("get_playback_state");
                return state.value(QStringLiteral("state")).toString() == QLatin1String("playing")
                    && (musicId == 0
                        || state.value(QStringLiteral("track")).toObject().value(QStringLiteral("id")).toInt() == musicId)
                    && state.value(QStringLiteral("position_seconds")).toDouble() > 1.0;
            },
            kStepMs);
    }

    // Clicks the player bar's cover and waits until the window's content
    // has changed over.
    bool openNowPlaying()
    {
        const QRect content = m_window.rect.adjusted(260, 120, -40, -120);
        const QImage before = E2eDesktop::screen(content);
        if (!E2eDesktop::click(E2eDesktop::playerBarCover(m_window.rect)))
            return false;
        m_pageOpen = E2eDesktop::waitUntil(
            [&] {
                const QImage now = E2eDesktop::screen(content);
                return !now.isNull() && now != before;
            },
            kStepMs);
        return m_pageOpen;
    }

    // Plays the demo track with word-timed lyrics on the now-playing page;
    // false, said for the phase `name`, when it does not come to that.
    bool sungTrackOnThePage(const char* name)
    {
        if (tool("play_music", {{QStringLiteral("music_id"), kLyricsTrack}}).isEmpty() || !waitPlaying(kLyricsTrack)) {
            missed(name, "the demo track did not play");
            return false;
        }
        if (!m_pageOpen && !openNowPlaying()) {
            missed(name, "the page did not open");
            return false;
        }
        pause(kSettleMs);
        return true;
    }

    // Minimises the window, measures the phase `name` and restores it.
    void minimisedPhase(const char* name, int seconds)
    {
        if (!E2eDesktop::minimise(m_window.id)) {
            missed(name, "the window could not be minimised");
            return;
        }
        pause(kSettleMs);
        phase(name, seconds, kGoalMinimised);
        E2eDesktop::restore(m_window.id);
    }

    // Clicks the now-playing page's queue button and waits until the drawer
    // has slid in over the page's right-hand side.
    bool openQueueDrawer()
    {
        const QRect strip(m_window.rect.right() - 300, m_window.rect.top() + 200, 260, 300);
        const QImage before = E2eDesktop::screen(strip);
        if (!E2eDesktop::click(E2eDesktop::playerPageQueueButton(m_window.rect)))
            return false;
        return E2eDesktop::waitUntil(
                   [&] {
                       const QImage now = E2eDesktop::screen(strip);
                       return !now.isNull() && now != before;
                   },
                   kStepMs)
            && E2eDesktop::waitSettled(strip, kStepMs);
    }

    QString logPath() const { return m_root.filePath(QStringLiteral("program.log")); }

    QString m_program;
    const FakeServiceProcess& m_service;
    bool m_openGl = false;
    bool m_liquidGlass = false;
    bool m_member = false;
    QTemporaryDir m_root;
    QProcess m_app;
    qint64 m_pid = 0;
    E2eDesktop m_desktop;
    E2eDesktop::Window m_window;
    McpClient m_mcp;
    bool m_pageOpen = false;
    int m_phases = 0;
};

} // namespace

int main(int argc, char** argv)
{
    XvfbServer xvfb;
    if (!xvfb.startForThisProcess()) {
        std::fprintf(stderr, "no private X server (is Xvfb installed?)\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    const bool drawerOnly = argc > 2 && QByteArray(argv[2]) == "drawer";

    const QString binDir = QCoreApplication::applicationDirPath();
    const QString program = ProgramHome::builtProgram();
    if (program.isEmpty())
        return 1;
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::fprintf(stderr, "xdotool is not installed\n");
        return 1;
    }
    FakeServiceProcess service;
    if (!service.start(binDir + QStringLiteral("/fake-music-service"))) {
        std::fprintf(stderr, "the fake service (%s/fake-music-service) did not start\n", qUtf8Printable(binDir));
        return 1;
    }
    QTemporaryDir files;
    const QString wav = files.isValid()
        ? AudioFixtures::tone(files.path(), QStringLiteral("three-minutes"), kLocalSeconds, 440)
        : QString();
    if (wav.isEmpty()) {
        std::fprintf(stderr, "no %d-second WAV (is sox installed?)\n", kLocalSeconds);
        return 1;
    }

    std::printf("playing cost, %d s per phase, percent of one core; load average %s\n", seconds,
                qUtf8Printable(loadAverage()));
    double signedOutIdle = -1;
    for (const bool openGl : {false, true}) {
        if (drawerOnly)
            break;
        std::printf("%s\n", openGl ? "with Xvfb's GLX (Mesa), the toolkit's GL integration as it comes:"
                                   : "without OpenGL (QT_XCB_GL_INTEGRATION=none):");
        PlayingRun run(program, service, openGl);
        if (!run.start())
            continue;
        const double idle = run.idleAndThemes(seconds);
        if (!openGl)
            signedOutIdle = idle;
        run.localFile(wav, seconds);
        run.sungTrack(seconds);
        run.finish();
    }
    if (!drawerOnly) {
        std::printf("without OpenGL, signed in as a member (the goals: the first idle figure plus %.0f %%):\n",
                    kGoalMemberAboveSignedOut);
        PlayingRun run(program, service, false, false, true);
        if (run.start()) {
            run.memberIdle(seconds, signedOutIdle);
            run.finish();
        }
    }
    std::printf("with Xvfb's GLX, liquid glass and signed in as a member, the queue drawer over the now-playing page:\n");
    {
        PlayingRun run(program, service, true, true, true);
        if (run.start()) {
            run.queueDrawerOverThePage(seconds);
            run.finish();
        }
    }
    std::printf("load average at the end %s\n", qUtf8Printable(loadAverage()));
    return 0;
}
