#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

// The test runner: a test still running when its time is nearly up has every
// thread's stack written to its output, its own and those of the processes it
// started, and is ended with them; a test that ends in time ends as before.
// The hanging test is this executable, started again with VZ_HANG_PID_FILE.

extern "C" {
__attribute__((noinline)) void vzHangInTheMainThread()
{
    for (;;)
        ::pause();
}

__attribute__((noinline)) void vzHangInASecondThread()
{
    for (;;)
        ::pause();
}
}

namespace {

// Started again to hang: a second thread, a child process (a shell that waits
// for ever), their ids written to the file, then waits for ever too.
[[noreturn]] void hang(const QString& pidFile)
{
    std::thread([] { vzHangInASecondThread(); }).detach();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", "while :; do sleep 60; done", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    TestFiles::write(pidFile, QByteArray::number(::getpid()) + ' ' + QByteArray::number(child));
    vzHangInTheMainThread();
    ::_exit(0);
}

// Whether process `pid` still runs (a zombie has ended).
bool running(qint64 pid)
{
    const QByteArray stat = TestFiles::read(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

QString isolatedRun()
{
    return QStringLiteral(VZ_TEST_DATA_DIR "/../support/isolated-run");
}

} // namespace

class TestIsolatedRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aHangIsWrittenOutAndEnded()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pidFile = dir.filePath(QStringLiteral("pids"));
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VZ_TEST_STACKS_AFTER"), QStringLiteral("3"));
        env.insert(QStringLiteral("VZ_HANG_PID_FILE"), pidFile);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(isolatedRun(), {QCoreApplication::applicationFilePath()});
        QVERIFY(run.waitForStarted());
        // The bound is only the outer limit: gdb on a loaded machine may take
        // a while over the stacks.
        const bool finished = run.waitForFinished(240000);
        const QString output = QString::fromLocal8Bit(run.readAll());
        const QList<QByteArray> pids = TestFiles::read(pidFile).split(' ');
        auto cleanUp = qScopeGuard([&] {
            run.kill();
            run.waitForFinished();
            for (const QByteArray& pid : pids) {
                if (pid.toLongLong() > 0)
                    ::kill(pid_t(pid.toLongLong()), SIGKILL);
            }
        });
        QVERIFY2(finished, qPrintable(output));
        QCOMPARE(pids.size(), 2);
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 124);
        QVERIFY2(output.contains(QLatin1String("is still running after 3 s")), qPrintable(output));
        // Both threads of the test and the process it started.
        QVERIFY2(output.contains(QLatin1String("vzHangInTheMainThread")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("vzHangInASecondThread")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("process %1").arg(QString::fromLatin1(pids.at(1)))), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("ended after 3 s")), qPrintable(output));
        // Neither is left running.
        QVERIFY(QTest::qWaitFor([&] { return !running(pids.at(0).toLongLong()) && !running(pids.at(1).toLongLong()); },
                                10000));
    }

    // A test that ends in time keeps its exit status and its output.
    void aTestInTimeEndsAsItWould_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::newRow("with a limit") << QStringLiteral("600");
        QTest::newRow("without one") << QString();
    }

    void aTestInTimeEndsAsItWould()
    {
        QFETCH(QString, limit);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VZ_TEST_STACKS_AFTER"));
        if (!limit.isEmpty())
            env.insert(QStringLiteral("VZ_TEST_STACKS_AFTER"), limit);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(isolatedRun(), {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                  QStringLiteral("echo \"home $HOME\"; exit 3")});
        QVERIFY(run.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        QCOMPARE(run.exitCode(), 3);
        QVERIFY2(output.startsWith(QLatin1String("home ")) && output.contains(QLatin1String("/vz-test.")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("still running")), qPrintable(output));
    }
};

int main(int argc, char** argv)
{
    if (const QString pidFile = qEnvironmentVariable("VZ_HANG_PID_FILE"); !pidFile.isEmpty())
        hang(pidFile);
    QCoreApplication app(argc, argv);
    TestIsolatedRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_isolatedrun.moc"
