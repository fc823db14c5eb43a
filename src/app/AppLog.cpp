/*
 * Sends Qt's log messages to a file of this run and to stderr. install() prepares the folder,
 * opens the file and only then puts messageHandler() in place, which formats each message and
 * writes it under the mutex of the one shared LogState. Until install() has succeeded the file is
 * closed and flush() does nothing. Small helpers shape durations and addresses for log lines.
 */
#include "app/AppLog.h"

#include "app/FreezeWatchdog.h"
#include "app/SafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

// The mutex guards the paths, the file and the flush clock, since messages come from whichever
// thread logs.
struct LogState
{
    QMutex mutex;
    QString folder;
    QString path;
    QFile file;
    QElapsedTimer flushClock;
    bool installed = false;
    bool watchdogStarted = false;
};

// Never destroyed: messages may still arrive from static destructors after main.
LogState& state()
{
    static LogState* s = new LogState;
    return *s;
}

// Set while this thread is writing a message. One raised by that writing itself is dropped, as it
// would otherwise wait for the mutex its own thread holds; other threads are not affected.
thread_local bool t_busy = false;

// Padded to five characters so that the columns line up.
const char* levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO ";
    case QtWarningMsg: return "WARN ";
    case QtCriticalMsg: return "ERROR";
    case QtFatalMsg: return "FATAL";
    }
    return "?????";
}

// The caller holds the mutex, which is not recursive, so it must not be locked here again.
void flushLocked(LogState& s)
{
    if (s.file.isOpen()) {
        s.file.flush();
        s.flushClock.restart();
    }
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_busy)
        return;

    const QString line = AppLog::formatLine(type, context.file, context.line, message,
                                            QTime::currentTime(),
                                            reinterpret_cast<quintptr>(QThread::currentThreadId()));
    t_busy = true;
    LogState& s = state();
    {
        const QByteArray utf8 = line.toUtf8() + '\n';
        QMutexLocker lock(&s.mutex);
        if (s.file.isOpen()) {
            s.file.write(utf8);
            // Warnings and worse reach the file at once; debug and info lines wait for the
            // interval. It is checked only when a message arrives, so the last lines before a
            // quiet spell stay buffered until the next message or flush().
            const bool urgent = type != QtDebugMsg && type != QtInfoMsg;
            if (urgent || !s.flushClock.isValid()
                || s.flushClock.elapsed() >= AppLog::kFlushIntervalMs)
                flushLocked(s);
        }
    }
    // The console gets the local encoding, the file UTF-8.
    const QByteArray local = line.toLocal8Bit() + '\n';
    std::fwrite(local.constData(), 1, size_t(local.size()), stderr);
    t_busy = false;

    // Qt aborts the process once the handler returns from a fatal message, and an abort skips the
    // flush registered with atexit.
    if (type == QtFatalMsg) {
        QMutexLocker lock(&s.mutex);
        flushLocked(s);
    }
}

} // namespace

QString AppLog::formatLine(QtMsgType type, const char* sourceFile, int sourceLine,
                           const QString& message, const QTime& time, quintptr threadId)
{
    // Gives, for example, "[12:05:09.042][WARN ][T002f] text". All four values go in with one
    // arg() call, so a "%1" inside the message is left as it is.
    QString line = QStringLiteral("[%1][%2][T%3] %4")
                       .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")),
                            QLatin1String(levelText(type)),
                            QString::number(threadId, 16).rightJustified(4, QLatin1Char('0')),
                            message);
    if (sourceFile && *sourceFile) {
        const QByteArray file(sourceFile);
        // Cuts the path at the first "src/", so "/home/src/app/A.cpp" becomes "src/app/A.cpp".
        // Without it the bare file name is shown; with no separator either, lastIndexOf() gives -1
        // and the whole text stays.
        const qsizetype src = file.indexOf("src/");
        QByteArray shown;
        if (src >= 0) {
            shown = file.mid(src);
        } else {
            const qsizetype slash = qMax(file.lastIndexOf('/'), file.lastIndexOf('\\'));
            shown = file.mid(slash + 1);
        }
        line += QStringLiteral("  (%1:%2)").arg(QString::fromUtf8(shown)).arg(sourceLine);
    }
    return line;
}

void AppLog::removeOldLogs(const QString& folder, int keep)
{
    // Sorted newest first, so what lies from index `keep` on is the oldest: with 7 logs and keep
    // 5, the last two go.
    const QFileInfoList logs = QDir(folder).entryInfoList({QStringLiteral("vesk-*.log")},
                                                          QDir::Files | QDir::Hidden, QDir::Time);
    for (qsizetype i = keep; i < logs.size(); ++i)
        QFile::remove(logs.at(i).absoluteFilePath());
}

void AppLog::install()
{
    LogState& s = state();
    // Only a successful run sets the flag, so a call after a failed open tries again.
    if (s.installed)
        return;

    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    const QString folder = base + QStringLiteral("/logs");
    const qint64 pid = QCoreApplication::instance() ? QCoreApplication::applicationPid() : 0;
    {
        QMutexLocker lock(&s.mutex);
        s.folder = folder;
    }
    // Logs name tracks, pages and addresses: the folder and every log in it are
    // the user's alone, also those an earlier version left readable by others.
    if (!SafeFile::ensurePrivateDir(folder))
        std::fprintf(stderr, "[AppLog] 无法设为仅本人可用的日志目录: %s\n", folder.toLocal8Bit().constData());
    // Done before this run's file exists, so the kept logs are all earlier ones and the new one
    // comes on top.
    removeOldLogs(folder, kKeptEarlierLogs);
    const QFileInfoList earlier = QDir(folder).entryInfoList({QStringLiteral("vesk-*.log")},
                                                             QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& log : earlier)
        SafeFile::ensurePrivateFile(log.absoluteFilePath());

    // The process id keeps two instances started in the same second apart.
    const QString path = folder
        + QStringLiteral("/vesk-%1-%2.log")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
              .arg(pid);
    {
        QMutexLocker lock(&s.mutex);
        s.file.setFileName(path);
        // On failure the handler is not installed, and messages go on to wherever they went
        // before.
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, SafeFile::kUserOnly)) {
            std::fprintf(stderr, "[AppLog] 无法打开日志文件: %s\n", path.toLocal8Bit().constData());
            s.path.clear();
            return;
        }
        s.path = path;
        s.flushClock.start();
        s.installed = true;
    }
    // Installed after the lock is released: the lines logged below pass through the handler, which
    // takes the same mutex.
    qInstallMessageHandler(messageHandler);
    // Lines still in the buffer when the process ends reach the file here.
    std::atexit([] { AppLog::flush(); });

    qInfo("==== VezoRivev 启动 ====");
    // The text goes in as an argument, not as the format, so percent signs in it do no harm.
    qInfo("%s", qUtf8Printable(QStringLiteral("版本 %1  进程 %2  Qt %3")
                                   .arg(QCoreApplication::applicationVersion())
                                   .arg(pid)
                                   .arg(QLatin1String(qVersion()))));
    qInfo("%s", qUtf8Printable(QStringLiteral("日志文件 %1").arg(path)));
    // Info lines are not flushed by themselves this soon after the clock started, so the opening
    // lines are written out here.
    flush();
}

void AppLog::flush()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    flushLocked(s);
}

QString AppLog::filePath()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    // Empty until a log file has been opened.
    return s.path;
}

QString AppLog::directory()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    // Set before the file is opened, so it is known even when opening failed.
    return s.folder;
}

void AppLog::startFreezeWatchdog()
{
    LogState& s = state();
    // Without an application object the flag stays unset, and a later call can still start it.
    if (!QCoreApplication::instance() || s.watchdogStarted)
        return;
    s.watchdogStarted = true;
    auto* watchdog = new FreezeWatchdog(QCoreApplication::instance());
    qInfo("%s", qUtf8Printable(QStringLiteral("GUI 卡顿看门狗已启动（间隔 %1ms，超过 %2 记警告）")
                                   .arg(FreezeWatchdog::kIntervalMs)
                                   .arg(msText(FreezeWatchdog::kWarnGapMs))));
    watchdog->start();
}

QString AppLog::msText(qint64 ms)
{
    // 999 gives "999ms", 1000 gives "1.00s" and 1500 gives "1.50s".
    if (ms > 999)
        return QString::number(double(ms) / 1000.0, 'f', 2) + QLatin1Char('s');
    return QString::number(ms) + QStringLiteral("ms");
}

QString AppLog::safeUrl(const QUrl& url)
{
    QUrl copy(url);
    // User name and password go entirely, and a query is replaced as a whole, names and values
    // alike. An address without a query gets no marker.
    copy.setUserInfo(QString());
    if (copy.hasQuery())
        copy.setQuery(QStringLiteral("***"));
    return copy.toString();
}
