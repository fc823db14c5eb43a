/*
 * Plays a listening room server: HTTP routes create, join and leave rooms and hand out tickets,
 * and a WebSocket server carries the live state. A client joins over HTTP, opens the socket with
 * its ticket, gets a snapshot, then sends control messages that `applyControl` turns into room
 * changes and events for the room's sockets. `m_rooms`, `m_tickets` and `m_sockets` are the shared
 * state, tied together by room id. Times come from `serverNowMs`, so a test can move the clock.
 * `listen` has to succeed before a socket request can be tunnelled.
 */
#include "support/FakeTogetherRoom.h"

#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

constexpr int kMaxMembers = 8;

QString randomHex(int bytes)
{
    // The buffer starts uninitialised and the loop fills each byte. Two hex digits stand for one
    // byte, so 16 bytes give 32 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The session token of a request, bare or after "Bearer ".
QString tokenOf(const FakeRequest& request)
{
    QString value = QString::fromUtf8(request.header("Authorization")).trimmed();
    // 7 is the length of "Bearer " with its space; "bearer abc" and a bare "abc" both give "abc".
    if (value.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        value = value.mid(7).trimmed();
    return value;
}

} // namespace

QJsonObject FakeTogetherRoom::trackJson(int trackId) const
{
    for (const FakeMusicCatalogue::Track& t : m_catalogue) {
        if (t.id == trackId)
            return FakeMusicCatalogue::record(t);
    }
    // An id outside the catalogue still gets a complete record, so a test can queue any number it
    // likes without setting up a track.
    return {{QStringLiteral("id"), trackId},
            {QStringLiteral("title"), QStringLiteral("曲目 %1").arg(trackId)},
            {QStringLiteral("artist"), QString()},
            {QStringLiteral("album"), QString()},
            {QStringLiteral("duration"), 180},
            {QStringLiteral("maxQuality"), QStringLiteral("sq")}};
}

namespace {

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

FakeTogetherRoom::FakeTogetherRoom(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("fake-together-room"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeTogetherRoom::onNewConnection);
}

FakeTogetherRoom::~FakeTogetherRoom()
{
    // Cuts the sockets' signals to this object first, so that no disconnect handler works on the
    // room tables while they are being destroyed.
    const auto sockets = m_sockets.keys();
    for (QWebSocket* socket : sockets)
        socket->disconnect(this);
}

bool FakeTogetherRoom::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeTogetherRoom::port() const
{
    return m_server->serverPort();
}

qint64 FakeTogetherRoom::serverNowMs() const
{
    // The offset is added to a test's clock as well as to the system's: a source at 1000 with an
    // offset of 250 gives 1250.
    return (m_clockSource ? m_clockSource() : QDateTime::currentMSecsSinceEpoch()) + m_clockOffsetMs;
}

// ---------------------------------------------------------------------------
// HTTP routes

void FakeTogetherRoom::install(FakeMusicService& service)
{
    // The handlers keep this pointer and `this`, so both objects have to outlive the routes. The
    // base URL and the socket port are read per request, not at installation.
    FakeMusicService* s = &service;
    service.on("POST", QStringLiteral("/api/listen/rooms"),
               [this, s](FakeExchange* ex) { handleCreate(ex, s->baseUrl().toString()); });
    service.on("POST", QStringLiteral("/api/listen/rooms/:id/join"), [this](FakeExchange* ex) { handleJoin(ex); });
    service.on("POST", QStringLiteral("/api/listen/rooms/:id/ticket"), [this](FakeExchange* ex) { handleTicket(ex); });
    service.on("DELETE", QStringLiteral("/api/listen/rooms/:id/members/me"),
               [this](FakeExchange* ex) { handleLeave(ex); });
    service.on("DELETE", QStringLiteral("/api/listen/rooms/:id"), [this](FakeExchange* ex) { handleClose(ex); });
    service.on("GET", QStringLiteral("/api/listen/ws"), [this](FakeExchange* ex) { ex->tunnelTo(port()); });
}

void FakeTogetherRoom::answer(FakeExchange* exchange, std::function<void(FakeExchange*)> respond)
{
    // A missing token is refused at once, even while answers are held; only the work after this
    // check can be delayed.
    if (tokenOf(exchange->request()).isEmpty()) {
        exchange->respond(FakeResponse::fail(401, QStringLiteral("请先登录")));
        return;
    }
    // A held answer may run after its exchange is gone. The guarded pointer then turns it into a
    // no-op, and the room change inside `respond` does not happen either.
    QPointer<FakeExchange> ex(exchange);
    auto run = [ex, respond = std::move(respond)] {
        if (ex)
            respond(ex);
    };
    if (m_holdAnswers)
        m_held.append(run);
    else
        run();
}

void FakeTogetherRoom::releaseAnswers()
{
    // The list is emptied before anything runs, so an answer that triggers another held request
    // does not change the list being walked. The hold itself stays on, and later requests wait for
    // the next release.
    const auto held = std::exchange(m_held, {});
    for (const auto& run : held)
        run();
}

void FakeTogetherRoom::handleCreate(FakeExchange* exchange, const QString& base)
{
    answer(exchange, [this, base](FakeExchange* ex) {
        // The room is made when the answer runs, so a held create request leaves no room behind
        // until it is released.
        const QString id = createRoom();
        ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("url"), base + QStringLiteral("/together/") + id}}));
    });
}

void FakeTogetherRoom::handleJoin(FakeExchange* exchange)
{
    answer(exchange, [this](FakeExchange* ex) {
        const QString id = ex->request().params.value(QStringLiteral("id"));
        auto it = m_rooms.find(id);
        if (it == m_rooms.end()) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("房间不存在")));
            return;
        }
        const QString user = tokenOf(ex->request());
        // Joining again adds no second member but does give a fresh ticket. The member goes in
        // before the snapshot is built, so the joiner finds itself in the answer.
        addMember(*it, user);
        const QString ticket = issueTicket(id, user);
        ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("ticket"), ticket},
                                                 {QStringLiteral("room"), snapshot(*it)}}));
        // Tells the sockets already open in the room. The joiner has none from this join yet and
        // relies on the snapshot in its answer.
        broadcastRoom(*it);
    });
}

void FakeTogetherRoom::handleTicket(FakeExchange* exchange)
{
    answer(exchange, [this](FakeExchange* ex) {
        const QString id = ex->request().params.value(QStringLiteral("id"));
        // Counts down scripted failures: with 2, the next two requests get a 500 and the third is
        // handled normally. This comes before the room check, so an unknown room uses up a failure
        // too.
        if (m_failTickets > 0) {
            --m_failTickets;
            ex->respond(FakeResponse::json(QJsonObject{{QStringLiteral("success"), false}}, 500));
            return;
        }
        if (!m_rooms.contains(id)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("房间不存在")));
            return;
        }
        ex->respond(FakeResponse::ok(
            QJsonObject{{QStringLiteral("ticket"), issueTicket(id, tokenOf(ex->request()))}}));
    });
}

void FakeTogetherRoom::handleLeave(FakeExchange* ex)
{
    const QString id = ex->request().params.value(QStringLiteral("id"));
    const QString user = tokenOf(ex->request());
    auto it = m_rooms.find(id);
    // An unknown room or member is no error: the answer is 204 either way, so leaving twice works.
    // This route bypasses `answer` and is not delayed by a hold.
    if (it != m_rooms.end()) {
        it->members.removeIf([&user](const Member& m) { return m.userKey == user; });
        broadcastRoom(*it);
    }
    ex->respond(FakeResponse(204));
}

void FakeTogetherRoom::handleClose(FakeExchange* ex)
{
    const QString id = ex->request().params.value(QStringLiteral("id"));
    if (!m_rooms.contains(id)) {
        ex->respond(FakeResponse::fail(404, QStringLiteral("房间不存在")));
        return;
    }
    closeRoom(id);
    ex->respond(FakeResponse::ok());
}

QString FakeTogetherRoom::issueTicket(const QString& roomId, const QString& userKey)
{
    const QString ticket = randomHex(16);
    // The ticket binds a later socket to this room and user, because the socket request is matched
    // by ticket alone. `onNewConnection` removes it on use.
    m_tickets.insert(ticket, {roomId, userKey});
    ++m_ticketsIssued;
    return ticket;
}

int FakeTogetherRoom::userId(const QString& userKey)
{
    if (userKey == QLatin1String(FakeAccountRoutes::kToken))
        return 1;
    auto it = m_userIds.find(userKey);
    // Ids follow the order in which users are first seen: 100, then 101. They keep clear of 1 for
    // the demo account and of 7 and 8 for the demo room's members. `reset` keeps this table, so a
    // user has the same id afterwards.
    if (it == m_userIds.end())
        it = m_userIds.insert(userKey, 100 + int(m_userIds.size()));
    return *it;
}

// ---------------------------------------------------------------------------
// Rooms

QString FakeTogetherRoom::createRoom(const QString& id)
{
    QString roomId = id;
    // A given id is used as it stands and replaces a room of that name. Without one, eight hex
    // digits are drawn until they name no existing room.
    while (roomId.isEmpty() || (id.isEmpty() && m_rooms.contains(roomId)))
        roomId = randomHex(4);
    Room room;
    room.id = roomId;
    room.effectiveAt = serverNowMs();
    m_rooms.insert(roomId, room);
    return roomId;
}

void FakeTogetherRoom::addDemoRoom()
{
    const QString id = createRoom(QStringLiteral("demo"));
    Room& room = m_rooms[id];
    for (const FakeMusicCatalogue::Track& t : FakeMusicCatalogue::tracks())
        room.items.append(newEntry(room, t.id));
    // Needs a catalogue with at least one track, as `first` may not be called on an empty list.
    room.currentEntryId = room.items.first().entryId;
    // The "fake-" prefix makes `membersJson` report these two as online without a socket. The
    // first is the owner, so people who join the demo room later are not. The markup and the empty
    // nickname reach clients unchanged.
    room.members.append({QStringLiteral("fake-friend"), QStringLiteral("<b>小明</b> & <i>朋友们</i>"), true, 7});
    room.members.append({QStringLiteral("fake-quiet"), QString(), false, 8});
}

QJsonObject FakeTogetherRoom::roomState(const QString& id) const
{
    return snapshot(m_rooms.value(id));
}

void FakeTogetherRoom::setQueue(const QString& id, const QList<int>& trackIds)
{
    auto it = m_rooms.find(id);
    if (it == m_rooms.end())
        return;
    it->items.clear();
    for (int trackId : trackIds)
        it->items.append(newEntry(*it, trackId));
    // The old current entry is gone from the queue, so playback is reset with it. New entries get
    // fresh ids, and an id from before this call matches nothing.
    it->currentEntryId.clear();
    it->playing = false;
    it->positionMs = 0;
    // Both revisions move on but no event is sent; a test that wants clients to know has to send
    // one, or let them take a new snapshot.
    ++it->playlistRevision;
    ++it->revision;
}

void FakeTogetherRoom::reset()
{
    // Held answers are dropped without being run. Sockets are not closed here; control messages
    // from one whose room is gone are ignored.
    m_rooms.clear();
    m_tickets.clear();
    m_held.clear();
    m_received.clear();
    m_clockSource = {};
    m_clockOffsetMs = 0;
    m_holdAnswers = false;
    m_failTickets = 0;
    m_ticketsIssued = 0;
}

FakeTogetherRoom::Entry FakeTogetherRoom::newEntry(Room& room, int trackId)
{
    // The counter belongs to the room and only goes up, so the same track queued twice has two
    // distinct entry ids.
    return {QStringLiteral("e%1").arg(room.nextEntry++), trackId};
}

void FakeTogetherRoom::addMember(Room& room, const QString& userKey)
{
    for (const Member& m : room.members) {
        if (m.userKey == userKey)
            return;
    }
    const bool demo = userKey == QLatin1String(FakeAccountRoutes::kToken);
    room.members.append({userKey, demo ? QStringLiteral("演示用户") : QStringLiteral("用户 ") + userKey,
                         room.members.isEmpty(), userId(userKey)});
}

qint64 FakeTogetherRoom::positionNow(const Room& room) const
{
    if (!room.playing)
        return room.positionMs;
    // While playing, the stored position is the one at `effectiveAt`. With 5000 stored at time
    // 100000, the position at 103000 is 8000. Time before `effectiveAt` counts as zero, so moving
    // the clock back does not give an earlier position.
    return room.positionMs + qMax<qint64>(0, serverNowMs() - room.effectiveAt);
}

QJsonObject FakeTogetherRoom::playlistJson(const Room& room) const
{
    QJsonArray items;
    for (const Entry& e : room.items)
        items.append(QJsonObject{{QStringLiteral("entryId"), e.entryId}, {QStringLiteral("track"), trackJson(e.trackId)}});
    return {{QStringLiteral("items"), items},
            {QStringLiteral("repeatMode"), room.repeatMode},
            {QStringLiteral("revision"), room.playlistRevision}};
}

QJsonObject FakeTogetherRoom::playbackJson(const Room& room) const
{
    return {{QStringLiteral("currentEntryId"), room.currentEntryId},
            {QStringLiteral("playing"), room.playing},
            {QStringLiteral("positionMs"), room.positionMs},
            {QStringLiteral("effectiveAt"), room.effectiveAt}};
}

QJsonArray FakeTogetherRoom::membersJson(const Room& room) const
{
    QJsonArray members;
    for (const Member& m : room.members) {
        bool online = m.userKey.startsWith(QLatin1String("fake-")); // the demo room's own members
        // One matching socket is enough, so a user with two connections stays online until both
        // are gone.
        for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it)
            online = online || (it->roomId == room.id && it->userKey == m.userKey);
        members.append(QJsonObject{{QStringLiteral("userId"), m.userId},
                                   {QStringLiteral("online"), online},
                                   {QStringLiteral("owner"), m.owner},
                                   {QStringLiteral("nickname"), m.nickname}});
    }
    return members;
}

QJsonObject FakeTogetherRoom::snapshot(const Room& room) const
{
    int ownerId = 0;
    for (const Member& m : room.members)
        ownerId = m.owner && ownerId == 0 ? m.userId : ownerId;
    return {{QStringLiteral("type"), QStringLiteral("snapshot")},
            {QStringLiteral("token"), room.id},
            {QStringLiteral("ownerUserId"), ownerId},
            {QStringLiteral("memberCount"), int(room.members.size())},
            {QStringLiteral("maxMembers"), kMaxMembers},
            {QStringLiteral("members"), membersJson(room)},
            {QStringLiteral("revision"), room.revision},
            {QStringLiteral("playlist"), playlistJson(room)},
            {QStringLiteral("playback"), playbackJson(room)},
            {QStringLiteral("serverTime"), serverNowMs()}};
}

void FakeTogetherRoom::broadcastRoom(const Room& room)
{
    // The member fields are taken from a snapshot so that both messages agree. The revision is
    // sent as it is: joining, leaving and going offline do not raise it.
    const QJsonObject s = snapshot(room);
    sendEvent(room.id, {{QStringLiteral("type"), QStringLiteral("room.updated")},
                        {QStringLiteral("ownerUserId"), s.value(QStringLiteral("ownerUserId"))},
                        {QStringLiteral("memberCount"), s.value(QStringLiteral("memberCount"))},
                        {QStringLiteral("maxMembers"), kMaxMembers},
                        {QStringLiteral("members"), s.value(QStringLiteral("members"))},
                        {QStringLiteral("revision"), room.revision}});
}

// ---------------------------------------------------------------------------
// Sockets

int FakeTogetherRoom::openSocketCount(const QString& roomId) const
{
    int n = 0;
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it)
        n += (roomId.isEmpty() || it->roomId == roomId) ? 1 : 0;
    return n;
}

void FakeTogetherRoom::sendEvent(const QString& roomId, QJsonObject event)
{
    // A `serverTime` set by the caller is kept, which lets a test send an event with a time of its
    // own.
    if (!event.contains(QStringLiteral("serverTime")))
        event.insert(QStringLiteral("serverTime"), serverNowMs());
    sendText(roomId, QString::fromUtf8(compact(event)));
}

void FakeTogetherRoom::sendText(const QString& roomId, const QString& text, quint64 frameSize)
{
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        if (it->roomId != roomId)
            continue;
        QWebSocket* socket = it.key();
        const quint64 usual = socket->outgoingFrameSize();
        // A small frame size splits the message: 25 bytes at size 10 go out as three frames. 0
        // keeps the socket's own size, and the old value is restored after sending so that later
        // messages are not split.
        if (frameSize > 0)
            socket->setOutgoingFrameSize(qMin(frameSize, QWebSocket::maxOutgoingFrameSize()));
        socket->sendTextMessage(text);
        socket->setOutgoingFrameSize(usual);
    }
}

void FakeTogetherRoom::dropSockets(const QString& roomId)
{
    // `abort` can run the disconnect handler at once, which takes the socket out of `m_sockets`,
    // so the loop walks a copy of the keys. That handler deletes the socket later, which keeps the
    // pointers usable here.
    const auto sockets = m_sockets.keys();
    for (QWebSocket* socket : sockets) {
        if (m_sockets.value(socket).roomId == roomId)
            socket->abort();
    }
}

void FakeTogetherRoom::closeRoom(const QString& roomId)
{
    // The sockets stay open after this event. Once the room is removed, control messages on them
    // are ignored and their closing causes no `room.updated`.
    sendEvent(roomId, {{QStringLiteral("type"), QStringLiteral("room.closed")}});
    m_rooms.remove(roomId);
}

QList<QJsonObject> FakeTogetherRoom::receivedOf(const QString& type, const QString& action) const
{
    QList<QJsonObject> out;
    for (const Received& r : m_received) {
        if (r.message.value(QStringLiteral("type")).toString() != type)
            continue;
        // An empty `action` matches all messages of the type. Results keep the order of arrival
        // and are not separated by room.
        if (!action.isEmpty() && r.message.value(QStringLiteral("action")).toString() != action)
            continue;
        out.append(r.message);
    }
    return out;
}

void FakeTogetherRoom::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QString ticketText = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("ticket"));
        // `take` makes a ticket good for one connection; a reconnect needs a new one. An unknown
        // ticket gives an empty room id and is turned away below, as is one whose room has closed
        // since.
        const Ticket ticket = m_tickets.take(ticketText);
        if (ticket.roomId.isEmpty() || !m_rooms.contains(ticket.roomId)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("invalid ticket"));
            socket->deleteLater();
            continue;
        }
        // Registered before the snapshot is built, so the client sees itself as online in its
        // first message.
        m_sockets.insert(socket, ticket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onMessage(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // Removed before the broadcast below, so the others see this user as offline unless
            // another socket remains. The socket is only deleted later, and its close code can
            // still be read.
            const Ticket gone = m_sockets.take(socket);
            socket->deleteLater();
            Q_EMIT socketClosed(gone.roomId, int(socket->closeCode()));
            // The room may be closed already, or a receiver of `socketClosed` may have removed it.
            if (m_rooms.contains(gone.roomId))
                broadcastRoom(m_rooms[gone.roomId]);
        });
        socket->sendTextMessage(QString::fromUtf8(compact(snapshot(m_rooms.value(ticket.roomId)))));
        Q_EMIT socketOpened(ticket.roomId);
    }
}

void FakeTogetherRoom::onMessage(QWebSocket* socket, const QString& text)
{
    // Text that is not a JSON object becomes an empty object. It is still recorded and announced,
    // then has no effect because its type is empty.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString roomId = m_sockets.value(socket).roomId;
    m_received.append({roomId, message});
    Q_EMIT messageReceived(roomId, message);
    if (!m_sockets.contains(socket))
        return; // a receiver dropped it

    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("clock")) {
        // Only the sender is answered. Its request id and time are echoed so that it can match the
        // reply and work out its offset from the server clock. This works even after the room has
        // closed.
        socket->sendTextMessage(QString::fromUtf8(compact({{QStringLiteral("type"), QStringLiteral("clock")},
                                                           {QStringLiteral("requestId"), message.value(QStringLiteral("requestId"))},
                                                           {QStringLiteral("clientTime"), message.value(QStringLiteral("clientTime"))},
                                                           {QStringLiteral("serverTime"), serverNowMs()}})));
    } else if (type == QLatin1String("control") && m_rooms.contains(roomId)) {
        applyControl(m_rooms[roomId], message);
    }
}

void FakeTogetherRoom::applyControl(Room& room, const QJsonObject& control)
{
    // Each branch checks its input before it changes anything, so a refusal leaves the room and
    // its revisions as they were. An accepted action falls through to the end, where the revisions
    // are raised and one event is sent.
    const QString action = control.value(QStringLiteral("action")).toString();
    const auto indexOf = [&room](const QString& entryId) {
        for (qsizetype i = 0; i < room.items.size(); ++i) {
            if (room.items.at(i).entryId == entryId)
                return int(i);
        }
        return -1;
    };
    const auto refuse = [this, &room](const QString& message) {
        // The error goes to all sockets of the room, not just to the sender.
        sendEvent(room.id, {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
    };
    const auto start = [this, &room](const QString& entryId) {
        room.currentEntryId = entryId;
        room.positionMs = 0;
        room.effectiveAt = serverNowMs();
        // An empty id stops playback: no current entry, position 0, not playing.
        room.playing = !entryId.isEmpty();
    };
    // A missing or non-numeric id reads as 0 and is refused by the check for values below 1.
    const qint64 trackId = control.value(QStringLiteral("trackId")).toInteger();
    bool queueChanged = false;
    bool playbackChanged = false;

    if (action == QLatin1String("playlist.add") || action == QLatin1String("playlist.addNext")
        || action == QLatin1String("playback.playTrack")) {
        if (trackId < 1)
            return refuse(QStringLiteral("无效的曲目"));
        const Entry entry = newEntry(room, int(trackId));
        const int current = indexOf(room.currentEntryId);
        if (action == QLatin1String("playlist.add"))
            room.items.append(entry);
        else
            room.items.insert(current + 1, entry);
        queueChanged = true;
        if (action == QLatin1String("playback.playTrack")) {
            start(entry.entryId);
            playbackChanged = true;
        } else if (room.currentEntryId.isEmpty()) {
            // The first entry of an idle room becomes current but is not started; that takes a
            // play action.
            room.currentEntryId = entry.entryId;
            playbackChanged = true;
        }
    } else if (action == QLatin1String("playlist.playList")) {
        room.items.clear();
        for (const QJsonValue& v : control.value(QStringLiteral("trackIds")).toArray())
            room.items.append(newEntry(room, v.toInt()));
        const int at = control.value(QStringLiteral("startIndex")).toInt();
        // A missing index reads as 0 and starts the first entry. One outside the new list, or an
        // empty list, leaves the room stopped.
        start(at >= 0 && at < room.items.size() ? room.items.at(at).entryId : QString());
        queueChanged = playbackChanged = true;
    } else if (action == QLatin1String("playback.play")) {
        const QString entryId = control.value(QStringLiteral("entryId")).toString();
        // Another queued entry starts from 0. Otherwise a room without a current entry starts its
        // first one, and a room with one resumes at the stored position. An id that is not queued
        // counts as a plain play.
        if (!entryId.isEmpty() && entryId != room.currentEntryId && indexOf(entryId) >= 0) {
            start(entryId);
        } else if (room.currentEntryId.isEmpty() && !room.items.isEmpty()) {
            start(room.items.first().entryId);
        } else if (!room.currentEntryId.isEmpty()) {
            room.effectiveAt = serverNowMs();
            room.playing = true;
        }
        playbackChanged = true;
    } else if (action == QLatin1String("playback.pause")) {
        // The position has to be read first: `positionNow` needs the old `effectiveAt` and
        // `playing`, which the next two lines overwrite.
        room.positionMs = positionNow(room);
        room.effectiveAt = serverNowMs();
        room.playing = false;
        playbackChanged = true;
    } else if (action == QLatin1String("playback.next") || action == QLatin1String("playback.prev")) {
        if (room.items.isEmpty())
            return refuse(QStringLiteral("播放列表为空"));
        const int n = int(room.items.size());
        int i = indexOf(room.currentEntryId);
        if (room.repeatMode == QLatin1String("shuffle"))
            i = int(QRandomGenerator::global()->bounded(n));
        else
            i = action == QLatin1String("playback.next") ? (i + 1) % n : (i - 1 + n) % n;
        start(room.items.at(qMax(0, i)).entryId);
        playbackChanged = true;
    } else if (action == QLatin1String("playback.seek")) {
        // A negative position becomes 0. `playing` is left alone, and the new `effectiveAt` makes
        // elapsed time count from this seek.
        room.positionMs = qMax<qint64>(0, control.value(QStringLiteral("positionMs")).toInteger());
        room.effectiveAt = serverNowMs();
        playbackChanged = true;
    } else if (action == QLatin1String("playlist.mode")) {
        const QString mode = control.value(QStringLiteral("mode")).toString();
        if (mode != QLatin1String("list_repeat") && mode != QLatin1String("single_repeat")
            && mode != QLatin1String("shuffle"))
            return refuse(QStringLiteral("无效的播放模式"));
        room.repeatMode = mode;
        // The mode is sent as part of the playlist, so changing it raises the playlist revision as
        // well.
        queueChanged = true;
    } else if (action == QLatin1String("playback.select")) {
        const QString entryId = control.value(QStringLiteral("entryId")).toString();
        if (indexOf(entryId) < 0)
            return refuse(QStringLiteral("歌曲不在播放列表中"));
        start(entryId);
        playbackChanged = true;
    } else if (action == QLatin1String("playlist.remove")) {
        // The client has to name the playlist it saw. If it holds revision 4 and someone adds a
        // track, the room is at 5 and the removal is refused.
        if (control.value(QStringLiteral("playlistRevision")).toInteger() != room.playlistRevision)
            return refuse(QStringLiteral("播放列表已变化，请重试"));
        const QString entryId = control.value(QStringLiteral("entryId")).toString();
        const int at = indexOf(entryId);
        if (at < 0)
            return refuse(QStringLiteral("歌曲不在播放列表中"));
        room.items.removeAt(at);
        queueChanged = true;
        if (entryId == room.currentEntryId) {
            // After the removal, `at` points to the entry that followed. If the last of three
            // went, `at` is 2 and the limit of 1 picks the new last one. An empty queue stops
            // playback.
            start(room.items.isEmpty() ? QString() : room.items.at(qMin(at, int(room.items.size()) - 1)).entryId);
            playbackChanged = true;
        }
    } else if (action == QLatin1String("playlist.clear")) {
        room.items.clear();
        start(QString());
        queueChanged = playbackChanged = true;
    } else {
        return refuse(QStringLiteral("未知操作"));
    }

    ++room.revision;
    if (queueChanged)
        ++room.playlistRevision;
    // One event covers the action: a playback change carries the playlist along when that changed
    // too, and a queue change alone goes out as `playlist.updated`. The revisions are raised
    // before this, so the event holds the new numbers.
    if (playbackChanged) {
        QJsonObject event{{QStringLiteral("type"), QStringLiteral("playback.updated")},
                          {QStringLiteral("playback"), playbackJson(room)},
                          {QStringLiteral("revision"), room.revision}};
        if (queueChanged)
            event.insert(QStringLiteral("playlist"), playlistJson(room));
        sendEvent(room.id, event);
    } else {
        sendEvent(room.id, {{QStringLiteral("type"), QStringLiteral("playlist.updated")},
                            {QStringLiteral("playlist"), playlistJson(room)},
                            {QStringLiteral("revision"), room.revision}});
    }
}
