#include "shell/LanNotices.h"

#include <QSignalSpy>
#include <QtTest>

// What the user hears of the account's other devices: one notice per device
// and change, nothing for a link that drops and comes back at once.
class TestLanNotices : public QObject
{
    Q_OBJECT

    struct Rig
    {
        LanNotices notices;
        QSignalSpy connected{&notices, &LanNotices::connectedNotice};
        QSignalSpy disconnected{&notices, &LanNotices::disconnectedNotice};
        explicit Rig(int graceMs = 200) { notices.setTimings(graceMs, 20); }
        QStringList names(const QSignalSpy& spy) const
        {
            QStringList out;
            for (const QList<QVariant>& args : spy)
                out << args.at(0).toString();
            return out;
        }
    };

private Q_SLOTS:
    // Copies of the program with one name, found together, and found again
    // when discovery starts over: one notice.
    void oneNoticePerDeviceAndChange()
    {
        Rig rig;
        rig.notices.deviceAppeared(QStringLiteral("a"), QStringLiteral("vm"));
        rig.notices.deviceAppeared(QStringLiteral("b"), QStringLiteral("vm"));
        rig.notices.deviceAppeared(QStringLiteral("c"), QStringLiteral("vm"));
        rig.notices.deviceAppeared(QStringLiteral("a"), QStringLiteral("vm"));
        QTRY_COMPARE(rig.connected.count(), 1);
        QCOMPARE(rig.names(rig.connected), QStringList{QStringLiteral("vm")});
        // Discovery started over: the same devices again say nothing.
        rig.notices.deviceAppeared(QStringLiteral("b"), QStringLiteral("vm"));
        rig.notices.deviceAppeared(QStringLiteral("laptop"), QStringLiteral("laptop"));
        QTRY_COMPARE(rig.connected.count(), 2);
        QCOMPARE(rig.names(rig.connected).last(), QStringLiteral("laptop"));

        // Gone for longer than the grace time: one notice, then a return is
        // told again.
        rig.notices.deviceGone(QStringLiteral("laptop"), QStringLiteral("laptop"));
        rig.notices.deviceGone(QStringLiteral("laptop"), QStringLiteral("laptop"));
        QTRY_COMPARE(rig.disconnected.count(), 1);
        QCOMPARE(rig.names(rig.disconnected), QStringList{QStringLiteral("laptop")});
        rig.notices.deviceAppeared(QStringLiteral("laptop"), QStringLiteral("laptop"));
        QTRY_COMPARE(rig.connected.count(), 3);
        // A device never told as connected is not told as gone.
        rig.notices.deviceGone(QStringLiteral("unknown"), QStringLiteral("x"));
        QVERIFY(!rig.disconnected.wait(400));
    }

    // A link that drops and comes back within the grace time says nothing.
    void aShortDropSaysNothing()
    {
        Rig rig(60000);
        rig.notices.deviceAppeared(QStringLiteral("a"), QStringLiteral("vm"));
        QTRY_COMPARE(rig.connected.count(), 1);
        rig.notices.deviceGone(QStringLiteral("a"), QStringLiteral("vm"));
        rig.notices.deviceAppeared(QStringLiteral("a"), QStringLiteral("vm"));
        rig.notices.setTimings(50, 20);
        QVERIFY(!rig.connected.wait(300));
        QCOMPARE(rig.disconnected.count(), 0);
        QCOMPARE(rig.connected.count(), 1);
    }
};

QTEST_MAIN(TestLanNotices)
#include "tst_lannotices.moc"
