#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest time the GUI thread went without running its event loop, from
// start() on: a fine timer ticks every few milliseconds and the longest gap
// between two ticks, less the tick interval, is the stall. A blocking call
// made by the test itself between two waits counts as much as one made
// inside a signal handler.
class GuiStallMeter : public QObject
{
public:
    static constexpr int kTickMs = 5;

    explicit GuiStallMeter(QObject* parent = nullptr);

    // Starts (again) from no stall.
    void start();
    // The longest stall so far in milliseconds; the gap up to now counts too.
    double longestMs() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_longestNs = 0;
};
