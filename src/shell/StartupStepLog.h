#pragma once

#include <QElapsedTimer>

class QString;

// The main window's start-up timing lines: each step logs the time since the
// previous one and restarts the clock.
class StartupStepLog
{
public:
    static constexpr qint64 kPageBuildThresholdMs = 20;

    // "[Startup] <step> 用时 <ms>".
    static void windowStep(QElapsedTimer& timer, const QString& step);
    // "[Startup] 建页 <name> 用时 <ms>", only for steps of 20 ms or more.
    static void pageBuildStep(QElapsedTimer& timer, const QString& name);
};
