#include "support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// Starts the real program in this test's isolated home and checks what a run
// leaves behind.
class TestAppStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAndWritesItsLog()
    {
        const QString logs = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev/VezoRivev/logs");
        QProcess app;
        app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        app.start();
        QVERIFY(app.waitForStarted());

        // The banner ends with a flush, so it is on disk while the program runs.
        QString text;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QStringList files = QDir(logs).entryList({QStringLiteral("vesk-*.log")}, QDir::Files);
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

        app.terminate();
        QVERIFY(app.waitForFinished(10000));
    }

    // Runs after the test above, which relies on being the first start.
    void appliesTheStoredLanguage()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"), QStringLiteral("VezoRivev"))
            .setValue(QStringLiteral("language"), 2);
        QProcess app;
        app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        app.start();
        QVERIFY(app.waitForStarted());
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += app.readAllStandardError()).contains("[i18n] 界面语言 2"), 15000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestAppStartup)
#include "tst_appstartup.moc"
