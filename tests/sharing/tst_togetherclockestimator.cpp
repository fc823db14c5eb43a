/*
 * Checks how an estimator derives the offset between a service's clock and the local one from ping
 * round trips, and how it falls back on rough event times. Local time is a plain number the tests
 * set by hand, so every expected offset is exact. A round trip records a ping at one time and
 * applies its answer at a later one; the offset is the server time minus the midpoint of the two.
 */
#include "sharing/TogetherClockEstimator.h"

#include <QtTest>

// The clock alignment on its own, with the local clock injected.
class TestTogetherClockEstimator : public QObject
{
    Q_OBJECT

private:
    // The fake local time in milliseconds, shared with each estimator through its callback. It
    // keeps its value between tests, so set it before any call that reads the clock.
    qint64 m_now = 0;

    TogetherClockEstimator estimator()
    {
        // The lambda captures this and reads m_now at call time, so changing m_now moves the clock
        // of an estimator that already exists.
        return TogetherClockEstimator([this] { return m_now; });
    }

    // One ping sent at `sentAt`, answered at `receivedAt` with `serverTime`.
    bool roundTrip(TogetherClockEstimator& clock, const QString& id, qint64 sentAt, qint64 receivedAt,
                   qint64 serverTime)
    {
        m_now = sentAt;
        clock.recordPing(id);
        m_now = receivedAt;
        return clock.applyClockAnswer(id, serverTime);
    }

private Q_SLOTS:
    // A clock answer after an optional earlier sample whose round trip was
    // `priorRtt` (-1: none; its sample sets the offset to 1000).
    void clockAnswers_data()
    {
        QTest::addColumn<qint64>("priorRtt");
        QTest::addColumn<qint64>("sentAt");
        QTest::addColumn<qint64>("receivedAt");
        QTest::addColumn<qint64>("serverTime");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("bestRtt");

        QTest::newRow("first sample: 5000 - (1000 + 50)") << qint64(-1) << qint64(1000) << qint64(1100)
                                                         << qint64(5000) << true << qint64(3950) << qint64(100);
        QTest::newRow("first sample with a long round trip") << qint64(-1) << qint64(1000) << qint64(61000)
                                                             << qint64(100000) << true << qint64(69000)
                                                             << qint64(60000);
        // The negative trip of 900 - 1000 counts as 0, so the midpoint is the send time and the
        // offset is 5000 - 1000 = 4000.
        QTest::newRow("answered before it was sent: round trip 0") << qint64(-1) << qint64(1000) << qint64(900)
                                                                   << qint64(5000) << true << qint64(4000)
                                                                   << qint64(0);
        // 101 / 2 gives 50 in integer division, so the offset is 5000 - 1050 = 3950, the same as
        // for a trip of 100.
        QTest::newRow("odd round trip halves down") << qint64(-1) << qint64(1000) << qint64(1101) << qint64(5000)
                                                    << true << qint64(3950) << qint64(101);
        // The limit is inclusive: 30 = 10 + 20 still passes. The offset becomes 9000 - (2000 + 15)
        // = 6985, while the best round trip stays at 10.
        QTest::newRow("best 10, round trip 30: within 20 ms") << qint64(10) << qint64(2000) << qint64(2030)
                                                              << qint64(9000) << true << qint64(6985)
                                                              << qint64(10);
        // One millisecond over the limit leaves both the offset and the best round trip of the
        // earlier sample in place.
        QTest::newRow("best 10, round trip 31: rejected") << qint64(10) << qint64(2000) << qint64(2031)
                                                          << qint64(9000) << false << qint64(1000) << qint64(10);
        QTest::newRow("best 10, round trip 4: new best") << qint64(10) << qint64(2000) << qint64(2004)
                                                         << qint64(9000) << true << qint64(6998) << qint64(4);
        QTest::newRow("answer without server time") << qint64(-1) << qint64(1000) << qint64(1100) << qint64(0)
                                                    << false << qint64(0)
                                                    << TogetherClockEstimator::kNoRoundTrip;
    }

    void clockAnswers()
    {
        QFETCH(qint64, priorRtt);
        QFETCH(qint64, sentAt);
        QFETCH(qint64, receivedAt);
        QFETCH(qint64, serverTime);
        QFETCH(bool, accepted);
        QFETCH(qint64, offset);
        QFETCH(qint64, bestRtt);

        TogetherClockEstimator clock = estimator();
        // With priorRtt 10 the ping leaves at 100 and returns at 110 with server time 1105; the
        // midpoint is 105, hence the offset 1000.
        if (priorRtt >= 0)
            QVERIFY(roundTrip(clock, QStringLiteral("prior"), 100, 100 + priorRtt, 1100 + priorRtt / 2));
        QCOMPARE(roundTrip(clock, QStringLiteral("ping"), sentAt, receivedAt, serverTime), accepted);
        QCOMPARE(clock.offsetMs(), offset);
        QCOMPARE(clock.bestRoundTripMs(), bestRtt);
        // Holds for the rejected rows as well: an answer uses up its ping even when its sample is
        // refused.
        QCOMPARE(clock.pendingPingCount(), 0);
        // The service's clock now, as estimated.
        QCOMPARE(clock.serviceNowMs(), receivedAt + offset);
    }

    // Server times of events set a rough offset until the first refined
    // sample and never after it; zero and negative times are ignored.
    void roughOffsetOnlyUntilRefined()
    {
        TogetherClockEstimator clock = estimator();
        m_now = 1100;
        clock.noteServerTime(0);
        clock.noteServerTime(-5);
        QCOMPARE(clock.offsetMs(), qint64(0));
        // A rough offset has no round trip to halve: 5000 - 1100 = 3900.
        clock.noteServerTime(5000);
        QCOMPARE(clock.offsetMs(), qint64(3900));

        QVERIFY(roundTrip(clock, QStringLiteral("a"), 1000, 1100, 5000));
        QCOMPARE(clock.offsetMs(), qint64(3950));
        m_now = 2000;
        clock.noteServerTime(90000);
        QCOMPARE(clock.offsetMs(), qint64(3950));
        // A rejected answer leaves the refined value too.
        QVERIFY(!roundTrip(clock, QStringLiteral("b"), 3000, 3500, 90000));
        // The round trip of 500 is far above the best of 100 plus 20.
        QCOMPARE(clock.offsetMs(), qint64(3950));

        clock.reset();
        QVERIFY(!clock.refined());
        QCOMPARE(clock.offsetMs(), qint64(0));
        QCOMPARE(clock.bestRoundTripMs(), TogetherClockEstimator::kNoRoundTrip);
        // After reset the estimator is unrefined again, so a rough time counts once more: 5000 -
        // 2000 = 3000.
        m_now = 2000;
        clock.noteServerTime(5000);
        QCOMPARE(clock.offsetMs(), qint64(3000));
    }

    // A ninth unanswered ping drops the oldest; its answer then counts for
    // nothing, and an answer is used once.
    void pendingPingsKeepTheNewest()
    {
        TogetherClockEstimator clock = estimator();
        for (int i = 1; i <= 9; ++i) {
            m_now = 1000 * i;
            clock.recordPing(QStringLiteral("p%1").arg(i));
        }
        QCOMPARE(clock.pendingPingCount(), TogetherClockEstimator::kMaxPendingPings);
        m_now = 9010;
        QVERIFY(!clock.applyClockAnswer(QStringLiteral("p1"), 50000));
        QVERIFY(!clock.refined());
        QVERIFY(clock.applyClockAnswer(QStringLiteral("p2"), 50000));
        // p2 left at 2000 and is answered at 9010, a round trip of 7010, half of which is 3505. It
        // is accepted despite its length because no best exists yet.
        QCOMPARE(clock.offsetMs(), qint64(50000 - (2000 + 3505)));
        QVERIFY(!clock.applyClockAnswer(QStringLiteral("p2"), 60000));
        QVERIFY(!clock.applyClockAnswer(QStringLiteral("unknown"), 60000));
        // Eight pings were kept and only the accepted p2 answer removed one; answers with a
        // dropped, used or unknown id leave the rest alone.
        QCOMPARE(clock.pendingPingCount(), 7);
    }
};

QTEST_GUILESS_MAIN(TestTogetherClockEstimator)
#include "tst_togetherclockestimator.moc"
