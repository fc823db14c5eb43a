#include "app/ReplyGeneration.h"

#include <QtTest>

class TestReplyGeneration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new round makes every earlier ticket stale, also one taken with
    // current(); admit() counts what it saw and what it turned away.
    void newRoundMakesEarlierTicketsStale()
    {
        ReplyGeneration rounds;
        const ReplyGeneration::Ticket first = rounds.next();
        const ReplyGeneration::Ticket joined = rounds.current();
        QCOMPARE(joined, first);
        QVERIFY(rounds.isCurrent(first));

        const ReplyGeneration::Ticket second = rounds.next();
        QVERIFY(second != first);
        QVERIFY(!rounds.isCurrent(first));
        QVERIFY(rounds.isCurrent(second));
        QCOMPARE(rounds.arrived(), 0); // isCurrent() only asks

        QVERIFY(!rounds.admit(first));
        QVERIFY(!rounds.admit(joined));
        QVERIFY(rounds.admit(second));
        QCOMPARE(rounds.arrived(), 3);
        QCOMPARE(rounds.dropped(), 2);
    }
};

QTEST_GUILESS_MAIN(TestReplyGeneration)
#include "tst_replygeneration.moc"
