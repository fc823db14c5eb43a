#include "app/AppLog.h"
#include "app/FreezeWatchdog.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// The log is installed once per process, so this suite shares one log file:
// initTestCase seeds the folder with earlier logs and installs it.
class TestAppLog : public QObject
{
    Q_OBJECT

private:
    QString m_folder;
    qsizetype m_mark = 0;

    QByteArray onDisk() const { return TestFiles::read(AppLog::filePath()); }
    // Lines written since the last call (after a flush).
    QStringList newLines()
    {
        AppLog::flush();
        const QByteArray all = onDisk();
        const QByteArray fresh = all.mid(m_mark);
        m_mark = all.size();
        return QString::fromUtf8(fresh).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2026.1124.74"));
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs");
        QVERIFY(QDir().mkpath(m_folder));

        // 25 earlier logs, vesk-00 the oldest; names sort the other way round
        // from their ages so that only the modification time can decide.
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 25; ++i) {
            const QString path = m_folder + QStringLiteral("/vesk-%1.log").arg(99 - i, 2, 10, QLatin1Char('0'));
            QVERIFY(TestFiles::write(path, "old\n"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(now.addSecs(-3600 + i * 60), QFileDevice::FileModificationTime));
        }
        QVERIFY(TestFiles::write(m_folder + QStringLiteral("/notes.txt"), "keep me\n"));
        QVERIFY(TestFiles::write(m_folder + QStringLiteral("/vesk-other.txt"), "keep me\n"));

        AppLog::install();
        QVERIFY(!AppLog::filePath().isEmpty());
    }

    void retentionKeepsNineteenEarlierLogs()
    {
        const QStringList logs = QDir(m_folder).entryList({QStringLiteral("vesk-*.log")}, QDir::Files);
        QCOMPARE(logs.size(), 20); // 19 earlier + this run's
        // The six oldest (written first: vesk-99 .. vesk-94) are gone.
        for (int i = 0; i < 25; ++i) {
            const QString name = QStringLiteral("vesk-%1.log").arg(99 - i, 2, 10, QLatin1Char('0'));
            QCOMPARE(logs.contains(name), i >= 6);
        }
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/notes.txt")));
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/vesk-other.txt")));
    }

    void fileNameAndBanner()
    {
        const QString name = QFileInfo(AppLog::filePath()).fileName();
        QVERIFY2(QRegularExpression(QStringLiteral("^vesk-\\d{8}-\\d{6}-%1\\.log$")
                                        .arg(QCoreApplication::applicationPid()))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        QCOMPARE(AppLog::directory(), m_folder);

        AppLog::install(); // a second install changes nothing
        const QString text = QString::fromUtf8(onDisk());
        QCOMPARE(text.count(QStringLiteral("==== VezoRivev 启动 ====")), 1);
        QVERIFY(text.contains(QStringLiteral("版本 2026.1124.74  进程 %1  Qt %2")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QLatin1String(qVersion()))));
        QVERIFY(text.contains(QStringLiteral("日志文件 ") + AppLog::filePath()));
        QCOMPARE(QDir(m_folder).entryList({QStringLiteral("vesk-*.log")}, QDir::Files).size(), 20);
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<quintptr>("thread");
        QTest::addColumn<QString>("expected");

        const QString msg = QStringLiteral("[Startup] DB init 累计 12");
        QTest::newRow("info, no source") << int(QtInfoMsg) << QByteArray() << 0 << quintptr(0x7f3a)
                                         << QStringLiteral("[09:15:02.031][INFO ][T7f3a] ") + msg;
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray() << 0 << quintptr(0x7f3a)
                               << QStringLiteral("[09:15:02.031][DEBUG][T7f3a] ") + msg;
        QTest::newRow("warning") << int(QtWarningMsg) << QByteArray() << 0 << quintptr(0x7f3a)
                                 << QStringLiteral("[09:15:02.031][WARN ][T7f3a] ") + msg;
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray() << 0 << quintptr(0x7f3a)
                                  << QStringLiteral("[09:15:02.031][ERROR][T7f3a] ") + msg;
        QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray() << 0 << quintptr(0x7f3a)
                               << QStringLiteral("[09:15:02.031][FATAL][T7f3a] ") + msg;
        QTest::newRow("unknown type") << 42 << QByteArray() << 0 << quintptr(0x7f3a)
                                      << QStringLiteral("[09:15:02.031][?????][T7f3a] ") + msg;
        QTest::newRow("short thread id padded") << int(QtInfoMsg) << QByteArray() << 0 << quintptr(0x1f)
                                                << QStringLiteral("[09:15:02.031][INFO ][T001f] ") + msg;
        QTest::newRow("long thread id whole") << int(QtInfoMsg) << QByteArray() << 0 << quintptr(0x7f0a12345678)
                                              << QStringLiteral("[09:15:02.031][INFO ][T7f0a12345678] ") + msg;
        QTest::newRow("source under src/") << int(QtInfoMsg) << QByteArray("/home/dev/vz/src/app/AppLog.cpp") << 88
                                           << quintptr(0x7f3a)
                                           << QStringLiteral("[09:15:02.031][INFO ][T7f3a] ") + msg
                + QStringLiteral("  (src/app/AppLog.cpp:88)");
        QTest::newRow("source elsewhere") << int(QtInfoMsg) << QByteArray("/usr/include/qt6/qobject.h") << 7
                                          << quintptr(0x7f3a)
                                          << QStringLiteral("[09:15:02.031][INFO ][T7f3a] ") + msg
                + QStringLiteral("  (qobject.h:7)");
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(quintptr, thread);
        QFETCH(QString, expected);
        const QString msg = QStringLiteral("[Startup] DB init 累计 12");
        QCOMPARE(AppLog::formatLine(QtMsgType(type), file.isEmpty() ? nullptr : file.constData(), line, msg,
                                    QTime(9, 15, 2, 31), thread),
                 expected);
    }

    void linesOnDiskMatchTheFormat()
    {
        newLines();
        qInfo("[Test] 一行 with text");
        const QStringList lines = newLines();
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression format(
            QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[INFO \\]\\[T[0-9a-f]{4,}\\] \\[Test\\] 一行 with text"
                           "(  \\([^:()]+:\\d+\\))?$"));
        QVERIFY2(format.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    void debugWaitsForWarningOrInterval()
    {
        // A line within the flush interval of the last flush waits. A stall of
        // this process between the two lines as long as the interval (a busy
        // machine) would flush it rightly: that round does not count.
        bool waited = false;
        for (int round = 0; round < 20 && !waited; ++round) {
            QElapsedTimer sinceFlush;
            qWarning("[Test] sync point %d", round); // flushes and restarts the flush clock
            sinceFlush.start();
            const QByteArray line = "[Test] pending one " + QByteArray::number(round);
            qDebug("%s", line.constData());
            const bool onDiskAtOnce = onDisk().contains(line);
            if (sinceFlush.elapsed() >= AppLog::kFlushIntervalMs)
                continue;
            QVERIFY(!onDiskAtOnce);
            waited = true;
        }
        QVERIFY(waited);
        qWarning("[Test] warning flushes");
        QVERIFY(onDisk().contains("pending one"));
        QVERIFY(onDisk().contains("warning flushes"));

        qInfo("[Test] pending two");
        // The interval passing is what is under test: time goes by.
        QTest::qWait(int(AppLog::kFlushIntervalMs) + 100);
        QVERIFY(!onDisk().contains("pending two")); // no timer flushes by itself
        qDebug("[Test] late line");
        QVERIFY(onDisk().contains("pending two"));
        QVERIFY(onDisk().contains("late line"));
    }

    void concurrentLinesStayWhole()
    {
        newLines();
        constexpr int kThreads = 4;
        constexpr int kLines = 1000;
        const QByteArray payload(120, 'x');
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &payload] {
                for (int i = 0; i < kLines; ++i)
                    qInfo("[Stress] thread %d line %d %s", t, i, payload.constData());
            });
        }
        for (auto& th : threads)
            th.join();

        static const QRegularExpression format(QStringLiteral(
            "^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[INFO \\]\\[T[0-9a-f]{4,}\\] \\[Stress\\] thread (\\d) line (\\d+) x{120}"
            "(  \\([^:()]+:\\d+\\))?$"));
        QList<QList<int>> seen(kThreads, QList<int>(kLines, 0));
        int count = 0;
        for (const QString& line : newLines()) {
            if (!line.contains(QStringLiteral("[Stress]")))
                continue;
            const auto m = format.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.left(200)));
            ++seen[m.captured(1).toInt()][m.captured(2).toInt()];
            ++count;
        }
        QCOMPARE(count, kThreads * kLines);
        for (const auto& perThread : seen)
            QVERIFY(std::all_of(perThread.begin(), perThread.end(), [](int n) { return n == 1; }));
    }

    void msText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0ms");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999ms");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1.00s");
        QTest::newRow("1199 rounds") << qint64(1199) << QStringLiteral("1.20s");
        QTest::newRow("1200") << qint64(1200) << QStringLiteral("1.20s");
        QTest::newRow("65432") << qint64(65432) << QStringLiteral("65.43s");
        QTest::newRow("negative") << qint64(-1500) << QStringLiteral("-1500ms");
    }

    void msText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(AppLog::msText(ms), text);
    }

    void safeUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("https://api.example.com/api/music/file/7")
                               << QStringLiteral("https://api.example.com/api/music/file/7");
        QTest::newRow("user, password, query")
            << QStringLiteral("https://bob:hunter2@cdn.example.com:8443/a/b.flac?token=abc&sig=def#frag")
            << QStringLiteral("https://cdn.example.com:8443/a/b.flac?***#frag");
        QTest::newRow("bare question mark") << QStringLiteral("http://h.example/p?")
                                            << QStringLiteral("http://h.example/p?***");
        QTest::newRow("pretty decoded path") << QStringLiteral("https://h.example/%E6%AD%8C%20x")
                                             << QStringLiteral("https://h.example/歌 x");
    }

    void safeUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        const QString shown = AppLog::safeUrl(QUrl(url));
        QCOMPARE(shown, text);
        QVERIFY(!shown.contains(QStringLiteral("hunter2")));
    }

    void watchdogGapRules_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QString>("expected");
        QTest::newRow("599") << qint64(599) << QString();
        QTest::newRow("600") << qint64(600) << QStringLiteral("[INFO ]%1 [GUI] 主线程延迟 600ms（同步阻塞中）");
        QTest::newRow("1199") << qint64(1199) << QStringLiteral("[INFO ]%1 [GUI] 主线程延迟 1.20s（同步阻塞中）");
        QTest::newRow("1200") << qint64(1200)
                              << QStringLiteral("[WARN ]%1 [GUI] 主线程事件循环停摆 1.20s，疑似卡死（该条为恢复后补报）");
    }

    void watchdogGapRules()
    {
        QFETCH(qint64, gap);
        QFETCH(QString, expected);
        newLines();
        FreezeWatchdog::reportGap(gap);
        const QStringList lines = newLines();
        if (expected.isEmpty()) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        const QString thread = QStringLiteral("[T%1]").arg(
            QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16).rightJustified(4, QLatin1Char('0')));
        QVERIFY2(lines.first().mid(14).startsWith(expected.arg(thread)), qPrintable(lines.first()));
    }

    void watchdogReportsRealStalls()
    {
        AppLog::startFreezeWatchdog();
        const QString banner = QStringLiteral("GUI 卡顿看门狗已启动（间隔 200ms，超过 1.20s 记警告）");
        QVERIFY(newLines().join(QLatin1Char('\n')).contains(banner));
        AppLog::startFreezeWatchdog(); // once per process
        QVERIFY(!newLines().join(QLatin1Char('\n')).contains(banner));

        // The stalls under test. A busy machine may stretch the first into
        // the warning's range too; which gap earns which line is the table
        // above.
        QThread::msleep(700);
        QStringList lines;
        QTRY_VERIFY_WITH_TIMEOUT((lines += newLines(), lines.join(QLatin1Char('\n')).contains(QStringLiteral("主线程延迟"))
                                                          || lines.join(QLatin1Char('\n')).contains(QStringLiteral("停摆"))),
                                 10000);

        QThread::msleep(1300);
        lines.clear();
        QTRY_VERIFY_WITH_TIMEOUT((lines += newLines(), lines.join(QLatin1Char('\n')).contains(QStringLiteral("停摆"))),
                                 10000);
        const QString warning = lines.filter(QStringLiteral("停摆")).first();
        QVERIFY2(warning.contains(QStringLiteral("[WARN ]")), qPrintable(warning));
    }
};

QTEST_MAIN(TestAppLog)
#include "tst_applog.moc"
