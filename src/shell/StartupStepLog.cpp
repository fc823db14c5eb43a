/*
 * Logs the time since the previous start-up step and restarts the caller's clock, which the next
 * step measures from.
 */
#include "shell/StartupStepLog.h"

#include <QString>

void StartupStepLog::windowStep(QElapsedTimer& timer, const QString& step)
{
    const qint64 elapsed = timer.elapsed();
    qInfo("%s", qUtf8Printable(QStringLiteral("[Startup] %1 用时 %2").arg(step).arg(elapsed)));
    timer.restart();
}

void StartupStepLog::pageBuildStep(QElapsedTimer& timer, const QString& name)
{
    const qint64 elapsed = timer.elapsed();
    // Restarted for short steps too, so their time isn't added to the next page.
    timer.restart();
    if (elapsed >= kPageBuildThresholdMs)
        qInfo("%s", qUtf8Printable(QStringLiteral("[Startup] 建页 %1 用时 %2").arg(name).arg(elapsed)));
}
