/*
 * Drives a TogetherRoomClient against an in-process HTTP service and a fake room socket, then
 * checks both the messages the room received and the state and signals the client shows. A typical
 * test creates a room, joins it, waits for the first clock ping as the sign that the socket works,
 * and then issues calls or injects events. Sending is asynchronous, so tests wait with QTRY macros
 * or send a marker message behind the one under test and wait for that. The two fakes are shared
 * by the whole run and reset before each test, while clients are local to a test so that their
 * sockets close before the next one starts.
 */
#include "app/ApiBase.h"
#include "sharing/TogetherRoomClient.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QWebSocketProtocol>
#include <QtTest>

#include <memory>

namespace {

// A missing or non-string type gives an empty string, so such a message compares unequal to
// "clock" without a separate check.
QString typeOf(const QJsonObject& message)
{
    return message.value(QStringLiteral("type")).toString();
}

// A control without its envelope ("type" and "opId"), for comparing.
QJsonObject fieldsOf(QJsonObject control)
{
    // The parameter is a copy, so the recorded message keeps its envelope. The opId has to go
    // because it is generated afresh for each control and no fixed expected object could contain
    // it.
    control.remove(QStringLiteral("type"));
    control.remove(QStringLiteral("opId"));
    return control;
}

// Text that does not parse gives an empty array, the same value as "[]". A typing error in an
// expected column therefore shows up as an empty list in the comparison, not as a parse error.
QJsonArray jsonArray(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).array();
}

// Text that does not parse gives an empty object. The malformed inputs of events_data() are for
// this reason sent as raw text and do not pass through here.
QJsonObject jsonObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// The room state every event test starts from.
const QByteArray kBaseline = R"({"type":"snapshot","marker":1,"ownerUserId":5,"memberCount":2,"maxMembers":8,
    "members":[{"userId":5,"nickname":"a","owner":true},{"userId":6,"nickname":"b"}],"revision":3,
    "playlist":{"items":[{"entryId":"e1","track":{"id":1}},{"entryId":"e2","track":{"id":2}}],
                "repeatMode":"single_repeat","revision":4},
    "playback":{"currentEntryId":"e1","playing":false,"positionMs":1000,"effectiveAt":0}})";

// The operation under test in a controlMessages() row. Rows store it as int, which lets the enum
// do without a meta-type declaration, and the switch casts it back. A new value needs both a row
// and a case.
enum Op {
    PlayTracksStartHigh,
    PlayTracksStartNegative,
    PlayTracksInvalid,
    AddTracks250,
    SeekNegative,
    SetModeRandom,
    SetModeShuffle,
    Resume,
    TogglePlayMode,
    TogglePlayPause,
    RemoveEntry,
    SelectEmpty,
    PlayTrackZero,
    QueueAsNext,
};

} // namespace

// QtTest calls the private slots by name: a slot ending in _data fills the table for the slot
// without that suffix, which then runs once per row with init() and cleanup() around it.
class TestTogetherRoomClient : public QObject
{
    Q_OBJECT

private:
    // Both fakes live as long as the test object and outlast the clients. Connections from them to
    // a lambda that uses a client therefore name the client as context, so they end with it.
    FakeMusicService m_service;
    FakeTogetherRoom m_room;

    // Ownership goes to the calling test, so the client is destroyed when the test function
    // returns, also when a failed check returns early. cleanup() depends on that to see its socket
    // go away.
    std::unique_ptr<TogetherRoomClient> newClient()
    {
        auto client = std::make_unique<TogetherRoomClient>();
        // A short retry interval keeps the reconnect tests well inside the time QTRY macros wait.
        client->setReconnectIntervalMs(10);
        return client;
    }

    // Joins the room and waits until the socket is up and its first ping arrived.
    bool joinAndConnect(TogetherRoomClient& client, const QString& roomId)
    {
        // The call returns before the join is answered, so the wait runs the event loop. Both
        // sides are checked: isConnected() is the client's view, and the recorded ping proves that
        // the room has received data. A timeout returns false for the caller's QVERIFY.
        client.joinRoom(roomId);
        return QTest::qWaitFor([&] { return client.isConnected() && !m_room.receivedOf(QStringLiteral("clock")).isEmpty(); },
                               10000);
    }

    // What the room received before the first clock ping, as "action" per
    // control (and "clock" for the ping itself).
    QStringList sentUpToFirstPing() const
    {
        // If no ping was recorded the list simply lacks its closing "clock", which makes a
        // comparison with an expected list fail. The ping serves as the boundary because controls
        // that waited for the socket must go out ahead of it.
        QStringList out;
        for (const FakeTogetherRoom::Received& r : m_room.received()) {
            if (typeOf(r.message) == QLatin1String("clock")) {
                out.append(QStringLiteral("clock"));
                break;
            }
            out.append(r.message.value(QStringLiteral("action")).toString());
        }
        return out;
    }

    // Narrows the service's record of one path by HTTP method, so that different calls to the same
    // path are counted apart. The method must match exactly, including upper case.
    QList<FakeRequest> requests(const QByteArray& method, const QString& path) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : m_service.requestsTo(path)) {
            if (r.method == method)
                out.append(r);
        }
        return out;
    }

    // Sends `event` and then a marker error event; returns once the client
    // has applied both, with the errors reported before the marker.
    QStringList applyThenMark(TogetherRoomClient& client, const QString& roomId, const QString& eventText)
    {
        // Several events under test change nothing and emit nothing, so there is no signal to wait
        // for. The marker travels behind the event on the same socket, and messages arrive in
        // order, so once it is reported the event has been handled too.
        QStringList errors;
        bool marked = false;
        // The lambda holds references to local variables, while the client and this object outlive
        // the call. The connection is therefore kept and cut before returning; a later error would
        // otherwise write to variables that no longer exist.
        const auto connection = connect(&client, &TogetherRoomClient::errorOccurred, this, [&](const QString& m) {
            if (m == QLatin1String("marker"))
                marked = true;
            else if (!marked)
                errors.append(m);
        });
        // Sent as text and not as a JSON object, so that rows such as "{nope" or "[1,2]" reach the
        // client unchanged.
        m_room.sendText(roomId, eventText);
        m_room.sendEvent(roomId, {{QStringLiteral("type"), QStringLiteral("error")},
                                  {QStringLiteral("message"), QStringLiteral("marker")}});
        // On a timeout an extra entry goes into the result, so the caller's comparison fails with
        // a readable reason and does not pass as "no errors".
        const bool ok = QTest::qWaitFor([&] { return marked; }, 10000);
        disconnect(connection);
        if (!ok)
            errors.append(QStringLiteral("<marker never arrived>"));
        return errors;
    }

private Q_SLOTS:
    // Runs once before the first test. If a server cannot listen, the failed check makes QtTest
    // skip the test functions, which could not work without it.
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(m_room.listen());
    }

    // Runs before each test and each data row. The base address is set again every time because
    // socketUrl() points it at other hosts, and later tests must reach the fake service.
    void init()
    {
        m_service.reset();
        m_room.reset();
        m_room.install(m_service);
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QStringLiteral("tk"));
    }

    // The client is already destroyed here, but the room learns of the closed socket through the
    // event loop. Waiting for zero keeps a late close from being counted by the spies of the next
    // test.
    void cleanup()
    {
        QTRY_COMPARE(m_room.openSocketCount(), 0);
    }

    // Creating a room joins it; controls issued while the join runs wait and
    // go out in order once the socket opens, before the first clock ping,
    // followed by the first track (only into an empty queue) and "play".
    void createSendsQueuedControlsBeforeFirstPing_data()
    {
        // A musicId of 0 stands for creating a room without a track; filledRoom puts a track into
        // the room's queue before the client has joined.
        QTest::addColumn<int>("musicId");
        QTest::addColumn<bool>("filledRoom");
        QTest::addColumn<QStringList>("expected");

        // The seek and the mode come first since they are issued during the join. An empty room
        // then gets the track added and played, a filled one is just played, and with id 0 both
        // steps are missing. The refused "random" mode leaves no entry in these lists.
        QTest::newRow("track into an empty room")
            << 2 << false
            << QStringList{"playback.seek", "playlist.mode", "playlist.add", "playback.play", "clock"};
        QTest::newRow("track into a filled room")
            << 2 << true << QStringList{"playback.seek", "playlist.mode", "playback.play", "clock"};
        QTest::newRow("no track") << 0 << false << QStringList{"playback.seek", "playlist.mode", "clock"};
    }

    void createSendsQueuedControlsBeforeFirstPing()
    {
        QFETCH(int, musicId);
        QFETCH(bool, filledRoom);
        QFETCH(QStringList, expected);

        auto client = newClient();
        // A plain pointer for the lambdas; ownership stays with the unique_ptr.
        TogetherRoomClient* c = client.get();
        QSignalSpy active(c, &TogetherRoomClient::activeChanged);
        QSignalSpy urls(c, &TogetherRoomClient::roomUrlReady);
        QString roomWhileJoining;
        // Runs when the service reports the join request, a point where the client waits for the
        // answer and has no socket yet. Other requests, such as the one that creates the room, are
        // ignored.
        connect(&m_service, &FakeMusicService::requestReceived, c, [&, c](const FakeRequest& r) {
            if (!r.path.endsWith(QLatin1String("/join")))
                return;
            // Read before the join is answered and compared with the final link below: the address
            // must be known as soon as the room has an id.
            roomWhileJoining = c->roomUrl();
            // The id comes from the request because the room was just created by the service and
            // the test has not seen it yet. Filling the queue at this point means that the client
            // meets a non-empty queue when it decides about adding the track.
            if (filledRoom)
                m_room.setQueue(r.params.value(QStringLiteral("id")), {1});
            // The negative position must arrive as 0. The order of these calls is the order
            // expected on the socket.
            c->seekTo(-10);
            c->setPlayMode(QStringLiteral("random")); // not a room mode: nothing
            c->togglePlayMode();                      // no queue known yet: "list_repeat"
        });

        // Once the first ping is recorded, whatever the client sent ahead of it is recorded too,
        // so the checks after this wait can compare directly.
        c->createWithMusic(musicId);
        QTRY_VERIFY(!m_room.receivedOf(QStringLiteral("clock")).isEmpty());
        QCOMPARE(sentUpToFirstPing(), expected);

        // value(0) on an empty list gives an empty object, so a missing control shows up as a
        // failed comparison and not as an invalid access.
        QCOMPARE(fieldsOf(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playback.seek")).value(0)),
                 jsonObject(R"({"action":"playback.seek","positionMs":0})"));
        QCOMPARE(fieldsOf(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playlist.mode")).value(0)),
                 jsonObject(R"({"action":"playlist.mode","mode":"list_repeat"})"));
        if (expected.contains(QStringLiteral("playlist.add")))
            QCOMPARE(fieldsOf(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playlist.add")).value(0)),
                     QJsonObject({{QStringLiteral("action"), QStringLiteral("playlist.add")}, {QStringLiteral("trackId"), musicId}}));
        if (expected.contains(QStringLiteral("playback.play")))
            QCOMPARE(fieldsOf(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playback.play")).value(0)),
                     jsonObject(R"({"action":"playback.play"})"));

        // Every id is a fresh lower-case UUID without braces.
        const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        // Pings carry their id in requestId and controls in opId. Collecting both in one set and
        // comparing its size with the number of messages proves that no id was used twice, not
        // even across the two kinds.
        QSet<QString> ids;
        for (const FakeTogetherRoom::Received& r : m_room.received()) {
            const QString id = r.message.value(typeOf(r.message) == QLatin1String("clock") ? QStringLiteral("requestId")
                                                                                          : QStringLiteral("opId"))
                                   .toString();
            QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
            ids.insert(id);
        }
        QCOMPARE(ids.size(), m_room.received().size());

        const QString link = m_service.baseUrl().toString() + QStringLiteral("/together/") + c->roomId();
        QVERIFY(m_room.hasRoom(c->roomId()));
        QCOMPARE(roomWhileJoining, link);
        QCOMPARE(c->roomUrl(), link);
        // Creating and joining are two steps for the client, yet the outside must see one link and
        // one change to active.
        QCOMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), link);
        QCOMPARE(active.count(), 1);
        QCOMPARE(active.first().first().toBool(), true);
    }

    // Sixty-five controls while the socket is down: the newest 64 wait.
    void pendingControlsKeepTheNewest64()
    {
        // The room is made directly on the fake, so the client just joins and adds no controls of
        // its own.
        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        // The calls are made inside the handler of the join request, while there is no socket, so
        // the 65 seeks have to wait. Their positions 1 to 65 tell them apart.
        connect(&m_service, &FakeMusicService::requestReceived, c, [c](const FakeRequest& r) {
            if (r.path.endsWith(QLatin1String("/join"))) {
                for (int i = 1; i <= 65; ++i)
                    c->seekTo(i);
            }
        });
        c->joinRoom(id);
        QTRY_VERIFY(!m_room.receivedOf(QStringLiteral("clock")).isEmpty());
        const QStringList sent = sentUpToFirstPing();
        // The extra entry is the closing "clock".
        QCOMPARE(sent.size(), TogetherRoomClient::kMaxPendingControls + 1);
        const QList<QJsonObject> seeks = m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playback.seek"));
        QCOMPARE(seeks.size(), TogetherRoomClient::kMaxPendingControls);
        // With 65 seeks and room for 64, the oldest one, position 1, is dropped. Index 0 must then
        // hold 2 and index 63 must hold 65, which also proves that the order was kept.
        for (int i = 0; i < seeks.size(); ++i)
            QCOMPARE(seeks.at(i).value(QStringLiteral("positionMs")).toInt(), i + 2);
    }

    // The room drops the socket: a failed ticket call is reported and retried,
    // the next ticket opens a new socket, and a control issued meanwhile goes
    // out before that socket's first ping.
    void reconnectsWithFreshTicketAfterDrop()
    {
        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QVERIFY(joinAndConnect(*c, id));
        QCOMPARE(m_room.ticketsIssued(), 1);

        QSignalSpy errors(c, &TogetherRoomClient::errorOccurred);
        // Records each change, and the handler issues next() at the first loss. That is a moment
        // when the socket is certainly down, so the control has to wait for the new one.
        QList<bool> connection;
        connect(c, &TogetherRoomClient::connectionChanged, this, [&connection, c](bool up) {
            connection.append(up);
            if (!up && connection.size() == 1)
                c->next();
        });
        // The failure must be armed before the drop, since the retry starts within milliseconds.
        // Clearing the record removes the first socket's ping, at which sentUpToFirstPing() would
        // otherwise stop.
        m_room.failNextTickets(1);
        m_room.clearReceived();
        m_room.dropSockets(id);

        // One false and one true: the failed ticket call in between must not be announced as a
        // second loss of the connection.
        QTRY_COMPARE(connection, (QList<bool>{false, true}));
        QVERIFY(c->isConnected());
        QCOMPARE(c->roomId(), id);
        // The two calls are the failed one and its retry. Two tickets were issued in total, one of
        // them before the drop, so the first socket got its ticket without a call to this path.
        QCOMPARE(requests("POST", QStringLiteral("/api/listen/rooms/%1/ticket").arg(id)).size(), 2);
        QCOMPARE(m_room.ticketsIssued(), 2);
        QVERIFY(!errors.isEmpty());
        QTRY_VERIFY(!m_room.receivedOf(QStringLiteral("clock")).isEmpty());
        QCOMPARE(sentUpToFirstPing(), (QStringList{"playback.next", "clock"}));
    }

    // The service's "room.closed", leaving and closing all end the session
    // at once: the socket is closed normally, the state is empty, and the
    // signals come in this order.
    void sessionEnds_data()
    {
        QTest::addColumn<int>("how"); // 0: the service's event, 1: leaveRoom(), 2: closeRoom()
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");

        // The part shared by the three ways to end. Only the service's own closing adds
        // "roomClosed", since in the other two cases the caller asked for it.
        const QStringList reset{"connection false", "active false", "state"};
        // An empty path means that no request is expected; in the other rows "%1" takes the room
        // id, which is not known until the test runs.
        QTest::newRow("room closed by the service") << 0 << (reset + QStringList{"roomClosed"}) << QByteArray()
                                                    << QString();
        QTest::newRow("leave") << 1 << reset << QByteArray("DELETE") << "/api/listen/rooms/%1/members/me";
        QTest::newRow("close") << 2 << reset << QByteArray("DELETE") << "/api/listen/rooms/%1";
    }

    void sessionEnds()
    {
        QFETCH(int, how);
        QFETCH(QStringList, order);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);

        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QVERIFY(joinAndConnect(*c, id));
        // Four signals write to one list, because separate spies could count them but not show
        // their order relative to each other. Connecting after the join leaves out the signals of
        // joining itself.
        QStringList seen;
        connect(c, &TogetherRoomClient::connectionChanged, this,
                [&seen](bool up) { seen.append(up ? "connection true" : "connection false"); });
        connect(c, &TogetherRoomClient::activeChanged, this,
                [&seen](bool on) { seen.append(on ? "active true" : "active false"); });
        connect(c, &TogetherRoomClient::stateChanged, this, [&seen] { seen.append("state"); });
        connect(c, &TogetherRoomClient::roomClosed, this, [&seen] { seen.append("roomClosed"); });
        QSignalSpy socketClosed(&m_room, &FakeTogetherRoom::socketClosed);

        if (how == 0)
            m_room.closeRoom(id);
        else if (how == 1)
            c->leaveRoom();
        else
            c->closeRoom();

        // The whole list is compared, so a repeated or additional signal fails as well as a wrong
        // order.
        QTRY_COMPARE(seen, order);
        QTRY_COMPARE(socketClosed.count(), 1);
        // The second argument of socketClosed is the close code. A normal closure shows that the
        // client ended the connection properly and did not just drop it.
        QCOMPARE(socketClosed.first().at(1).toInt(), int(QWebSocketProtocol::CloseCodeNormal));
        QVERIFY(c->roomId().isEmpty());
        QVERIFY(c->roomUrl().isEmpty());
        QVERIFY(c->state().isEmpty());
        QVERIFY(!c->isConnected());
        QCOMPARE(c->clockOffsetMs(), qint64(0));
        // The request is waited for separately because the local reset does not depend on its
        // answer.
        if (!path.isEmpty())
            QTRY_COMPARE(requests(method, path.arg(id)).size(), 1);
        // Asking for a ticket would mean that the client treats the closed socket as a lost
        // connection and tries to reconnect to a room it has left.
        QVERIFY(requests("POST", QStringLiteral("/api/listen/rooms/%1/ticket").arg(id)).isEmpty());
    }

    // A join answer that comes after the join was left or replaced changes
    // nothing here, and its membership is left on the service.
    void staleJoinIsDroppedAndLeft_data()
    {
        QTest::addColumn<bool>("newerJoin");
        QTest::newRow("left while joining") << false;
        QTest::newRow("replaced by a newer join") << true;
    }

    void staleJoinIsDroppedAndLeft()
    {
        QFETCH(bool, newerJoin);

        // Fixed ids, so that the request paths below can be written out and the two rooms told
        // apart.
        m_room.createRoom(QStringLiteral("r1"));
        m_room.createRoom(QStringLiteral("r2"));
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QList<bool> active;
        connect(c, &TogetherRoomClient::activeChanged, this, [&active](bool on) { active.append(on); });

        // Holding the answers freezes the first join half way, and the count proves that its
        // request has arrived. Turning the hold off affects later requests; the answer already
        // held stays back until releaseAnswers().
        m_room.setHoldAnswers(true);
        c->joinRoom(QStringLiteral("r1"));
        QTRY_COMPARE(m_room.heldAnswerCount(), 1);
        m_room.setHoldAnswers(false);
        if (newerJoin)
            c->joinRoom(QStringLiteral("r2"));
        else
            c->leaveRoom();
        // The first DELETE goes out as soon as the join is given up, before the service has
        // accepted it, so it cannot remove a membership that does not exist yet.
        const QString leaveR1 = QStringLiteral("/api/listen/rooms/r1/members/me");
        QTRY_COMPARE(requests("DELETE", leaveR1).size(), 1);

        // Accepting the late join creates that membership after all, hence the second DELETE.
        // Without it the user would stay listed as a member of a room the client no longer shows.
        m_room.releaseAnswers(); // the service now takes the first join
        QTRY_COMPARE(requests("DELETE", leaveR1).size(), 2);
        QVERIFY(m_room.roomState(QStringLiteral("r1")).value(QStringLiteral("members")).toArray().isEmpty());
        // The late answer must not open a socket either, since the client has moved on.
        QCOMPARE(m_room.openSocketCount(QStringLiteral("r1")), 0);
        if (newerJoin) {
            QTRY_VERIFY(c->isConnected());
            QCOMPARE(c->roomId(), QStringLiteral("r2"));
            // The false belongs to giving up r1 and the true to entering r2. The late answer for
            // r1 adds neither.
            QCOMPARE(active, (QList<bool>{false, true}));
        } else {
            QVERIFY(c->roomId().isEmpty());
            QCOMPARE(active, QList<bool>{false});
        }
    }

    // A failed join resets the client and reports the service's text.
    void failedJoinResets()
    {
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QSignalSpy errors(c, &TogetherRoomClient::errorOccurred);
        QList<bool> active;
        connect(c, &TogetherRoomClient::activeChanged, this, [&active](bool on) { active.append(on); });
        // No such room was created, so the service refuses. The id is already visible while the
        // request runs, which is why the failure has to clear it again.
        c->joinRoom(QStringLiteral("missing"));
        QCOMPARE(c->roomId(), QStringLiteral("missing"));
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("房间不存在"));
        QVERIFY(c->roomId().isEmpty());
        // A single false, with no true before it: the client announces activity once the join has
        // succeeded, but still reports the reset of a failed attempt.
        QCOMPARE(active, QList<bool>{false});

        // An empty id does nothing at all.
        QSignalSpy state(c, &TogetherRoomClient::stateChanged);
        // The count is read right after the call with no event loop in between, so this covers
        // signals emitted by the call itself.
        c->joinRoom(QString());
        QCOMPARE(state.count(), 0);
    }

    // The refined offset with both clocks injected: sent at 1000, answered
    // at 1100 with the service's 5000 gives 3950. Later server times no longer
    // move it, and the position estimate runs on it.
    void clockAlignmentAndPosition()
    {
        // The client's clock reads this variable through a reference, so it is declared before the
        // client and outlives it.
        qint64 clientNow = 1000;
        // The room's clock stands still at 1050 and adds the 3950 set next, so its answers carry
        // 5000. The middle of the ping's round trip is (1000 + 1100) / 2 = 1050, and 5000 - 1050
        // gives the offset 3950.
        m_room.setClockSource([] { return qint64(1050); });
        m_room.setClockOffsetMs(3950);
        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        // Must be set before joining, or the first ping would carry the real time.
        c->setClockSource([&clientNow] { return clientNow; });
        // Moves the client's clock when the room receives the ping, thus before the answer is
        // back, which simulates a round trip of exactly 100 ms.
        connect(&m_room, &FakeTogetherRoom::messageReceived, c, [&clientNow](const QString&, const QJsonObject& m) {
            if (typeOf(m) == QLatin1String("clock"))
                clientNow = 1100;
        });

        c->joinRoom(id);
        QTRY_COMPARE(c->clockOffsetMs(), qint64(3950));
        QCOMPARE(m_room.receivedOf(QStringLiteral("clock")).value(0).value(QStringLiteral("clientTime")).toInteger(),
                 qint64(1000));

        // A later event from a far-off service clock: the rough step would
        // give 101050 - 1100.
        m_room.setClockOffsetMs(100000);
        // Created after the offset has settled, so that its count starts with the event sent next.
        QSignalSpy playback(c, &TogetherRoomClient::playbackChanged);
        m_room.sendEvent(id, jsonObject(R"({"type":"playback.updated","revision":9,
            "playback":{"currentEntryId":"e1","playing":true,"positionMs":10000,"effectiveAt":5000}})"));
        QTRY_COMPARE(playback.count(), 1);
        QCOMPARE(c->clockOffsetMs(), qint64(3950));
        QCOMPARE(c->currentEntryId(), QStringLiteral("e1"));
        // The service's time is estimated as 1100 + 3950 = 5050, which is 50 ms after effectiveAt,
        // so the position is 10050.
        QCOMPARE(c->estimatedPositionMs(), qint64(10000 + 1100 + 3950 - 5000));
        // Time alone moves the position: 200 ms later the estimate is 10250, without a new event.
        clientNow = 1300;
        QCOMPARE(c->estimatedPositionMs(), qint64(10000 + 1300 + 3950 - 5000));

        // Starting in the future (after the offset) and paused: the stored position.
        m_room.sendEvent(id, jsonObject(R"({"type":"playback.updated",
            "playback":{"playing":true,"positionMs":700,"effectiveAt":99999}})"));
        QTRY_COMPARE(playback.count(), 2);
        // The estimated service time is 1300 + 3950 = 5250, well before 99999. Plain subtraction
        // would give a negative position, so the stored 700 has to be returned.
        QCOMPARE(c->estimatedPositionMs(), qint64(700));
        m_room.sendEvent(id, jsonObject(R"({"type":"playback.updated",
            "playback":{"playing":false,"positionMs":777,"effectiveAt":0}})"));
        QTRY_COMPARE(playback.count(), 3);
        // While paused, no time is added. Counting from effectiveAt 0 would give 777 + 5250 =
        // 6027.
        QCOMPARE(c->estimatedPositionMs(), qint64(777));
    }

    // A frame or message over the limit closes the socket with a warning; the
    // client then reconnects with a new ticket.
    void oversizedMessageClosesAndReconnects_data()
    {
        QTest::addColumn<quint64>("frameSize");
        // The two rows reach the limit in different ways: here a single frame is too large, while
        // in the next row each frame is small and just the sum of them goes over.
        QTest::newRow("one frame over the limit") << quint64(TogetherRoomClient::kMaxIncomingMessageBytes + 1);
        QTest::newRow("a message over the limit in small frames") << quint64(64 * 1024);
    }

    void oversizedMessageClosesAndReconnects()
    {
        QFETCH(quint64, frameSize);

        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QVERIFY(joinAndConnect(*c, id));
        // Both spies are made after the first connection, so opened counts the reconnect alone.
        QSignalSpy closed(&m_room, &FakeTogetherRoom::socketClosed);
        QSignalSpy opened(&m_room, &FakeTogetherRoom::socketOpened);

        // Has to be registered before the message is sent. It also acts as a check, since QtTest
        // fails a test when an expected warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("房间消息超过")));
        // The letter takes one byte in UTF-8, so the number of characters equals the number of
        // bytes and the message is one byte over the limit, the smallest size that must be
        // refused.
        m_room.sendText(id, QString(int(TogetherRoomClient::kMaxIncomingMessageBytes) + 1, QLatin1Char('x')),
                        frameSize);
        QTRY_COMPARE(closed.count(), 1);
        QTRY_COMPARE(opened.count(), 1);
        QTRY_VERIFY(c->isConnected());
        // One ticket for the first connection and one for the reconnect; the old one is not used
        // again.
        QCOMPARE(m_room.ticketsIssued(), 2);
    }

    // What each control operation sends, from the room state `prelude`
    // (the baseline when empty).
    void controlMessages_data()
    {
        QTest::addColumn<QByteArray>("prelude");
        QTest::addColumn<int>("op");
        QTest::addColumn<QByteArray>("expected");

        // The calls pass 5, 0, 5, -3, 7. Dropping ids below 1 and the repeated 5 leaves [5,7], and
        // the start is clamped to that shorter list: 9 becomes 1, the last index, and -4 becomes
        // 0.
        QTest::newRow("playTracks filters and clamps the start")
            << QByteArray() << int(PlayTracksStartHigh)
            << QByteArray(R"([{"action":"playlist.playList","trackIds":[5,7],"startIndex":1}])");
        QTest::newRow("playTracks with a negative start")
            << QByteArray() << int(PlayTracksStartNegative)
            << QByteArray(R"([{"action":"playlist.playList","trackIds":[5,7],"startIndex":0}])");
        QTest::newRow("playTracks with only invalid ids") << QByteArray() << int(PlayTracksInvalid) << QByteArray("[]");
        // Builds the expected list of 200 controls, with a comma before each but the first. The
        // test passes ids 1 to 250, so the last 50 must be missing and the order kept.
        QByteArray adds = "[";
        for (int id = 1; id <= 200; ++id)
            adds += (id > 1 ? "," : "") + QByteArray(R"({"action":"playlist.add","trackId":)") + QByteArray::number(id) + "}";
        QTest::newRow("addTracks stops at 200") << QByteArray() << int(AddTracks250) << adds + "]";
        QTest::newRow("seek below 0") << QByteArray() << int(SeekNegative)
                                      << QByteArray(R"([{"action":"playback.seek","positionMs":0}])");
        QTest::newRow("program mode name") << QByteArray() << int(SetModeRandom) << QByteArray("[]");
        QTest::newRow("room mode name") << QByteArray() << int(SetModeShuffle)
                                        << QByteArray(R"([{"action":"playlist.mode","mode":"shuffle"}])");
        QTest::newRow("resume the current entry") << QByteArray() << int(Resume)
                                                  << QByteArray(R"([{"action":"playback.play","entryId":"e1"}])");
        // A snapshot replaces the state, so leaving currentEntryId out is enough to have no
        // current entry. The control then carries no entryId at all, not an empty one.
        QTest::newRow("resume without a current entry")
            << QByteArray(R"({"type":"snapshot","marker":1,"playback":{"playing":false}})") << int(Resume)
            << QByteArray(R"([{"action":"playback.play"}])");
        // Together with the two rows below this shows the cycle: single_repeat leads to shuffle,
        // shuffle to list_repeat, and an unknown mode also to list_repeat.
        QTest::newRow("toggle mode after single_repeat") << QByteArray() << int(TogglePlayMode)
                                                         << QByteArray(R"([{"action":"playlist.mode","mode":"shuffle"}])");
        QTest::newRow("toggle mode after shuffle")
            << QByteArray(R"({"type":"snapshot","marker":1,"playlist":{"repeatMode":"shuffle"}})") << int(TogglePlayMode)
            << QByteArray(R"([{"action":"playlist.mode","mode":"list_repeat"}])");
        QTest::newRow("toggle mode without a queue") << QByteArray(R"({"type":"snapshot","marker":1})")
                                                     << int(TogglePlayMode)
                                                     << QByteArray(R"([{"action":"playlist.mode","mode":"list_repeat"}])");
        QTest::newRow("toggle play while paused") << QByteArray() << int(TogglePlayPause)
                                                  << QByteArray(R"([{"action":"playback.play","entryId":"e1"}])");
        QTest::newRow("toggle play while playing")
            << QByteArray(R"({"type":"snapshot","marker":1,"playback":{"playing":true}})") << int(TogglePlayPause)
            << QByteArray(R"([{"action":"playback.pause"}])");
        // The baseline has revision 3 for the room and 4 for the playlist; the control must carry
        // the playlist's.
        QTest::newRow("remove carries the queue revision")
            << QByteArray() << int(RemoveEntry)
            << QByteArray(R"([{"action":"playlist.remove","entryId":"e2","playlistRevision":4}])");
        QTest::newRow("select nothing") << QByteArray() << int(SelectEmpty) << QByteArray("[]");
        QTest::newRow("play track 0") << QByteArray() << int(PlayTrackZero) << QByteArray("[]");
        QTest::newRow("queue as next") << QByteArray() << int(QueueAsNext)
                                       << QByteArray(R"([{"action":"playlist.addNext","trackId":3}])");
    }

    void controlMessages()
    {
        QFETCH(QByteArray, prelude);
        QFETCH(int, op);
        QFETCH(QByteArray, expected);

        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QVERIFY(joinAndConnect(*c, id));
        m_room.sendEvent(id, jsonObject(prelude.isEmpty() ? kBaseline : prelude));
        // The marker field is not part of the joined state, so its presence proves that this
        // snapshot has been applied. Without the wait the operation could run on the old state.
        // Preludes must therefore contain it.
        QTRY_VERIFY(c->state().contains(QStringLiteral("marker")));
        m_room.clearReceived();

        QList<int> many;
        switch (Op(op)) {
        case PlayTracksStartHigh: c->playTracks({5, 0, 5, -3, 7}, 9); break;
        case PlayTracksStartNegative: c->playTracks({5, 0, 5, -3, 7}, -4); break;
        case PlayTracksInvalid: c->playTracks({0, -3}, 0); break;
        case AddTracks250:
            for (int i = 1; i <= 250; ++i)
                many.append(i);
            c->addTracks(many);
            break;
        case SeekNegative: c->seekTo(-10); break;
        case SetModeRandom: c->setPlayMode(QStringLiteral("random")); break;
        case SetModeShuffle: c->setPlayMode(QStringLiteral("shuffle")); break;
        case Resume: c->resume(); break;
        case TogglePlayMode: c->togglePlayMode(); break;
        case TogglePlayPause: c->togglePlayPause(); break;
        case RemoveEntry: c->removeEntry(QStringLiteral("e2")); break;
        case SelectEmpty: c->selectEntry(QString()); break;
        case PlayTrackZero: c->playTrack(0); break;
        case QueueAsNext: c->queueAsNext(3); break;
        }
        // Rows that expect nothing leave nothing to wait for. This control follows the operation
        // on the same socket, so once it arrives anything the operation sent has arrived as well.
        c->clearPlaylist(); // marks the end
        QTRY_VERIFY(!m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playlist.clear")).isEmpty());

        QJsonArray sent;
        const QList<QJsonObject> controls = m_room.receivedOf(QStringLiteral("control"));
        // Stops one short to leave out the closing playlist.clear. Pings are already excluded by
        // asking for controls.
        for (qsizetype i = 0; i + 1 < controls.size(); ++i)
            sent.append(fieldsOf(controls.at(i)));
        QCOMPARE(sent, jsonArray(expected));
    }

    // How each event changes the state, from the baseline; the room id
    // column "=" keeps the id joined.
    void events_data()
    {
        // The columns after the event describe the state expected afterwards, next to a baseline
        // of two items, current entry e1, memberCount 2 and two members.
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("currentEntry");
        QTest::addColumn<int>("memberCount");
        QTest::addColumn<int>("members");
        QTest::addColumn<QStringList>("errors");

        // A snapshot replaces the state as a whole: the baseline's members and current entry are
        // gone because this one does not name them.
        QTest::newRow("snapshot without token") << QByteArray(R"({"type":"snapshot","playlist":{"items":[{}]}})")
                                                << "=" << 1 << "" << 0 << 0 << QStringList();
        // The token becomes the room id, and the link must follow it.
        QTest::newRow("snapshot with token") << QByteArray(R"({"type":"snapshot","token":"abc"})") << "abc" << 0 << ""
                                             << 0 << 0 << QStringList();
        // An update merges the fields it carries. The member list shrinks to one, while
        // memberCount keeps the baseline's 2 because the event does not mention it.
        QTest::newRow("room.updated with members only") << QByteArray(R"({"type":"room.updated","members":[{}]})")
                                                        << "=" << 2 << "e1" << 2 << 1 << QStringList();
        // A playlist event without a playlist empties the queue, whereas the playback event in the
        // next row leaves a missing playlist as it was.
        QTest::newRow("playlist.updated without playlist") << QByteArray(R"({"type":"playlist.updated","revision":5})")
                                                           << "=" << 0 << "e1" << 2 << 2 << QStringList();
        QTest::newRow("playback.updated without playlist")
            << QByteArray(R"({"type":"playback.updated","playback":{"currentEntryId":"e2"}})") << "=" << 2 << "e2" << 2
            << 2 << QStringList();
        QTest::newRow("playback.updated with playlist")
            << QByteArray(R"({"type":"playback.updated","playlist":{"items":[{}]},"playback":{"currentEntryId":"e2"}})")
            << "=" << 1 << "e2" << 2 << 2 << QStringList();
        // The message text is preferred and the code, turned into text, is the fallback. With
        // neither, the error is still reported, as an empty string: the expected list then has one
        // empty entry, which differs from an empty list.
        QTest::newRow("error with a code only") << QByteArray(R"({"type":"error","code":42})") << "=" << 2 << "e1" << 2
                                                << 2 << QStringList{"42"};
        QTest::newRow("error with nothing") << QByteArray(R"({"type":"error"})") << "=" << 2 << "e1" << 2 << 2
                                            << QStringList{""};
        QTest::newRow("error with markup") << QByteArray(R"({"type":"error","message":"<b>x</b>","code":1})") << "="
                                           << 2 << "e1" << 2 << 2 << QStringList{"<b>x</b>"};
        // This row and the three after it must leave the baseline untouched and report no error.
        // The unknown type also carries an empty playlist, which would show as 0 items if it were
        // merged.
        QTest::newRow("not JSON") << QByteArray("{nope") << "=" << 2 << "e1" << 2 << 2 << QStringList();
        QTest::newRow("a JSON array") << QByteArray("[1,2]") << "=" << 2 << "e1" << 2 << 2 << QStringList();
        QTest::newRow("an empty object") << QByteArray("{}") << "=" << 2 << "e1" << 2 << 2 << QStringList();
        QTest::newRow("unknown type") << QByteArray(R"({"type":"whatever","playlist":{}})") << "=" << 2 << "e1" << 2
                                      << 2 << QStringList();
    }

    void events()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, roomId);
        QFETCH(int, items);
        QFETCH(QString, currentEntry);
        QFETCH(int, memberCount);
        QFETCH(int, members);
        QFETCH(QStringList, errors);

        const QString id = m_room.createRoom();
        auto client = newClient();
        TogetherRoomClient* c = client.get();
        QVERIFY(joinAndConnect(*c, id));
        m_room.sendEvent(id, jsonObject(kBaseline));
        // The event must meet the baseline, so the test waits until that snapshot has been
        // applied.
        QTRY_VERIFY(c->state().contains(QStringLiteral("marker")));

        // When this returns the event has been handled, so the getters below can be read without
        // waiting.
        QCOMPARE(applyThenMark(*c, id, QString::fromUtf8(event)), errors);
        // The room id is generated at run time and cannot stand in the table, hence the "="
        // placeholder.
        const QString expectedId = roomId == QLatin1String("=") ? id : roomId;
        QCOMPARE(c->roomId(), expectedId);
        QCOMPARE(c->roomUrl(), m_service.baseUrl().toString() + QStringLiteral("/together/") + expectedId);
        QCOMPARE(c->playlist().value(QStringLiteral("items")).toList().size(), items);
        QCOMPARE(c->currentEntryId(), currentEntry);
        QCOMPARE(c->state().value(QStringLiteral("memberCount")).toInt(), memberCount);
        QCOMPARE(c->members().size(), members);
    }

    // The socket address: ws or wss, the base's host and port, a path of its
    // own and the ticket as the only query item.
    void socketUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("url");

        // https leads to wss, while http and the unrelated scheme below lead to ws. The port is
        // carried over, but a path or query in the base is dropped.
        QTest::newRow("https") << "https://music.example:8443" << "t1" << "wss://music.example:8443/api/listen/ws?ticket=t1";
        QTest::newRow("http with a path and query") << "http://127.0.0.1:9000/prefix/api?x=1" << "t1"
                                                    << "ws://127.0.0.1:9000/api/listen/ws?ticket=t1";
        QTest::newRow("other scheme") << "ftp://h" << "t1" << "ws://h/api/listen/ws?ticket=t1";
        // The reserved characters must be percent-encoded. A bare "&" would start a second query
        // item, "#" would end the query, and "+" is commonly decoded as a space.
        QTest::newRow("ticket with delimiters") << "http://h" << "a&b=c+d e/?#"
                                                << "ws://h/api/listen/ws?ticket=a%26b%3Dc%2Bd%20e%2F%3F%23";
    }

    void socketUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, ticket);
        QFETCH(QString, url);
        // Set before the address is built from it. No connection is made here, so the hosts in the
        // table need not exist.
        Theme::setApiBase(base);
        TogetherRoomClient client;
        QCOMPARE(client.socketUrl(ticket), url);
    }
};

// Provides main() with an application object, which the event loop behind sockets and waits needs.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestTogetherRoomClient)
#include "tst_togetherroomclient.moc"
