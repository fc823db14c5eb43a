#pragma once

#include <QString>
#include <QtGlobal>

class QTime;
class QUrl;

// The program's one log: one file per run under the app data folder's "logs",
// a process-wide message handler for every thread, and the two helpers that
// format durations and addresses for log lines.
class AppLog
{
public:
    AppLog() = delete;

    static void install();
    static void flush();
    static QString filePath();
    static QString directory();
    static void startFreezeWatchdog();

    static QString msText(qint64 ms);
    static QString safeUrl(const QUrl& url);

    // The pieces install() and the handler are made of, public so that their
    // rules can be checked one by one.
    static QString formatLine(QtMsgType type, const char* sourceFile, int sourceLine,
                              const QString& message, const QTime& time, quintptr threadId);
    static void removeOldLogs(const QString& folder, int keep);

    static constexpr int kKeptEarlierLogs = 19;
    static constexpr qint64 kFlushIntervalMs = 500;
};
