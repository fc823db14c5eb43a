#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <limits>

// The room's clock as seen from here: the offset of the service's clock from
// the local one, from clock pings and the server times that events carry.
//
// A clock answer gives a refined sample: offset = serverTime − (sentAt +
// rtt / 2), taken when its round trip is within kRoundTripToleranceMs of the
// best one seen. Until the first refined sample, any event's server time gives
// a rough offset (transit time ignored); once refined, rough values no longer
// apply. At most kMaxPendingPings pings wait for their answer; the oldest
// goes first.
class TogetherClockEstimator
{
public:
    // Local time in milliseconds since the epoch.
    using Source = std::function<qint64()>;

    static constexpr int kMaxPendingPings = 8;
    static constexpr qint64 kRoundTripToleranceMs = 20;
    static constexpr qint64 kNoRoundTrip = std::numeric_limits<qint64>::max();

    // Without a source, the system clock.
    explicit TogetherClockEstimator(Source source = {});
    void setSource(Source source);

    qint64 localNowMs() const;
    // The service's clock now, as estimated.
    qint64 serviceNowMs() const { return localNowMs() + m_offsetMs; }

    qint64 offsetMs() const { return m_offsetMs; }
    qint64 bestRoundTripMs() const { return m_bestRoundTripMs; }
    bool refined() const { return m_refined; }
    int pendingPingCount() const { return int(m_pendingPings.size()); }

    // Offset 0, no round trip, no refined sample, no pending ping.
    void reset();

    // Rough step for an event's server time: applies only while positive and
    // before the first refined sample.
    void noteServerTime(qint64 serverTimeMs);

    // Records a ping sent now under `requestId`; returns its send time.
    qint64 recordPing(const QString& requestId);

    // A clock answer. Takes the ping out of the pending ones; true when it
    // was known and its sample was accepted (the offset then changed).
    bool applyClockAnswer(const QString& requestId, qint64 serverTimeMs);

private:
    Source m_source;
    qint64 m_offsetMs = 0;
    qint64 m_bestRoundTripMs = kNoRoundTrip;
    bool m_refined = false;
    QList<QPair<QString, qint64>> m_pendingPings; // oldest first
};
