/*
 * Records the longest gap between timer ticks in nanoseconds and converts it when asked.
 */
#include "support/GuiStallMeter.h"

#include <algorithm>

GuiStallMeter::GuiStallMeter(QObject* parent)
    : QObject(parent)
{
    // A coarse timer's own drift would read as a stall.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &GuiStallMeter::tick);
}

void GuiStallMeter::start()
{
    m_clock.start();
    m_lastTickNs = 0;
    m_longestNs = 0;
    m_timer.start();
}

void GuiStallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = std::max(m_longestNs, now - m_lastTickNs);
    m_lastTickNs = now;
}

double GuiStallMeter::longestMs() const
{
    if (!m_clock.isValid())
        return 0;
    const qint64 longest = std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastTickNs);
    // A gap of 25 ms gives 20; an early tick gives 0.
    return std::max(0.0, double(longest) / 1e6 - kTickMs);
}
