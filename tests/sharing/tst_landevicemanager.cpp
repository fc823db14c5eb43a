/*
 * Runs LAN devices inside one process and checks what they tell each other. A Client holds a
 * manager, a queue and a session with a clock of its own; the manager announces itself by UDP
 * datagram and serves its queue over TCP to peers that subscribe with the right account tag.
 * Everything shares one thread, so nothing moves until the event loop runs, which is why the tests
 * wait with QTRY_ macros and small read helpers. Misbehaving peers are played by hand with plain
 * sockets and LanProtocol lines. Expiry is tested by moving clockMs, not by waiting. A client must
 * sign in before start().
 */
#include "sharing/LanDeviceManager.h"

#include "app/UserManager.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "sharing/LanProtocol.h"
#include "sharing/LanQueueService.h"
#include "support/LanTestClient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

quint16 freeUdpPort()
{
    return LanTestClient::freeUdpPort();
}

// An invalid variant leaves the "id" key out altogether, which is not the same as an id of 0.
QVariantMap userWithId(const QVariant& id)
{
    QVariantMap info;
    if (id.isValid())
        info.insert(QStringLiteral("id"), id);
    return info;
}

// A negative id together with a local path is how these tests make a local file. The title follows
// from the id, so track(3) is "T3".
MusicInfo track(int id, const QString& cover = QString(), const QString& localPath = QString())
{
    MusicInfo t;
    t.id = id;
    t.title = QStringLiteral("T%1").arg(id);
    t.artist = QStringLiteral("Artist");
    t.duration = 200;
    t.coverUrl = cover;
    t.localPath = localPath;
    return t;
}

using Client = LanTestClient;

// Two clients of one account that only hear each other.
struct Pair
{
    // Both ports are picked first, because each client needs its own port and the other's as its
    // target.
    Pair()
        : portA(freeUdpPort())
        , portB(freeUdpPort())
        , a(QStringLiteral("aaaa"), portA, {{kLoopback, portB}})
        , b(QStringLiteral("bbbb"), portB, {{kLoopback, portA}})
    {
    }
    // The ports must stay declared before the clients. Members are initialised in the order of
    // declaration, so a client declared earlier would be built from ports not yet set.
    quint16 portA;
    quint16 portB;
    Client a;
    Client b;
};

// Text that is not a JSON object gives an empty object, so checks on its values fail in the
// ordinary way.
QJsonObject parseLine(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

// Reads one line from `socket`, running the event loop (the service lives
// on this thread too) until it has come.
QByteArray readLine(QTcpSocket& socket)
{
    // Gives up after 5 s. If nothing came the result is empty, which subscribedPeer() takes as a
    // refusal.
    QElapsedTimer t;
    t.start();
    while (!socket.canReadLine() && t.elapsed() < 5000)
        QTest::qWait(5);
    return socket.readLine();
}

// A connection from `from` to `a`'s queue service at `to` (any 127/8
// address: Linux routes all of them over loopback), subscribed under
// account 7 once its snapshot has come; null when the service refused it.
std::unique_ptr<QTcpSocket> subscribedPeer(LanTestClient& a, const QString& from,
                                           const QHostAddress& to = kLoopback)
{
    auto peer = std::make_unique<QTcpSocket>();
    // Binding before connecting fixes the sender address the service will see. Port 0 lets the
    // system choose the port.
    if (!peer->bind(QHostAddress(from), 0))
        return nullptr;
    peer->connectToHost(to, a.manager->servicePort());
    if (!peer->waitForConnected(5000))
        return nullptr;
    peer->write(LanProtocol::subscribeLine(LanProtocol::accountTag(7), from, from, 0));
    // Reading the snapshot here has two effects: the service has surely taken the subscription
    // when the peer is returned, and the next line the caller reads belongs to a later change.
    if (readLine(*peer).isEmpty())
        return nullptr;
    return peer;
}

// With no datagram in 5 s this is an empty object. Callers that ask for toInteger(-1) then see -1,
// which cannot be mistaken for a revision.
QJsonObject nextDatagram(QUdpSocket& listener)
{
    QElapsedTimer t;
    t.start();
    while (!listener.hasPendingDatagrams() && t.elapsed() < 5000)
        QTest::qWait(5);
    return QJsonDocument::fromJson(listener.receiveDatagram().data()).object();
}

} // namespace

class TestLanDeviceManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSettings() without arguments, used in the targets test, finds its place by these two
        // names, so they are set before any test runs.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(PlaylistDatabase::instance()->init());
    }

    void discoveryBothWaysAndSubscribedMirrorFollows()
    {
        Pair p;
        QSignalSpy foundByA(p.a.manager.get(), &LanDeviceManager::deviceDiscovered);
        p.a.signIn();
        p.b.signIn();
        // B's queue is filled before B starts, so the first announcement already carries 2 entries
        // and, with index 1 as current, music id 2.
        p.b.queue->replacePlaylist({track(1), track(2)}, 1);
        p.a.manager->start();
        p.b.manager->start();
        QVERIFY(p.a.manager->isRunning());
        QVERIFY(p.b.manager->isRunning());

        QTRY_COMPARE(p.a.manager->devices().size(), 1);
        QTRY_COMPARE(p.b.manager->devices().size(), 1);
        const LanDeviceInfo seenByA = p.a.manager->devices().first();
        QCOMPARE(seenByA.deviceId, QStringLiteral("bbbb"));
        QCOMPARE(seenByA.address, QStringLiteral("127.0.0.1"));
        QCOMPARE(seenByA.port, p.b.manager->servicePort());
        QCOMPARE(seenByA.queueCount, 2);
        QCOMPARE(seenByA.currentMusicId, 2);
        QCOMPARE(p.b.manager->devices().first().deviceId, QStringLiteral("aaaa"));
        QCOMPARE(foundByA.size(), 1);

        // Subscribe: the first snapshot arrives on its own.
        QSignalSpy connected(p.a.manager.get(), &LanDeviceManager::remoteConnectionChanged);
        p.a.manager->selectDevice(QStringLiteral("bbbb"));
        // Looks for true anywhere among the signals, so the check does not depend on how many came
        // before it.
        QTRY_VERIFY(connected.contains(QVariantList{true}));
        QTRY_COMPARE(p.a.manager->remoteSnapshot().items.size(), 2);
        QCOMPARE(p.a.manager->remoteSnapshot().currentIndex, 1);

        // A change of B's queue reaches A's mirror, one broadcast for a burst.
        QSignalSpy mirrored(p.a.manager.get(), &LanDeviceManager::remoteQueueChanged);
        QElapsedTimer sinceChange;
        sinceChange.start();
        p.b.queue->replacePlaylist({track(3, QStringLiteral("https://cdn.example/3.jpg")),
                                    track(4, QStringLiteral("file:///etc/passwd")),
                                    track(-5, QString(), QStringLiteral("/music/local.flac"))},
                                   0);
        // Made in the same turn of the event loop as the replacement above, so the two changes
        // form the burst that must go out as one broadcast.
        p.b.queue->setPlayMode(QStringLiteral("random"));
        QVERIFY(mirrored.wait(5000));
        const qint64 latencyMs = sinceChange.elapsed();
        qInfo("queue change mirrored after %lld ms (goal: 100 ms)", latencyMs);
        // The goal of 100 ms is only logged. The limit that fails the test is much wider, so that
        // a busy machine does not break it.
        QVERIFY2(latencyMs < 2000, qPrintable(QString::number(latencyMs)));

        const LanQueueSnapshotInfo& remote = p.a.manager->remoteSnapshot();
        QCOMPARE(remote.items.size(), 3);
        QCOMPARE(remote.playMode, QStringLiteral("random"));
        // Equal revisions show that the mirrored snapshot was taken after both changes, not
        // between them.
        QCOMPARE(remote.revision, p.b.manager->queueRevision());
        QCOMPARE(remote.items.at(0).coverUrl, QStringLiteral("https://cdn.example/3.jpg"));
        QVERIFY(remote.items.at(1).coverUrl.isEmpty()); // not http(s): dropped
        QVERIFY(remote.items.at(2).localPath.isEmpty());
        QVERIFY(remote.items.at(2).playable);

        // The burst went out as one broadcast: the next change is the next
        // snapshot to arrive.
        p.b.queue->setPlayMode(QStringLiteral("single"));
        QTRY_COMPARE(p.a.manager->remoteSnapshot().playMode, QStringLiteral("single"));
        QCOMPARE(mirrored.size(), 2);

        // Back to the local queue: link closed, snapshot emptied.
        QSignalSpy changed(p.a.manager.get(), &LanDeviceManager::remoteQueueChanged);
        // No event loop runs before the checks below, so selectDevice() itself must close the
        // link, empty the snapshot and emit both signals.
        p.a.manager->selectDevice(QString());
        QCOMPARE(changed.size(), 1);
        QVERIFY(p.a.manager->remoteSnapshot().items.isEmpty());
        QCOMPARE(connected.last().first().toBool(), false);
    }

    // Two copies on one machine share the discovery port and the target
    // 127.0.0.1: each keeps hearing the other, tells it apart from itself in
    // the picker, and the mirror between them stays up.
    void twoCopiesOnOneMachine()
    {
        // Both clients bind this one port and give their target port as 0. That has to stand for
        // the discovery port, or neither would hear the other.
        const quint16 port = freeUdpPort();
        Client a(QStringLiteral("aaaa"), port, {{kLoopback, 0}});
        Client b(QStringLiteral("bbbb"), port, {{kLoopback, 0}});
        QList<MusicInfo> tracks;
        for (int id = 1; id <= 16; ++id)
            tracks << track(id);
        b.queue->replacePlaylist(tracks, 3);
        QSignalSpy foundByA(a.manager.get(), &LanDeviceManager::deviceDiscovered);
        QSignalSpy foundByB(b.manager.get(), &LanDeviceManager::deviceDiscovered);
        QSignalSpy lostByA(a.manager.get(), &LanDeviceManager::deviceDisconnected);
        QSignalSpy lostByB(b.manager.get(), &LanDeviceManager::deviceDisconnected);
        a.signIn();
        b.signIn();
        a.manager->start();
        b.manager->start();
        QTRY_COMPARE(a.manager->devices().size(), 1);
        QTRY_COMPARE(b.manager->devices().size(), 1);

        // One host name for both: the picker adds where the other one is.
        const LanDeviceInfo seenByA = a.manager->devices().first();
        QCOMPARE(seenByA.deviceName, a.manager->deviceName());
        // The port in the label is that of the TCP queue service. The shared discovery port could
        // not tell the two copies apart.
        QCOMPARE(seenByA.label, QStringLiteral("%1 (127.0.0.1:%2)").arg(seenByA.deviceName).arg(b.manager->servicePort()));
        QCOMPARE(b.manager->devices().first().label,
                 QStringLiteral("%1 (127.0.0.1:%2)").arg(seenByA.deviceName).arg(a.manager->servicePort()));

        QSignalSpy linkOfA(a.manager.get(), &LanDeviceManager::remoteConnectionChanged);
        a.manager->selectDevice(QStringLiteral("bbbb"));
        QTRY_COMPARE(a.manager->remoteSnapshot().items.size(), 16);
        // Forgets the signal of the link coming up, so the count at the end covers the rounds
        // below and must be 0.
        linkOfA.clear();

        // A minute of announcements, replies and handshakes: nobody is lost.
        for (int round = 0; round < 12; ++round) {
            // 12 rounds of 5000 ms make 60 s, four times the 15 s after which a silent device is
            // dropped. Hearing each other just at the start would not be enough.
            a.clockMs += 5000;
            b.clockMs += 5000;
            announce(*a.manager);
            announce(*b.manager);
            // Expiry is run only after the announcement has arrived, seen by the last-seen time
            // reaching the clock. value(0) yields an empty entry if the list is empty, so a lost
            // device fails the comparison instead of reading past the end.
            QTRY_COMPARE(a.manager->devices().value(0).lastSeenMs, a.clockMs);
            QTRY_COMPARE(b.manager->devices().value(0).lastSeenMs, b.clockMs);
            expire(*a.manager);
            expire(*b.manager);
        }
        QCOMPARE(foundByA.size(), 1);
        QCOMPARE(foundByB.size(), 1);
        QCOMPARE(lostByA.size(), 0);
        QCOMPARE(lostByB.size(), 0);
        QCOMPARE(linkOfA.count(), 0);
        QCOMPARE(a.manager->remoteSnapshot().items.size(), 16);
    }

    void silentDeviceExpires_data()
    {
        QTest::addColumn<qint64>("silentMs");
        QTest::addColumn<bool>("gone");
        // The limit itself still counts as alive: at exactly 15000 ms the device stays, one
        // millisecond later it is gone.
        QTest::newRow("15000 ms") << qint64(15000) << false;
        QTest::newRow("15001 ms") << qint64(15001) << true;
        QTest::newRow("20000 ms") << qint64(20000) << true;
    }

    void silentDeviceExpires()
    {
        QFETCH(qint64, silentMs);
        QFETCH(bool, gone);
        Pair p;
        p.a.signIn();
        p.b.signIn();
        p.a.manager->start();
        p.b.manager->start();
        QTRY_COMPARE(p.a.manager->devices().size(), 1);
        QSignalSpy connected(p.a.manager.get(), &LanDeviceManager::remoteConnectionChanged);
        p.a.manager->selectDevice(QStringLiteral("bbbb"));
        QTRY_VERIFY(connected.contains(QVariantList{true}));
        // The check at the end expects revision 0 after expiry. Waiting for a real snapshot first
        // makes sure that 0 means emptied and not never filled.
        QTRY_VERIFY(p.a.manager->remoteSnapshot().revision > 0);

        QSignalSpy disconnected(p.a.manager.get(), &LanDeviceManager::deviceDisconnected);
        connected.clear();
        // Only A's clock moves, and no event loop runs before expire(), so no announcement from B
        // can refresh its last-seen time in between.
        p.a.clockMs += silentMs;
        expire(*p.a.manager);
        QCOMPARE(p.a.manager->devices().isEmpty(), gone);
        QCOMPARE(disconnected.size(), gone ? 1 : 0);
        // Losing the device also drops the selection. The link then reports false once and the
        // mirrored snapshot goes back to its empty state.
        QCOMPARE(p.a.manager->selectedDeviceId().isEmpty(), gone);
        if (gone) {
            QCOMPARE(connected.size(), 1);
            QCOMPARE(connected.first().first().toBool(), false);
            QCOMPARE(p.a.manager->remoteSnapshot().revision, qint64(0));
        }
    }

    void serviceConnectionRules_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("closed");
        const QByteArray tag = LanProtocol::accountTag(7).toLatin1();
        // The line feed is a separate literal because inside a raw string \n would be two plain
        // characters and the line would never end.
        QTest::newRow("wrong account tag")
            << QByteArray(R"({"protocol":1,"type":"subscribe","accountTag":"0123"})"
                          "\n")
            << true;
        QTest::newRow("ping before subscribe") << QByteArray("{\"type\":\"ping\"}\n") << true;
        // One byte over the limit and no line feed: the service has to count what it buffers, as
        // waiting for the line to end would never stop it.
        QTest::newRow("line over 4 MiB") << QByteArray(LanProtocol::kMaxLineBytes + 1, 'x') << true;
        // The protocol number is not compared. The account tag alone decides whether the subscribe
        // is taken.
        QTest::newRow("other protocol number, right tag")
            << QByteArray("{\"protocol\":2,\"type\":\"subscribe\",\"accountTag\":\"" + tag + "\"}\n") << false;
        // A line that does not parse is skipped and leaves the connection open, so the subscribe
        // behind it still works.
        QTest::newRow("not JSON, then a subscribe in the same write")
            << QByteArray("garbage\n{\"type\":\"subscribe\",\"accountTag\":\"" + tag + "\"}\n") << false;
    }

    void serviceConnectionRules()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, closed);
        // The target is a free port with nobody behind it, which keeps this client alone.
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, freeUdpPort()}});
        a.signIn();
        a.queue->replacePlaylist({track(9)}, 0);
        a.manager->start();
        QVERIFY(a.manager->servicePort() != 0);

        QTcpSocket peer;
        QSignalSpy gone(&peer, &QTcpSocket::disconnected);
        peer.connectToHost(kLoopback, a.manager->servicePort());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(first);
        if (closed) {
            QVERIFY(gone.wait(5000));
            // A refused peer must not have been sent a snapshot, or anything else, before the
            // close.
            QVERIFY(!peer.canReadLine());
            return;
        }
        const QJsonObject snapshot = parseLine(readLine(peer));
        QCOMPARE(snapshot.value(QStringLiteral("type")).toString(), QStringLiteral("queue"));
        QCOMPARE(snapshot.value(QStringLiteral("items")).toArray().size(), 1);

        // Subscribed: a ping split over two writes is answered, a second
        // subscribe is ignored.
        peer.write("{\"type\":\"subscribe\",\"accountTag\":\"" + LanProtocol::accountTag(7).toLatin1() + "\"}\n{\"ty");
        // Without the flush Qt could join both halves in its write buffer and send them as one.
        peer.flush();
        peer.write("pe\":\"ping\"}\n");
        // The very next line is the pong. Had the second subscribe been answered, another snapshot
        // would stand here instead.
        QCOMPARE(readLine(peer), LanProtocol::pongLine());
        QCOMPARE(peer.state(), QAbstractSocket::ConnectedState);
    }

    void ninthAndSilentConnectionsAreClosed()
    {
        // The short timeout spares a long wait, yet must last until the ninth connection has been
        // turned away: the count of 8 checked before the subscribe counts on no silent peer having
        // been closed by then.
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, freeUdpPort()}},
                 [](LanDeviceManager::Setup& s) { s.subscribeTimeoutMs = 1500; });
        a.signIn();
        a.manager->start();

        QList<QTcpSocket*> peers;
        // Frees the sockets on the early return of a failed check as well.
        auto cleanup = qScopeGuard([&] { qDeleteAll(peers); });
        for (int i = 0; i < 9; ++i) {
            auto* s = new QTcpSocket;
            peers.append(s);
            s->connectToHost(kLoopback, a.manager->servicePort());
            // This succeeds for the ninth too, since the system completes the connection before
            // the service decides to close it.
            QVERIFY(s->waitForConnected(5000));
            // waitForConnected() does not run the event loop the service lives on. Waiting here
            // lets it take in the first eight, so that the ninth is certainly the one too many.
            if (i == 7)
                QTRY_COMPARE(a.manager->serviceConnectionCount(), 8);
        }
        QSignalSpy ninthGone(peers.at(8), &QTcpSocket::disconnected);
        QVERIFY(ninthGone.wait(5000));
        QCOMPARE(a.manager->serviceConnectionCount(), 8);

        // The first subscribes; the other seven stay silent and are closed.
        peers.at(0)->write("{\"type\":\"subscribe\",\"accountTag\":\"" + LanProtocol::accountTag(7).toLatin1() + "\"}\n");
        // The snapshot proves that the first peer is subscribed, so the timeout no longer applies
        // to it.
        QVERIFY(!readLine(*peers.at(0)).isEmpty());
        QTRY_COMPARE(a.manager->serviceConnectionCount(), 1);
        for (int i = 1; i < 8; ++i)
            QTRY_COMPARE(peers.at(i)->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peers.at(0)->state(), QAbstractSocket::ConnectedState);
    }

    void mirrorDropsAnOverlongLine()
    {
        // A fake device: an announcement sent straight to A, and a service
        // that answers the subscribe with a line over the cap.
        const quint16 portA = freeUdpPort();
        Client a(QStringLiteral("aaaa"), portA, {{kLoopback, freeUdpPort()}});
        a.signIn();
        a.manager->start();
        QTcpServer fake;
        QVERIFY(fake.listen(kLoopback));
        LanDeviceInfo info;
        info.deviceId = QStringLiteral("fake");
        // Longer than a name may be, so that the list shows it cut to kMaxNameChars.
        info.deviceName = QString(200, QLatin1Char('n'));
        info.platform = QStringLiteral("pc");
        info.port = fake.serverPort();
        info.accountTag = LanProtocol::accountTag(7);
        QUdpSocket sender;
        sender.writeDatagram(LanProtocol::announcement(info, 0), kLoopback, portA);
        QTRY_COMPARE(a.manager->devices().size(), 1);
        QCOMPARE(a.manager->devices().first().deviceName.size(), LanProtocol::kMaxNameChars);


        // The discovery handshake: one subscribe line, then it leaves.
        QTRY_VERIFY(fake.hasPendingConnections());
        // The server is the parent of its pending sockets. This pointer is declared after the
        // server and so deletes the socket first, which takes it off the server's list of
        // children.
        std::unique_ptr<QTcpSocket> handshake(fake.nextPendingConnection());
        QTRY_VERIFY(handshake->canReadLine());
        const QJsonObject subscribe = parseLine(handshake->readLine());
        QCOMPARE(subscribe.value(QStringLiteral("type")).toString(), QStringLiteral("subscribe"));
        QCOMPARE(subscribe.value(QStringLiteral("accountTag")).toString(), LanProtocol::accountTag(7));
        QTRY_COMPARE(handshake->state(), QAbstractSocket::UnconnectedState);

        QSignalSpy connected(a.manager.get(), &LanDeviceManager::remoteConnectionChanged);
        // Selecting the device opens a second connection, and this one stays, unlike the
        // handshake.
        a.manager->selectDevice(QStringLiteral("fake"));
        QTRY_VERIFY(fake.hasPendingConnections());
        std::unique_ptr<QTcpSocket> link(fake.nextPendingConnection());
        // True has to come before the fake has written a byte: the link counts as connected
        // without a snapshot.
        QTRY_VERIFY(connected.contains(QVariantList{true}));
        QTRY_VERIFY(link->canReadLine());
        link->write(LanProtocol::snapshotLine(LanQueueSnapshotInfo{5, 0, 1, true, QStringLiteral("list"), {track(1)}}));
        // An ordinary snapshot gets through first, so the close that follows can be put down to
        // the long line.
        QTRY_COMPARE(a.manager->remoteSnapshot().items.size(), 1);

        connected.clear();
        QSignalSpy linkGone(link.get(), &QTcpSocket::disconnected);
        // No line feed is sent, so the mirror must give up while the line is still growing.
        link->write(QByteArray(LanProtocol::kMaxLineBytes + 1, 'y'));
        QVERIFY(linkGone.wait(5000));
        QTRY_VERIFY(connected.contains(QVariantList{false}));
    }

    void subscriptionsAreLimitedPerSenderAddress()
    {
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, freeUdpPort()}});
        a.signIn();
        a.queue->replacePlaylist({track(1)}, 0);
        a.manager->start();

        // One address subscribes as often as the service has room: each
        // subscription over its share makes the address's oldest give way.
        std::vector<std::unique_ptr<QTcpSocket>> hog;
        for (int i = 0; i < LanQueueService::kMaxConnections; ++i) {
            // Peers are kept in the order they subscribed, so a lower index means an older
            // subscription. The checks below rely on it.
            hog.push_back(subscribedPeer(a, QStringLiteral("127.0.0.1")));
            QVERIFY2(hog.back(), qPrintable(QString::number(i)));
        }
        // The user's own device, from another address, is served.
        const std::unique_ptr<QTcpSocket> own = subscribedPeer(a, QStringLiteral("127.0.0.2"));
        QVERIFY(own);
        const size_t kept = LanQueueService::kMaxSubscriptionsPerAddress;
        // All but the newest `kept` of the first address's peers must be closed, and they are the
        // ones at the front.
        for (size_t i = 0; i < hog.size() - kept; ++i)
            QTRY_COMPARE(hog.at(i)->state(), QAbstractSocket::UnconnectedState);
        // The share of the first address plus the one device from the second.
        QTRY_COMPARE(a.manager->serviceConnectionCount(), int(kept) + 1);

        // Snapshots go on reaching it and the address's newest subscriptions.
        a.queue->addToPlaylist(track(2));
        // Besides the user's own device this takes both ends of the surviving run, the newest and
        // the oldest. Their first snapshots were read on subscribing, so the next line is the one
        // with 2 entries.
        for (QTcpSocket* s : {own.get(), hog.back().get(), hog.at(hog.size() - kept).get()}) {
            const QJsonObject snapshot = parseLine(readLine(*s));
            QCOMPARE(snapshot.value(QStringLiteral("items")).toArray().size(), 2);
        }
    }

    void theServiceFollowsAddressChanges()
    {
        QUdpSocket listener;
        QVERIFY(listener.bind(kLoopback, 0));
        // Held by reference in the setup, so assigning to it later acts like a change of the
        // machine's addresses. It is declared before the client and so outlives it.
        QList<QHostAddress> addresses{QHostAddress(QStringLiteral("127.0.0.1"))};
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, listener.localPort()}},
                 [&addresses](LanDeviceManager::Setup& s) {
                     s.serviceAddresses = [&addresses] { return addresses; };
                     // Address changes are noticed on an announcement tick, so a short interval
                     // keeps the test quick.
                     s.announceIntervalMs = 50;
                 });
        a.signIn();
        a.queue->replacePlaylist({track(1)}, 0);
        a.manager->start();
        const quint16 port = a.manager->servicePort();
        const std::unique_ptr<QTcpSocket> mirror = subscribedPeer(a, QStringLiteral("127.0.0.1"));
        QVERIFY(mirror);
        QSignalSpy mirrorLost(mirror.get(), &QTcpSocket::disconnected);

        // A new lease or another network: the next announcement tick listens
        // on the new address, at the port it announces.
        while (listener.hasPendingDatagrams())
            listener.receiveDatagram();
        // Old datagrams were emptied just above and no event loop has run since, so the next one
        // to arrive was sent by a tick that already saw the new address.
        addresses = {QHostAddress(QStringLiteral("127.0.0.2"))};
        const QJsonObject announced = nextDatagram(listener);
        QCOMPARE(announced.value(QStringLiteral("port")).toInt(), int(port));
        // This peer is a temporary and closes at the end of the statement. That is why the last
        // check of the test counts one connection and not two.
        QVERIFY(subscribedPeer(a, QStringLiteral("127.0.0.1"), QHostAddress(QStringLiteral("127.0.0.2"))));
        QTcpSocket oldAddress;
        oldAddress.connectToHost(kLoopback, port);
        // Nothing listens on the old address any more, though connections accepted there live on.
        QVERIFY(!oldAddress.waitForConnected(5000));

        // The device that mirrored this one before the change keeps its
        // link: the next queue change reaches it and it is still answered.
        a.queue->addToPlaylist(track(2));
        // The link was accepted on the old address. Closing that listener must not close the
        // sockets it had handed out.
        const QJsonObject snapshot = parseLine(readLine(*mirror));
        QCOMPARE(snapshot.value(QStringLiteral("items")).toArray().size(), 2);
        mirror->write("{\"type\":\"ping\"}\n");
        QCOMPARE(parseLine(readLine(*mirror)).value(QStringLiteral("type")).toString(), QStringLiteral("pong"));
        QCOMPARE(mirrorLost.count(), 0);
        QCOMPARE(mirror->state(), QAbstractSocket::ConnectedState);
        // The one on the new address has gone; the mirror is still counted.
        QTRY_COMPARE(a.manager->serviceConnectionCount(), 1);
    }

    void withTargetsOnlyTheTargetsAreHeard_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("heard");
        QTest::newRow("a target") << QStringLiteral("127.0.0.4") << true;
        QTest::newRow("not a target") << QStringLiteral("127.0.0.3") << false;
        QTest::newRow("not a target, the usual loopback address") << QStringLiteral("127.0.0.1") << false;
    }

    void withTargetsOnlyTheTargetsAreHeard()
    {
        QFETCH(QString, from);
        QFETCH(bool, heard);
        const quint16 portA = freeUdpPort();
        Client a(QStringLiteral("aaaa"), portA,
                 {{QHostAddress(QStringLiteral("127.0.0.2")), freeUdpPort()},
                  {QHostAddress(QStringLiteral("127.0.0.4")), freeUdpPort()}});
        a.signIn();
        a.manager->start();
        auto announceFrom = [&](const QString& address, const QString& id, const QString& name) {
            QUdpSocket sender;
            // Binding sets the sender address, the one thing the rows vary. The source port is
            // picked by the system and does not match the target's, so hearing goes by address
            // alone.
            QVERIFY(sender.bind(QHostAddress(address), 0));
            LanDeviceInfo info;
            info.deviceId = id;
            info.deviceName = name;
            info.port = 9;
            info.accountTag = LanProtocol::accountTag(7);
            // Makes sure that the datagram left in full. Otherwise the rows that expect silence
            // would pass because nothing was sent.
            QCOMPARE(sender.writeDatagram(LanProtocol::announcement(info, 0), kLoopback, portA),
                     qint64(LanProtocol::announcement(info, 0).size()));
        };
        // A device that knows the account tag, with a name made to deceive;
        // then one from a target: once that shows, both were read.
        announceFrom(from, QStringLiteral("forged"), QStringLiteral("<b>Phone</b>\u202Egnp.exe"));
        announceFrom(QStringLiteral("127.0.0.2"), QStringLiteral("known"), QStringLiteral("Known"));
        QTRY_VERIFY(std::any_of(a.manager->devices().begin(), a.manager->devices().end(),
                                [](const LanDeviceInfo& d) { return d.deviceId == QStringLiteral("known"); }));
        QStringList ids;
        for (const LanDeviceInfo& d : a.manager->devices())
            ids << d.deviceId;
        // The order counts: the forged announcement was sent before the known one to the same
        // socket, so its absence here means refused and not merely late.
        QCOMPARE(ids.contains(QStringLiteral("forged")), heard);
    }

    void peerTextsAreCutAtWholeCharacters_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("cap");
        QTest::newRow("announced device name") << QStringLiteral("announcement") << int(LanProtocol::kMaxNameChars);
        QTest::newRow("received title") << QStringLiteral("received") << int(LanProtocol::kMaxTrackTextChars);
        QTest::newRow("sent title") << QStringLiteral("sent") << int(LanProtocol::kMaxTrackTextChars);
    }

    void peerTextsAreCutAtWholeCharacters()
    {
        QFETCH(QString, road);
        QFETCH(int, cap);
        // The cap falls between the two halves of a character outside the
        // basic plane.
        const QString head(cap - 1, QLatin1Char('a'));
        // The character takes two UTF-16 units, at positions cap - 1 and cap. A plain cut to cap
        // units would keep its first half alone; dropping it whole leaves the cap - 1 letters of
        // `head`.
        const QString text = head + QStringLiteral("\U0001F3B5 tail");
        QString got;
        if (road == QLatin1String("announcement")) {
            LanDeviceInfo info;
            info.deviceId = QStringLiteral("x");
            info.deviceName = text;
            LanDeviceInfo parsed;
            QVERIFY(LanProtocol::parseAnnouncement(LanProtocol::announcement(info, 0), &parsed));
            got = parsed.deviceName;
        } else {
            QByteArray line;
            if (road == QLatin1String("received")) {
                // From a peer that does not cut its own texts.
                const QJsonObject item{{QStringLiteral("id"), 1}, {QStringLiteral("title"), text}};
                // Built by hand and not by snapshotLine(), so that the parser is the only one that
                // can cut the title.
                line = QJsonDocument(QJsonObject{{QStringLiteral("protocol"), 1},
                                                 {QStringLiteral("type"), QStringLiteral("queue")},
                                                 {QStringLiteral("items"), QJsonArray{item}}})
                           .toJson(QJsonDocument::Compact);
            } else {
                LanQueueSnapshotInfo s;
                s.items = {track(1)};
                s.items[0].title = text;
                // The line feed is taken off because parseSnapshot() is given the line without its
                // end, as in the row built by hand.
                line = LanProtocol::snapshotLine(s).trimmed();
            }
            LanQueueSnapshotInfo parsed;
            QVERIFY(LanProtocol::parseSnapshot(line, &parsed));
            got = parsed.items.value(0).title;
        }
        QCOMPARE(got, head);
    }

    void noStartWithoutAUserId_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QVariant>("userId");
        QTest::newRow("signed out") << false << QVariant();
        // Signed in, but the user map has no "id". Together with the next rows this covers
        // missing, zero, negative and non-numeric ids, and none of them may start the manager.
        QTest::newRow("no user information yet") << true << QVariant();
        QTest::newRow("id 0") << true << QVariant(0);
        QTest::newRow("id -1") << true << QVariant(-1);
        QTest::newRow("id not a number") << true << QVariant(QStringLiteral("abc"));
    }

    void noStartWithoutAUserId()
    {
        QFETCH(bool, signedIn);
        QFETCH(QVariant, userId);
        QUdpSocket listener;
        QVERIFY(listener.bind(kLoopback, 0));
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, listener.localPort()}});
        if (signedIn)
            a.signIn(userId);
        QSignalSpy devices(a.manager.get(), &LanDeviceManager::devicesChanged);
        a.manager->start();
        QVERIFY(!a.manager->isRunning());
        QCOMPARE(a.manager->servicePort(), quint16(0));
        // A refused start leaves no trace: not running, no port and no signal.
        QCOMPARE(devices.size(), 0);

        // Once the user is known it starts, and its first datagram is the
        // first this listener ever sees.
        a.signIn(42);
        a.manager->start();
        QVERIFY(a.manager->isRunning());
        const QJsonObject first = nextDatagram(listener);
        QCOMPARE(first.value(QStringLiteral("accountTag")).toString(), LanProtocol::accountTag(42));
        // Revision 1 is that of a queue not changed since the client was made, so the refused
        // start did not raise it.
        QCOMPARE(first.value(QStringLiteral("queueRevision")).toInteger(), 1);
    }

    void startingTwiceSendsNothingExtra()
    {
        QUdpSocket listener;
        QVERIFY(listener.bind(kLoopback, 0));
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, listener.localPort()}});
        a.signIn(7);
        // One step reads one datagram in order of arrival, so an extra datagram would shift the
        // revisions seen below.
        auto nextRevision = [&] { return nextDatagram(listener).value(QStringLiteral("queueRevision")).toInteger(-1); };
        a.manager->start();
        QCOMPARE(nextRevision(), 1);
        const quint16 port = a.manager->servicePort();

        QSignalSpy devices(a.manager.get(), &LanDeviceManager::devicesChanged);
        a.manager->start();
        QCOMPARE(devices.size(), 0);
        // The same port shows that the second start did not open the service anew.
        QCOMPARE(a.manager->servicePort(), port);
        // The next datagram is the one of this change, not one of a restart.
        a.queue->addToPlaylist(track(1));
        // A restart would have put another datagram with revision 1 in front of this one.
        QCOMPARE(nextRevision(), 2);

        // Another account restarts under its own tag.
        a.session->applyUserInfo(userWithId(8));
        a.manager->start();
        const QJsonObject o = nextDatagram(listener);
        QCOMPARE(o.value(QStringLiteral("accountTag")).toString(), LanProtocol::accountTag(8));
        // There was no queue call since revision 2, so changing the account has itself moved the
        // revision on by one. A peer can tell the new state from the old.
        QCOMPARE(o.value(QStringLiteral("queueRevision")).toInteger(), 3);
    }

    void repliesAreRateLimitedPerDeviceAndAddress()
    {
        // The counts are keyed by the server's address, which a later server on the stack could
        // share, so old ones are cleared first.
        m_accepted.clear();
        QUdpSocket listener;
        QVERIFY(listener.bind(kLoopback, 0));
        const quint16 portA = freeUdpPort();
        Client a(QStringLiteral("aaaa"), portA, {{kLoopback, listener.localPort()}});
        a.signIn();
        a.manager->start();
        QTcpServer fake;
        QVERIFY(fake.listen(kLoopback));
        QUdpSocket sender;
        // Every id is sent from one socket and so from one address. That sets apart a limit per
        // device from a limit per address.
        auto announce = [&](const QString& id) {
            LanDeviceInfo info;
            info.deviceId = id;
            info.deviceName = id;
            info.port = fake.serverPort();
            info.accountTag = LanProtocol::accountTag(7);
            sender.writeDatagram(LanProtocol::announcement(info, 0), kLoopback, portA);
        };
        // Each datagram A sent to the listener, by its queue revision.
        QMap<qint64, int> sent;
        auto readUntilRevision = [&](qint64 revision) {
            for (int i = 0; i < 20; ++i) {
                // A timeout shows up as -1 and ends the loop below. The bound of 20 ends it too,
                // should the wanted revision never come.
                const qint64 r = nextDatagram(listener).value(QStringLiteral("queueRevision")).toInteger(-1);
                ++sent[r];
                if (r == revision || r < 0)
                    return;
            }
        };

        // x1 twice and x2 from the same address: one reply (to x1) only.
        announce(QStringLiteral("x1"));
        announce(QStringLiteral("x1"));
        announce(QStringLiteral("x2"));
        // Both devices are listed although just one was answered: the limit is on replies, not on
        // who is shown.
        QTRY_COMPARE(a.manager->devices().size(), 2);
        a.queue->addToPlaylist(track(1)); // revision 2 closes the first round
        // A reply carries the revision at the time it was sent. Once revision 2 has arrived, every
        // reply of the first round has been read and counted under 1.
        readUntilRevision(2);
        QCOMPARE(sent.value(1), 2); // the start announcement and one reply
        // The TCP handshake keeps to the same limit as the reply, so three announcements bring one
        // connection.
        QTRY_COMPARE(countConnections(fake), 1);

        // 10 s later the same address is answered again.
        a.clockMs += 10000;
        announce(QStringLiteral("x3"));
        QTRY_COMPARE(a.manager->devices().size(), 3);
        a.queue->addToPlaylist(track(2));
        readUntilRevision(3);
        QCOMPARE(sent.value(2), 2); // the change and the reply to x3
        // The count runs on from the first round: one handshake then and one now.
        QTRY_COMPARE(countConnections(fake), 2);
    }

    void deviceListIsCappedAndPrunedOnExpiry()
    {
        const quint16 portA = freeUdpPort();
        Client a(QStringLiteral("aaaa"), portA, {{kLoopback, freeUdpPort()}});
        a.signIn();
        a.manager->start();
        QUdpSocket sender;
        auto announce = [&](const QString& id, const QString& name) {
            LanDeviceInfo info;
            info.deviceId = id;
            info.deviceName = name;
            info.port = 9; // nothing listens; handshakes fail quietly
            info.accountTag = LanProtocol::accountTag(7);
            sender.writeDatagram(LanProtocol::announcement(info, 0), kLoopback, portA);
        };
        // Six more ids than the list holds. The first ones get in, so x0 is a known device by the
        // time the list is full.
        for (int i = 0; i < LanDeviceManager::kMaxDevices + 6; ++i)
            announce(QStringLiteral("x%1").arg(i), QStringLiteral("n%1").arg(i));
        // A rename of the first, sent last: once it shows, all were read.
        announce(QStringLiteral("x0"), QStringLiteral("zz last"));
        QTRY_VERIFY(!a.manager->devices().isEmpty()
                    && a.manager->devices().last().deviceName == QStringLiteral("zz last"));
        // The rename got through while the list was full, so the cap turns away new ids but not
        // updates of known ones.
        QCOMPARE(a.manager->devices().size(), LanDeviceManager::kMaxDevices);

        a.clockMs += 15001;
        expire(*a.manager);
        QVERIFY(a.manager->devices().isEmpty());
        // Expiry must give the places back, so that a full list opens again for a device not in
        // it.
        announce(QStringLiteral("x70"), QStringLiteral("n70"));
        QTRY_COMPARE(a.manager->devices().size(), 1);
    }

    void theProgramTakesItsTargetsFromEnvironmentOrSetting_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("explicitTargets");
        QTest::addColumn<int>("count");
        QTest::newRow("environment") << QByteArray("127.0.0.1:4000") << QString() << true << 1;
        // The environment wins outright: its single address is used and the two of the setting are
        // not added.
        QTest::newRow("environment before setting") << QByteArray("127.0.0.1") << QStringLiteral("10.0.0.255, 10.0.1.255") << true << 1;
        QTest::newRow("setting") << QByteArray() << QStringLiteral("10.0.0.255, 10.0.1.255") << true << 2;
        // A value that gives no usable target still counts as given. Falling back to multicast and
        // broadcast would send more widely than the user asked for.
        QTest::newRow("given but unusable: send nothing") << QByteArray("nonsense") << QString() << true << 0;
        QTest::newRow("neither: multicast and broadcast") << QByteArray() << QString() << false << 0;
    }

    void theProgramTakesItsTargetsFromEnvironmentOrSetting()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, setting);
        QFETCH(bool, explicitTargets);
        QFETCH(int, count);
        const QByteArray saved = qgetenv("VESK_LAN_TARGETS");
        auto restore = qScopeGuard([&] {
            // An unset variable comes back as an empty one, which counts as not given, as the rows
            // with an empty value show.
            qputenv("VESK_LAN_TARGETS", saved);
            QSettings().remove(QStringLiteral("lan/targets"));
        });
        qputenv("VESK_LAN_TARGETS", env);
        QSettings().setValue(QStringLiteral("lan/targets"), setting);
        const LanDeviceManager::Setup setup = LanDeviceManager::programSetup();
        QCOMPARE(setup.explicitTargets, explicitTargets);
        QCOMPARE(setup.targets.size(), count);
    }

    void snapshotDescribesQueueAndEngine_data()
    {
        QTest::addColumn<int>("engineMusicId");
        QTest::addColumn<int>("currentIndex");
        QTest::addColumn<int>("currentMusicId");
        QTest::newRow("engine idle: the queue's current entry") << 0 << 0 << 1;
        QTest::newRow("engine's track further down the queue") << 3 << 2 << 3;
        // The two fields may disagree: the index stays at the queue's own entry, 0, while the id
        // names the track the engine holds, 99.
        QTest::newRow("engine's track not queued") << 99 << 0 << 99;
    }

    void snapshotDescribesQueueAndEngine()
    {
        QFETCH(int, engineMusicId);
        QFETCH(int, currentIndex);
        QFETCH(int, currentMusicId);
        // Neither signed in nor started: buildSnapshot() needs just the queue and, if one is set,
        // the engine.
        Client a(QStringLiteral("aaaa"), freeUdpPort(), {{kLoopback, freeUdpPort()}});
        a.queue->replacePlaylist({track(1), track(2), track(3), track(-4, QString(), QStringLiteral("/music/a.flac"))}, 0);
        PlayerEngine engine;
        a.manager->setPlayerEngine(&engine);
        // 0 leaves the engine without a track, the idle case.
        if (engineMusicId)
            engine.setCurrentMusic(track(engineMusicId));
        const LanQueueSnapshotInfo s = a.manager->buildSnapshot();
        QCOMPARE(s.currentIndex, currentIndex);
        QCOMPARE(s.currentMusicId, currentMusicId);
        QCOMPARE(s.items.size(), 4);
        // Giving the engine a track does not start it, so the snapshot must not claim that it
        // plays.
        QVERIFY(!s.isPlaying);
        // On the wire a local file is marked unplayable for the peer.
        const QJsonArray items = parseLine(LanProtocol::snapshotLine(s)).value(QStringLiteral("items")).toArray();
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("playable")).toBool(), true);
        QCOMPARE(items.at(3).toObject().value(QStringLiteral("playable")).toBool(), false);
    }

    void longQueueGoesOutAsTheStretchAroundItsCurrentEntry_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("titleChars");
        QTest::addColumn<int>("current");
        QTest::newRow("more entries than a peer takes, current near the end") << 12000 << 4 << 11500;
        QTest::newRow("more entries than a peer takes, current at the start") << 12000 << 4 << 0;
        // 10000 titles of 2000 letters are 20 million bytes, far above the 4 MiB line limit, so
        // here the size and not the number of entries sets the cut.
        QTest::newRow("entries a peer takes but too many bytes") << 10000 << 2000 << 5000;
    }

    void longQueueGoesOutAsTheStretchAroundItsCurrentEntry()
    {
        QFETCH(int, entries);
        QFETCH(int, titleChars);
        QFETCH(int, current);
        LanQueueSnapshotInfo s;
        s.currentIndex = current;
        s.items.reserve(entries);
        for (int i = 0; i < entries; ++i) {
            // Ids are the index plus one, so the checks below can tell from an id where an entry
            // stood in the full queue.
            MusicInfo t = track(i + 1);
            t.title = QString(titleChars, QLatin1Char('a' + i % 26));
            s.items.append(t);
        }
        s.currentMusicId = current + 1;
        const QByteArray line = LanProtocol::snapshotLine(s);
        QVERIFY(line.size() <= LanProtocol::kMaxLineBytes);
        LanQueueSnapshotInfo received;
        QVERIFY(LanProtocol::parseSnapshot(line.trimmed(), &received));
        QVERIFY(received.items.size() <= LanProtocol::kMaxSnapshotItems);
        // Guards against cutting far too much. 4 MiB has room for about 2000 titles of 2000
        // letters, so 1000 entries must fit in every row.
        QVERIFY(received.items.size() >= 1000);
        QVERIFY(received.currentIndex >= 0 && received.currentIndex < received.items.size());
        // The index received counts within the stretch, not within the sender's queue. It has to
        // be shifted along with the cut and still name the same track: in the first row, id 11501.
        QCOMPARE(received.items.at(received.currentIndex).id, current + 1);
        // The stretch is contiguous.
        const int firstId = received.items.first().id;
        // The ids run without a gap in the full queue, so the ends of the stretch give its length
        // away: ten entries from id 5 on would end at 14.
        QCOMPARE(received.items.last().id, firstId + int(received.items.size()) - 1);
    }

    void knownDeviceUpdates()
    {
        const quint16 portA = freeUdpPort();
        Client a(QStringLiteral("aaaa"), portA, {{kLoopback, freeUdpPort()}});
        a.signIn();
        a.manager->start();
        QUdpSocket sender;
        // Shared by the calls below, so that two announcements differ in nothing but the values
        // passed.
        LanDeviceInfo info;
        info.port = 9;
        info.accountTag = LanProtocol::accountTag(7);
        auto announce = [&](const QString& id, const QString& name, int musicId) {
            info.deviceId = id;
            info.deviceName = name;
            info.currentMusicId = musicId;
            sender.writeDatagram(LanProtocol::announcement(info, 0), kLoopback, portA);
        };
        announce(QStringLiteral("x1"), QStringLiteral("Beta"), 1);
        announce(QStringLiteral("x2"), QStringLiteral("alpha"), 1);
        QTRY_COMPARE(a.manager->devices().size(), 2);
        // "alpha" comes before "Beta" only when case is ignored, as a plain comparison puts
        // capitals first.
        QCOMPARE(a.manager->devices().first().deviceName, QStringLiteral("alpha"));

        // Nothing new: the last-seen time moves, no signal.
        QSignalSpy changed(a.manager.get(), &LanDeviceManager::devicesChanged);
        a.clockMs += 1000;
        announce(QStringLiteral("x1"), QStringLiteral("Beta"), 1);
        // x1 is the last entry here, since "Beta" sorts after "alpha". The wait also makes sure
        // that the datagram was handled before the signals are counted.
        QTRY_COMPARE(a.manager->devices().last().lastSeenMs, a.clockMs);
        QCOMPARE(changed.size(), 0);
        // Only the current track changed: published.
        announce(QStringLiteral("x1"), QStringLiteral("Beta"), 2);
        QVERIFY(changed.wait(5000));
        QCOMPARE(a.manager->devices().last().currentMusicId, 2);
        // A new name takes its new place in the order (case ignored).
        announce(QStringLiteral("x1"), QStringLiteral("Aardvark"), 2);
        QVERIFY(changed.wait(5000));
        // "Aardvark" now sorts before "alpha", so x1 moves from the end to the front.
        QCOMPARE(a.manager->devices().first().deviceId, QStringLiteral("x1"));
    }

    void targetsFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("targets");
        // Port 0 in the result means that the text named no port.
        QTest::newRow("one address") << "127.0.0.1" << QStringList{"127.0.0.1:0"};
        QTest::newRow("ports, commas and spaces")
            << " 127.0.0.1:40001, 10.0.0.255  127.0.0.1:40002" << QStringList{"127.0.0.1:40001", "10.0.0.255:0", "127.0.0.1:40002"};
        // A port written out as 0 is refused, although a missing one is stored as 0. 70000 is
        // above the highest port, 65535.
        QTest::newRow("names, IPv6 and bad ports are skipped")
            << "localhost,::1,127.0.0.1:0,127.0.0.1:70000,127.0.0.1:x" << QStringList{};
    }

    void targetsFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, targets);
        QStringList got;
        for (const LanDiscovery::Target& t : LanDiscovery::parseTargets(text))
            got << QStringLiteral("%1:%2").arg(t.address.toString()).arg(t.port);
        // Order is kept, and one address may appear twice with different ports.
        QCOMPARE(got, targets);
    }

    void repliesOnlyToTheGivenTargets()
    {
        // The second argument says that the targets were given explicitly, which is what limits
        // replies to them.
        LanDiscovery given(0, true, LanDiscovery::parseTargets(QStringLiteral("127.0.0.1")));
        QVERIFY(given.mayContact(QStringLiteral("127.0.0.1")));
        QVERIFY(!given.mayContact(QStringLiteral("192.168.1.20")));
        QVERIFY(!given.mayContact(QStringLiteral("::1")));
        LanDiscovery defaults(0, false, {});
        // Without explicit targets any readable address may be answered. Text that is no address
        // is still refused.
        QVERIFY(defaults.mayContact(QStringLiteral("192.168.1.20")));
        QVERIFY(!defaults.mayContact(QStringLiteral("not an address")));
        // Every explicit target on loopback: the queue service stays on loopback.
        given.chooseInterfaces();
        // Read after chooseInterfaces(), which settles the addresses. A single target elsewhere
        // would be a different case; here there is just 127.0.0.1.
        QCOMPARE(given.serviceAddresses(), QList<QHostAddress>{kLoopback});
    }

private:
    // Runs the expiry check at once against the client's clock, so a test decides when it happens.
    static void expire(LanDeviceManager& m) { m.expireDevices(); }
    static void announce(LanDeviceManager& m) { m.sendAnnouncement(); }

    // Handshakes accepted so far by `server`, counted across calls.
    int countConnections(QTcpServer& server)
    {
        // Empties the server's waiting connections and adds them to a running total, so a caller
        // compares with the number since the start and not since its last call. Inside
        // QTRY_COMPARE it may run many times without counting a connection twice.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++m_accepted[&server];
            s->deleteLater();
        }
        return m_accepted.value(&server);
    }
    // Cleared by the test that uses it, since the keys are plain addresses that do not outlive
    // their servers.
    QHash<QTcpServer*, int> m_accepted;
};

QTEST_MAIN(TestLanDeviceManager)
#include "tst_landevicemanager.moc"
