#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Reports, once the GUI thread's event loop runs again, every stall of it: a
// coarse timer on the GUI thread measures the gap between its own ticks.
class FreezeWatchdog : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 200;
    static constexpr qint64 kInfoGapMs = 600;
    static constexpr qint64 kWarnGapMs = 1200;

    explicit FreezeWatchdog(QObject* parent = nullptr);
    void start();

    // Logs what a gap between two ticks deserves: nothing, an info line or a warning.
    static void reportGap(qint64 gapMs);

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
};
