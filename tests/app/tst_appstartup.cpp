#include "app/CredentialStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>

// Starts the real program in this test's isolated home and checks what a run
// leaves behind.
class TestAppStartup : public QObject
{
    Q_OBJECT

    static void giveConsent()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"), QStringLiteral("VezoRivev"))
            .setValue(QStringLiteral("legal/consentVersion"), QStringLiteral("1.0"));
    }

    // Starts the program with its stdout passed on and its stderr read here.
    static bool start(QProcess& app)
    {
        app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        app.start();
        return app.waitForStarted();
    }

    // Starts the program, waits until its stderr shows `line`, then asks it
    // to end and checks that it ended with 0.
    static void runUntilItSays(const QByteArray& line)
    {
        QProcess app;
        QVERIFY(start(app));
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains(line), 15000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
    }

private Q_SLOTS:
    // Runs first: a fresh home has no consent yet.
    void closingTheConsentDialogEndsBeforeAnythingIsOpened()
    {
        QProcess app;
        QVERIFY(start(app));
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("[i18n] 界面语言"), 15000);
        QTest::qWait(200); // the dialog is up; nothing further may happen
        const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev/VezoRivev");
        QVERIFY(!QFile::exists(data + QStringLiteral("/playlists.db")));
        QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList(QDir::System | QDir::Files).isEmpty());

        app.terminate(); // a close request: the dialog ends undecided
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(!QFile::exists(data + QStringLiteral("/playlists.db")));
        QVERIFY(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList(QDir::System | QDir::Files).isEmpty());
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"),
                                 QStringLiteral("VezoRivev"));
        QVERIFY(!settings.contains(QStringLiteral("legal/consentVersion")));

        // Later starts find the consent given.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"), QStringLiteral("VezoRivev"))
            .setValue(QStringLiteral("legal/consentVersion"), QStringLiteral("1.0"));
    }

    void startsAndWritesItsLog()
    {
        const QString logs = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev/VezoRivev/logs");
        QProcess app;
        QVERIFY(start(app));
        const QString runLog = QStringLiteral("vesk-*-%1.log").arg(app.processId());

        // The banner ends with a flush, so it is on disk while the program runs.
        QString text;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QStringList files = QDir(logs).entryList({runLog}, QDir::Files);
                if (files.size() != 1)
                    return false;
                text = QString::fromUtf8(TestFiles::read(logs + QLatin1Char('/') + files.first()));
                return text.contains(QStringLiteral("日志文件 ") + logs);
            }(),
            15000);
        QVERIFY(text.contains(QStringLiteral("==== VezoRivev 启动 ====")));
        QVERIFY(text.contains(QStringLiteral("版本 2026.1124.74  进程 %1").arg(app.processId())));
        QCOMPARE(app.state(), QProcess::Running);

        // The language tables are checked before the interface language is
        // logged; every log line also goes to stderr at once.
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("[i18n] 界面语言 1"), 15000);
        for (const QByteArray& line : errors.split('\n')) {
            if (line.contains("[i18n]"))
                QVERIFY2(!line.contains("[WARN"), line.constData());
        }

        // A termination request ends the event loop normally: the exit
        // sequence runs and the log holds the start-up steps in order.
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QStringList files = QDir(logs).entryList({runLog}, QDir::Files);
        text = QString::fromUtf8(TestFiles::read(logs + QLatin1Char('/') + files.first()));
        qsizetype at = 0;
        for (const QString& step : {QStringLiteral("[Startup] DB init 累计 "), QStringLiteral("[Startup] 字体/图标 累计 "),
                                    QStringLiteral("[Startup] MainWindow 构造 累计 "),
                                    QStringLiteral("==== VezoRivev 退出，事件循环返回 0 ====")}) {
            const qsizetype found = text.indexOf(step, at);
            QVERIFY2(found > at, qPrintable(step));
            at = found;
        }
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev/VezoRivev/playlists.db")));
    }

    // Settings, database and logs are the user's alone: the program makes its
    // folders 0700 and its files 0600, tightening what an earlier version or a
    // hand edit left open (a token typed into the settings file included).
    void ownFoldersAndFilesArePrivate_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("left open by an earlier run") << true;
        QTest::newRow("fresh data folder") << false;
    }
    void ownFoldersAndFilesArePrivate()
    {
        QFETCH(bool, leftOpen);
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/VezoRivev");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev");
        const QString settingsFile = config + QStringLiteral("/VezoRivev.conf");
        const QString database = data + QStringLiteral("/VezoRivev/playlists.db");
        const QString logs = data + QStringLiteral("/VezoRivev/logs");
        QVERIFY(QDir(data).removeRecursively());
        giveConsent();
        {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue(QStringLiteral("mcp/token"), QStringLiteral("typed-by-hand"));
        }
        QVERIFY(::chmod(QFile::encodeName(settingsFile).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0755) == 0);
        if (leftOpen) {
            const QString earlierLog = logs + QStringLiteral("/vesk-20260101-000000-1.log");
            QVERIFY(TestFiles::write(database, QByteArray()));
            QVERIFY(TestFiles::write(database + QStringLiteral("-wal"), QByteArray()));
            QVERIFY(TestFiles::write(earlierLog, "earlier run\n"));
            for (const QString& file : {database, database + QStringLiteral("-wal"), earlierLog})
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
            for (const QString& folder : {data, data + QStringLiteral("/VezoRivev"), logs})
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        }

        runUntilItSays("[Startup] MainWindow 构造");
        if (QTest::currentTestFailed())
            return;

        QStringList folders{config, config + QStringLiteral("/VezoRivev"), data, data + QStringLiteral("/VezoRivev"),
                            logs};
        QStringList files{settingsFile, database};
        for (const QString& log : QDir(logs).entryList({QStringLiteral("vesk-*.log")}, QDir::Files))
            files << logs + QLatin1Char('/') + log;
        QCOMPARE(files.size(), leftOpen ? 4 : 3);
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFile::exists(database + suffix))
                files << database + suffix;
        }
        for (const QString& folder : folders)
            QVERIFY2(TestFiles::mode(folder) == 0700, qPrintable(folder));
        for (const QString& file : files)
            QVERIFY2(TestFiles::mode(file) == 0600, qPrintable(file));
        QVERIFY(TestFiles::read(settingsFile).contains("typed-by-hand"));
    }

    // A termination request that comes while start-up waits in a local event
    // loop (a slow keyring) still ends the program through the exit sequence.
    void terminationDuringTheKeyringProbeEndsTheProgram()
    {
        giveConsent();
        QProcess app;
        app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(CredentialStore::kTestDelayVariable), QStringLiteral("4000"));
        app.setProcessEnvironment(env);
        app.start();
        QVERIFY(app.waitForStarted());
        auto stop = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("测试用慢速密钥环: 探测"), 15000);
        app.terminate();
        QVERIFY2(app.waitForFinished(15000), "the program ran on after the termination request");
        errors += app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(errors.contains("[Startup] 启动期间收到终止信号"));
        QVERIFY(errors.contains("==== VezoRivev 退出，事件循环返回 0 ===="));
    }

    // A sign-out just before quitting (here the start-up drops a token kept
    // for another service) reaches the keyring before the process ends.
    void credentialWritesLandBeforeTheProcessEnds()
    {
        giveConsent();
        const QString credentials =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/VezoRivev/VezoRivev/credentials.json");
        QVERIFY(TestFiles::write(credentials, "{\"token\":\"old-token\",\"idToken\":\"old-id\"}"));
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"), QStringLiteral("VezoRivev"))
            .setValue(QStringLiteral("auth/apiBase"), QStringLiteral("https://old.example.net"));

        QProcess app;
        app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(CredentialStore::kTestDelayVariable), QStringLiteral("2500"));
        app.setProcessEnvironment(env);
        app.start();
        QVERIFY(app.waitForStarted());
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("测试用慢速密钥环: 写入"), 15000);
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 0);
        const QByteArray left = TestFiles::read(credentials);
        QVERIFY2(!left.contains("old-token") && !left.contains("old-id"), left.constData());
    }

    // Runs after the test above, which relies on being the first start.
    void appliesTheStoredLanguage()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"), QStringLiteral("VezoRivev"))
            .setValue(QStringLiteral("language"), 2);
        runUntilItSays("[i18n] 界面语言 2");
    }

    // A settings file that a failed save left empty, with the good copy an
    // earlier run kept beside it: the start takes the copy back, so it is no
    // first run (no consent asked) and every setting is there.
    void anEmptiedSettingsFileComesBackFromItsGoodCopy()
    {
        giveConsent();
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"),
                           QStringLiteral("VezoRivev"));
        settings.setValue(QStringLiteral("themeMode"), 1);
        settings.sync();
        const QString file = settings.fileName();
        QFile::remove(file + QStringLiteral(".good"));
        QVERIFY(QFile::copy(file, file + QStringLiteral(".good")));
        QFile emptied(file);
        QVERIFY(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
        emptied.close();

        runUntilItSays("[Startup] MainWindow 构造");
        const QSettings after(file, QSettings::IniFormat);
        QCOMPARE(after.value(QStringLiteral("legal/consentVersion")).toString(), QStringLiteral("1.0"));
        QCOMPARE(after.value(QStringLiteral("themeMode")).toInt(), 1);
    }

    // A config folder the user made read-only (0500) stays so: start-up does
    // not open it again to save into it, and says the settings cannot be
    // saved and where.
    void aConfigFolderMadeReadOnlyStaysSo()
    {
        giveConsent();
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/VezoRivev");
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0500) == 0);
        auto reopen = qScopeGuard([&config] { ::chmod(QFile::encodeName(config).constData(), 0700); });
        QProcess app;
        QVERIFY(start(app));
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("[Startup] MainWindow 构造"), 15000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(TestFiles::mode(config), 0500);
        if (::geteuid() != 0) // root writes into it all the same
            QVERIFY2(errors.contains(QStringLiteral("[Settings] 设置无法保存（不可写）: %1/VezoRivev.conf").arg(config).toUtf8()),
                     errors.constData());
    }

    // Asked through the environment, the program reports the first paint of
    // its main window once on stderr, counted from its process start, with
    // the monotonic clock reading a launcher can compare with its own.
    void reportsTheFirstPaintOnceWhenAsked()
    {
        giveConsent();
        const auto monotonicMs = [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
        };
        QProcess app;
        app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESK_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        const double launchedAt = monotonicMs();
        app.start();
        QVERIFY(app.waitForStarted());
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("first paint at "), 30000);
        const double seenAt = monotonicMs();

        static const QRegularExpression format(
            QStringLiteral("^first paint at (\\d+\\.\\d) ms since process start \\(monotonic (\\d+\\.\\d{3}) ms\\)$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = format.match(QString::fromUtf8(errors));
        QVERIFY2(match.hasMatch(), errors.right(400).constData());
        // The kernel counts the start in 10 ms steps.
        const double sinceStart = match.captured(1).toDouble();
        QVERIFY2(sinceStart > 0 && sinceStart <= seenAt - launchedAt + 20, qPrintable(match.captured(0)));
        const double paintedAt = match.captured(2).toDouble();
        QVERIFY2(paintedAt > launchedAt && paintedAt <= seenAt, qPrintable(match.captured(0)));

        // Later paints are not reported.
        QTest::qWait(1000);
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        errors += app.readAllStandardError();
        QCOMPARE(errors.count("first paint at "), 1);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppStartup)
#include "tst_appstartup.moc"
