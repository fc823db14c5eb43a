/*
 * Estimates a remote clock by keeping one offset to add to local time. A ping's send time waits
 * under its request id until the matching answer turns it into a sample. Until a sample is
 * accepted, event times set the offset directly. Send and receive times come from the same source,
 * so their difference is a real round trip.
 */
#include "sharing/TogetherClockEstimator.h"

#include <QDateTime>

TogetherClockEstimator::TogetherClockEstimator(Source source)
    : m_source(std::move(source))
{
}

void TogetherClockEstimator::setSource(Source source)
{
    m_source = std::move(source);
}

qint64 TogetherClockEstimator::localNowMs() const
{
    return m_source ? m_source() : QDateTime::currentMSecsSinceEpoch();
}

void TogetherClockEstimator::reset()
{
    m_offsetMs = 0;
    m_bestRoundTripMs = kNoRoundTrip;
    m_refined = false;
    m_pendingPings.clear();
}

void TogetherClockEstimator::noteServerTime(qint64 serverTimeMs)
{
    if (serverTimeMs <= 0 || m_refined)
        return;
    m_offsetMs = serverTimeMs - localNowMs();
}

qint64 TogetherClockEstimator::recordPing(const QString& requestId)
{
    const qint64 now = localNowMs();
    for (qsizetype i = 0; i < m_pendingPings.size(); ++i) {
        if (m_pendingPings.at(i).first == requestId) {
            // Reusing an id moves it to the end, which keeps the list ordered by send time.
            m_pendingPings.removeAt(i);
            break;
        }
    }
    m_pendingPings.append({requestId, now});
    while (m_pendingPings.size() > kMaxPendingPings)
        m_pendingPings.removeFirst();
    return now;
}

bool TogetherClockEstimator::applyClockAnswer(const QString& requestId, qint64 serverTimeMs)
{
    qint64 sentAt = 0;
    for (qsizetype i = 0; i < m_pendingPings.size(); ++i) {
        if (m_pendingPings.at(i).first == requestId) {
            sentAt = m_pendingPings.takeAt(i).second;
            break;
        }
    }
    // An answer without a server time says nothing about the service's clock.
    if (sentAt <= 0 || serverTimeMs <= 0)
        return false;
    const qint64 rtt = qMax<qint64>(0, localNowMs() - sentAt);
    // Tested first because adding the tolerance to kNoRoundTrip would overflow. With a best of 30
    // ms, 50 passes and 51 does not.
    const bool withinTolerance = m_bestRoundTripMs == kNoRoundTrip
        || rtt <= m_bestRoundTripMs + kRoundTripToleranceMs;
    if (!withinTolerance)
        return false;
    // Takes the answer as stamped halfway: sent 1000, received 1100, server time 5050 gives 5050 −
    // 1050 = 4000.
    m_offsetMs = serverTimeMs - (sentAt + rtt / 2);
    m_bestRoundTripMs = qMin(m_bestRoundTripMs, rtt);
    m_refined = true;
    return true;
}
