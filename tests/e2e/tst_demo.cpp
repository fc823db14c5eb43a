#include "support/E2eDesktop.h"
#include "support/TestFiles.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// `./dev.sh demo` as a newcomer meets it, under a private Xvfb: the demo
// service starts and the program against it, whose home page shows the
// service's covers; SIGTERM ends the program and the service, and the command
// with exit code 0. It runs the programs of this build (VZ_DEMO_BIN: nothing is
// installed or built) in a profile inside the test's own home.

namespace {

constexpr int kStartMs = 120000;
constexpr int kStepMs = 60000;

const QString kDevScript = QStringLiteral(VZ_TEST_DATA_DIR "/../../dev.sh");

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

    QProcess m_demo; // dev.sh, leading a process group of its own
    pid_t m_group = 0;
    QByteArray m_output;
    E2eDesktop m_desktop; // finds the program's windows by its class
    quint16 m_firstPort = 0;

    QString output()
    {
        m_output += m_demo.readAll();
        return QString::fromUtf8(m_output);
    }

    // Whether anything of the process group dev.sh leads is still running.
    bool groupAlive() const { return m_group > 0 && (::kill(-m_group, 0) == 0 || errno != ESRCH); }

    QString profile() const { return qEnvironmentVariable("VZ_TEST_ROOT") + QStringLiteral("/demo-profile"); }

    // Starts `dev.sh demo` and waits until the program's settings point at the
    // service; the service's port, 0 when it never came up.
    quint16 startDemo()
    {
        m_output.clear();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VZ_DEMO_BIN"), QStringLiteral(VZ_BUILD_BIN_DIR));
        environment.insert(QStringLiteral("VZ_DEMO_PROFILE"), profile());
        m_demo.setProcessEnvironment(environment);
        m_demo.setProgram(QStringLiteral("bash"));
        m_demo.setArguments({kDevScript, QStringLiteral("demo")});
        m_demo.setProcessChannelMode(QProcess::MergedChannels);
        m_demo.setChildProcessModifier([] {
            ::setpgid(0, 0);
            // Stops the demo (as SIGTERM does) should this test end abruptly.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        m_demo.start();
        if (!m_demo.waitForStarted(10000))
            return 0;
        m_group = pid_t(m_demo.processId());

        // The service is up on a free port, and the program uses it.
        const QRegularExpression base(QStringLiteral("base address: (http://127\\.0\\.0\\.1:(\\d+))\\n"));
        QRegularExpressionMatch match;
        E2eDesktop::waitUntil(
            [&] { return (match = base.match(output())).hasMatch() || m_demo.state() == QProcess::NotRunning; }, kStartMs);
        if (!match.hasMatch())
            return 0;
        const QString conf = profile() + QStringLiteral("/config/VezoRivev/VezoRivev.conf");
        const bool pointed = E2eDesktop::waitUntil(
            [&] { return QString::fromUtf8(TestFiles::read(conf)).contains(QStringLiteral("apiBase=") + match.captured(1)); },
            kStepMs);
        return pointed ? quint16(match.captured(2).toUInt()) : quint16(0);
    }

    // SIGTERM: the program ends normally, the service after it, and the
    // command with 0; nothing of it is left.
    void stopDemo(quint16 port)
    {
        m_demo.terminate();
        QVERIFY(m_demo.waitForFinished(kStepMs));
        QCOMPARE(m_demo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(m_demo.exitCode() == 0, qPrintable(output().right(3000)));
        QVERIFY(output().contains(QStringLiteral("==== VezoRivev 退出，事件循环返回 0 ====")));
        E2E_WAIT(!groupAlive(), kStepMs);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(5000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "no private X server (is Xvfb installed?)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
    }

    void startsShowsCoversAndEndsOnSigterm()
    {
        const quint16 port = startDemo();
        QVERIFY2(port != 0, qPrintable(output().right(3000)));

        // A first start: the consent, then the signed-out home with the
        // service's covers.
        const E2eDesktop::Window consent = m_desktop.waitForConsent(kStartMs);
        QVERIFY2(!consent.id.isEmpty(), qPrintable(output().right(3000)));
        QVERIFY(E2eDesktop::click(E2eDesktop::agreeButton(consent.rect)));
        const QRect window = m_desktop.waitForMainWindow(kStartMs).rect;
        QVERIFY2(!window.isEmpty(), "no main window");
        QVERIFY(E2eDesktop::waitForHomeCovers(window, kStepMs));
        stopDemo(port);
        m_firstPort = port;
    }

    // The next run keeps the service's address while its port is free (the
    // program keeps a sign-in only for the address it was made with), and
    // takes another one when something else holds it.
    void theNextRunKeepsTheServicesAddress()
    {
        QVERIFY(m_firstPort != 0);
        const quint16 again = startDemo();
        QCOMPARE(again, m_firstPort);
        QVERIFY(!m_desktop.waitForMainWindow(kStartMs).rect.isEmpty());
        stopDemo(again);

        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, m_firstPort));
        const quint16 elsewhere = startDemo();
        QVERIFY2(elsewhere != 0, qPrintable(output().right(3000)));
        QVERIFY(elsewhere != m_firstPort);
        QVERIFY(!m_desktop.waitForMainWindow(kStartMs).rect.isEmpty());
        stopDemo(elsewhere);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            E2eDesktop::keepScreen(QString::fromLatin1(QTest::currentTestFunction()));
    }

    void cleanupTestCase()
    {
        if (m_demo.state() != QProcess::NotRunning) {
            m_demo.terminate();
            m_demo.waitForFinished(30000);
        }
        if (groupAlive())
            ::kill(-m_group, SIGKILL);
        m_demo.waitForFinished(5000);
    }
};

E2E_MAIN(TestDemo)

#include "tst_demo.moc"
