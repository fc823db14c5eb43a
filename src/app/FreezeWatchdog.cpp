/*
 * Measures stalls of the event loop: each timer tick restarts a clock and passes the time since
 * the previous tick to reportGap().
 */
#include "app/FreezeWatchdog.h"

#include "app/AppLog.h"

FreezeWatchdog::FreezeWatchdog(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FreezeWatchdog::tick);
}

void FreezeWatchdog::start()
{
    m_clock.start();
    m_timer.start();
}

void FreezeWatchdog::tick()
{
    reportGap(m_clock.restart());
}

void FreezeWatchdog::reportGap(qint64 gapMs)
{
    // The gap includes the normal 200 ms interval: 599 logs nothing, 600 to 1199 an info line,
    // 1200 and more a warning.
    if (gapMs >= kWarnGapMs) {
        qWarning("%s", qUtf8Printable(QStringLiteral("[GUI] 主线程事件循环停摆 %1，疑似卡死（该条为恢复后补报）")
                                          .arg(AppLog::msText(gapMs))));
    } else if (gapMs >= kInfoGapMs) {
        qInfo("%s", qUtf8Printable(QStringLiteral("[GUI] 主线程延迟 %1（同步阻塞中）").arg(AppLog::msText(gapMs))));
    }
}
