/*
 * Follows one shared room from join to leave. A join through the API yields the room state and a
 * ticket; the ticket opens the WebSocket, whose events are merged into m_state, and the getters
 * read from there. Controls go the other way as JSON and leave m_state alone, so an action shows
 * only once an event reports it. Answers to create, join and ticket requests check their round in
 * m_sessions before they touch the session. Signals can run receivers that leave the room, so the
 * state has to be tested again after an emit before the session is carried on.
 */
#include "sharing/TogetherRoomClient.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

namespace {

TogetherRoomClient* g_instance = nullptr;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Valid ids (1 and above) in order, each once, at most `limit` of them.
QList<int> filteredTrackIds(const QList<int>& trackIds, int limit)
{
    QList<int> taken;
    QSet<int> seen;
    for (int id : trackIds) {
        // The limit counts ids taken, not ids read: {5, 0, 5, 7} with a limit of 2 gives {5, 7}.
        if (taken.size() >= limit)
            break;
        if (id < 1 || seen.contains(id))
            continue;
        seen.insert(id);
        taken.append(id);
    }
    return taken;
}

} // namespace

// Creates the client on the first call and takes no lock, so call it from one thread. The cleanup
// routine also clears the pointer, so that it never refers to a deleted client.
TogetherRoomClient* TogetherRoomClient::instance()
{
    if (!g_instance) {
        g_instance = new TogetherRoomClient;
        // Gone with the application object, while the network stack still stands.
        qAddPostRoutine([] {
            delete g_instance;
            g_instance = nullptr;
        });
    }
    return g_instance;
}

TogetherRoomClient::TogetherRoomClient(QObject* parent)
    : QObject(parent)
    , m_api(new ApiClient(this))
    , m_reconnectTimer(new QTimer(this))
    , m_clockTimer(new QTimer(this))
{
    // Single shot: each failed attempt has to start the timer again, so attempts never overlap
    // with a timer that keeps ticking by itself.
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(kReconnectIntervalMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &TogetherRoomClient::reconnectSocket);
    m_clockTimer->setInterval(kClockPingIntervalMs);
    connect(m_clockTimer, &QTimer::timeout, this, &TogetherRoomClient::sendClockPing);
}

TogetherRoomClient::~TogetherRoomClient()
{
    // The socket dies with this object's children: its last signals must not
    // reach a half-destroyed client.
    if (m_socket)
        m_socket->disconnect(this);
}

void TogetherRoomClient::setClockSource(TogetherClockEstimator::Source source)
{
    m_clock.setSource(std::move(source));
}

void TogetherRoomClient::setReconnectIntervalMs(int ms)
{
    m_reconnectTimer->setInterval(qMax(0, ms));
}

void TogetherRoomClient::setClockPingIntervalMs(int ms)
{
    // At least 1, because a repeating Qt timer with interval 0 fires on every pass of the event
    // loop and would flood the room with pings.
    m_clockTimer->setInterval(qMax(1, ms));
}

// ---------------------------------------------------------------------------
// State

QString TogetherRoomClient::roomUrl() const
{
    if (m_roomId.isEmpty())
        return {};
    return QStringLiteral("%1/together/%2").arg(Theme::apiBase(), m_roomId);
}

QVariantMap TogetherRoomClient::playlist() const
{
    return m_state.value(QStringLiteral("playlist")).toMap();
}

QVariantMap TogetherRoomClient::playback() const
{
    return m_state.value(QStringLiteral("playback")).toMap();
}

QVariantList TogetherRoomClient::members() const
{
    return m_state.value(QStringLiteral("members")).toList();
}

int TogetherRoomClient::maxMembers() const
{
    bool ok = false;
    const int count = m_state.value(QStringLiteral("maxMembers")).toInt(&ok);
    return ok && count > 0 ? count : 0;
}

QString TogetherRoomClient::currentEntryId() const
{
    return playback().value(QStringLiteral("currentEntryId")).toString();
}

QVariantMap TogetherRoomClient::currentEntry() const
{
    const QString entryId = currentEntryId();
    const QVariantList items = playlist().value(QStringLiteral("items")).toList();
    for (const QVariant& item : items) {
        const QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("entryId")).toString() == entryId)
            return entry;
    }
    return {};
}

// A musicId below 1 is stored as 0, which means no mark at all, even though the entry id is kept.
void TogetherRoomClient::markEntryFailedHere(const QString& entryId, int musicId)
{
    m_failedEntryId = entryId;
    m_failedMusicId = musicId > 0 ? musicId : 0;
}

void TogetherRoomClient::forgetFailedEntry()
{
    m_failedMusicId = 0;
    m_failedEntryId.clear();
}

// Both ids must match, so an entry that now holds another track is not taken for the failed one.
// The mark is not erased when the room moves on: it counts again if the same entry becomes current
// once more.
bool TogetherRoomClient::currentEntryFailedHere() const
{
    if (m_failedMusicId <= 0)
        return false;
    const QVariantMap entry = currentEntry();
    return entry.value(QStringLiteral("entryId")).toString() == m_failedEntryId
        && entry.value(QStringLiteral("track")).toMap().value(QStringLiteral("id")).toInt() == m_failedMusicId;
}

// While playing, adds the time passed since effectiveAt on the service's clock: position 30000,
// effectiveAt 1000 and a clock at 6000 give 35000. A start that still lies ahead adds nothing, and
// a paused room keeps its stored position.
qint64 TogetherRoomClient::estimatedPositionMs() const
{
    const QVariantMap pb = playback();
    qint64 position = pb.value(QStringLiteral("positionMs")).toLongLong();
    if (pb.value(QStringLiteral("playing")).toBool()) {
        const qint64 elapsed = m_clock.serviceNowMs() - pb.value(QStringLiteral("effectiveAt")).toLongLong();
        if (elapsed >= 1)
            position += elapsed;
    }
    return position;
}

QString TogetherRoomClient::socketUrl(const QString& ticket) const
{
    QUrl url(Theme::apiBase());
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/api/listen/ws"));
    // The ticket is encoded before it becomes part of the query, so characters with a meaning
    // there survive: "a+b" is sent as "a%2Bb".
    url.setQuery(QStringLiteral("ticket=") + QString::fromLatin1(QUrl::toPercentEncoding(ticket)));
    return url.toString(QUrl::FullyEncoded);
}

// ---------------------------------------------------------------------------
// Rooms

void TogetherRoomClient::createWithMusic(int musicId)
{
    // One client holds one room, so the old one is left before the new round starts. The order
    // matters: leaving starts a round of its own and would make a ticket taken earlier stale.
    if (!m_roomId.isEmpty())
        leaveRoom();
    const ReplyGeneration::Ticket generation = m_sessions.next();
    m_api->createTogetherRoom([this, generation, musicId](bool ok, const QString& message, const QString& url) {
        if (!m_sessions.admit(generation)) {
            qDebug() << "[Together] 忽略过期的创建房间应答";
            return;
        }
        if (!ok) {
            Q_EMIT errorOccurred(message.isEmpty() ? I18n::text("togetherCreateFailed") : message);
            return;
        }
        // The room id is the last path segment: "/together/abc" gives "abc". A path that ends in a
        // slash gives an empty id and is reported as a failed creation.
        const QString path = QUrl(url).path(QUrl::FullyDecoded);
        const QString id = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (id.isEmpty()) {
            Q_EMIT errorOccurred(I18n::text("togetherCreateFailed"));
            return;
        }
        // The join needs the id set beforehand, since its handler compares m_roomId when an answer
        // is stale. The link is held back until the join succeeds; a reset in between drops it.
        m_roomId = id;
        m_createdRoomUrl = url;
        joinRoomInternal(id, musicId);
    });
}

void TogetherRoomClient::joinRoom(const QString& roomId)
{
    if (roomId.isEmpty())
        return;
    if (!m_roomId.isEmpty())
        leaveRoom();
    m_roomId = roomId;
    joinRoomInternal(roomId, 0);
}

// Both callers set m_roomId first. The new round makes answers of earlier requests stale. A
// musicId of 0 joins without sending any playback control; a positive one also starts the room
// playing.
void TogetherRoomClient::joinRoomInternal(const QString& roomId, int musicId)
{
    m_closing = false;
    const ReplyGeneration::Ticket generation = m_sessions.next();
    m_api->joinTogetherRoom(roomId, [this, generation, roomId, musicId](bool ok, const QString& message,
                                                                        const ApiClient::TogetherJoinResult& result) {
        if (!m_sessions.admit(generation)) {
            // The join was left or replaced while it ran. When the service took
            // it anyway, leave again so that no membership stays behind, unless
            // the session now running is in that same room.
            if (ok && roomId != m_roomId) {
                qDebug() << "[Together] 过期的加入应答，离开该房间";
                m_api->leaveTogetherRoom(roomId, {});
            }
            return;
        }
        if (!ok) {
            // Reset before reporting, so that a receiver of the error already finds the client
            // outside the room and may start another join.
            resetState();
            Q_EMIT errorOccurred(message.isEmpty() ? I18n::text("togetherJoinFailed") : message);
            return;
        }
        m_roomId = roomId;
        m_state = result.room;
        // Offsets and pings of an earlier session must not shape this one; the estimate starts
        // over with the events of the new socket.
        m_clock.reset();
        Q_EMIT activeChanged(true);
        Q_EMIT stateChanged();
        if (!m_sessions.isCurrent(generation))
            return; // a receiver left the room
        // The socket is not open yet at this point, so the controls below go into the pending
        // queue and are sent in this order once it connects: first the add, then the play.
        connectSocket(result.ticket);
        if (musicId > 0) {
            // A room that already has items keeps its playlist: musicId is then not added, and
            // only the play is sent.
            if (playlist().value(QStringLiteral("items")).toList().isEmpty())
                sendControl(QStringLiteral("playlist.add"),
                            [musicId](QJsonObject& m) { m.insert(QStringLiteral("trackId"), musicId); });
            sendControl(QStringLiteral("playback.play"));
        }
        if (!m_createdRoomUrl.isEmpty()) {
            const QString url = m_createdRoomUrl;
            // Cleared before the emit, so the link is announced once and a receiver that starts
            // another room does not have its own link wiped afterwards.
            m_createdRoomUrl.clear();
            Q_EMIT roomUrlReady(url);
        }
    });
}

void TogetherRoomClient::leaveRoom()
{
    // Copied because resetState clears m_roomId. The local session ends at once, without waiting
    // for the service, and the outcome of the request is not looked at.
    const QString id = m_roomId;
    resetState();
    if (!id.isEmpty())
        m_api->leaveTogetherRoom(id, {});
}

void TogetherRoomClient::closeRoom()
{
    const QString id = m_roomId;
    resetState();
    if (!id.isEmpty())
        m_api->closeTogetherRoom(id, {});
}

// Ends the session locally and tells the service nothing; leaveRoom and closeRoom do that. It also
// serves a failed join and a room closed from the other side. Calling it outside a room is
// allowed: activeChanged is then left out, while the other two signals still go out.
void TogetherRoomClient::resetState()
{
    m_closing = true;
    // Makes running create, join and ticket requests stale, so a late answer cannot bring the
    // session back.
    m_sessions.next();
    m_reconnectTimer->stop();
    m_clockTimer->stop();
    if (m_socket) {
        // Disconnected before closing, otherwise the close would reach onSocketDisconnected in the
        // middle of the reset.
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Read before the id is cleared. The signals follow only after every field is reset, so
    // receivers see an empty room and can join another from inside the signal.
    const bool wasActive = !m_roomId.isEmpty();
    m_roomId.clear();
    m_state.clear();
    forgetFailedEntry();
    m_createdRoomUrl.clear();
    m_pendingControls.clear();
    m_connected = false;
    m_clock.reset();
    m_closing = false;
    Q_EMIT connectionChanged(false);
    if (wasActive)
        Q_EMIT activeChanged(false);
    Q_EMIT stateChanged();
}

// ---------------------------------------------------------------------------
// Controls

void TogetherRoomClient::sendControl(const QString& action, const Fill& fill)
{
    // Each message gets its own opId when it is built, and a queued message keeps it when sent
    // later. The fill function runs before this method returns, which is why callers may capture
    // their locals by reference.
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("control")},
                        {QStringLiteral("action"), action},
                        {QStringLiteral("opId"), newId()}};
    if (fill)
        fill(message);
    if (m_connected && m_socket) {
        sendJson(message);
        return;
    }
    if (m_roomId.isEmpty() || m_closing)
        return;
    // At the limit the oldest control gives way: with 64 waiting, the 65th pushes out the first.
    if (m_pendingControls.size() >= kMaxPendingControls)
        m_pendingControls.removeFirst();
    m_pendingControls.append(message);
}

void TogetherRoomClient::flushPendingControls()
{
    if (!m_connected || !m_socket)
        return;
    // The queue is emptied before sending, so each control is handed to the socket once, in the
    // order it was queued.
    const QList<QJsonObject> queued = std::exchange(m_pendingControls, {});
    for (const QJsonObject& message : queued)
        sendJson(message);
}

void TogetherRoomClient::sendJson(const QJsonObject& message)
{
    // Callers must have checked m_socket; there is no test here.
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void TogetherRoomClient::playTrack(int trackId)
{
    if (trackId < 1)
        return;
    sendControl(QStringLiteral("playback.playTrack"),
                [trackId](QJsonObject& m) { m.insert(QStringLiteral("trackId"), trackId); });
}

void TogetherRoomClient::playTracks(const QList<int>& trackIds, int startIndex)
{
    const QList<int> ids = filteredTrackIds(trackIds, kMaxTrackIds);
    if (ids.isEmpty())
        return;
    // Bounds the index to the filtered list: with 3 ids, 9 becomes 2 and -1 becomes 0.
    int start = qMin(startIndex, int(ids.size()) - 1);
    if (start < 1)
        start = 0;
    sendControl(QStringLiteral("playlist.playList"), [&ids, start](QJsonObject& m) {
        QJsonArray array;
        for (int id : ids)
            array.append(id);
        m.insert(QStringLiteral("trackIds"), array);
        m.insert(QStringLiteral("startIndex"), start);
    });
}

void TogetherRoomClient::addTrack(int trackId)
{
    if (trackId < 1)
        return;
    sendControl(QStringLiteral("playlist.add"),
                [trackId](QJsonObject& m) { m.insert(QStringLiteral("trackId"), trackId); });
}

void TogetherRoomClient::addTracks(const QList<int>& trackIds)
{
    for (int id : filteredTrackIds(trackIds, kMaxTrackIds))
        addTrack(id);
}

void TogetherRoomClient::queueAsNext(int trackId)
{
    if (trackId < 1)
        return;
    sendControl(QStringLiteral("playlist.addNext"),
                [trackId](QJsonObject& m) { m.insert(QStringLiteral("trackId"), trackId); });
}

void TogetherRoomClient::pause()
{
    sendControl(QStringLiteral("playback.pause"));
}

void TogetherRoomClient::resume()
{
    // Names the entry this client believes current; without one, the play goes out with no
    // entryId.
    const QString entryId = currentEntryId();
    sendControl(QStringLiteral("playback.play"), [&entryId](QJsonObject& m) {
        if (!entryId.isEmpty())
            m.insert(QStringLiteral("entryId"), entryId);
    });
}

void TogetherRoomClient::togglePlayPause()
{
    // Decides by the last reported state, so two calls before the next playback event send the
    // same action.
    if (playback().value(QStringLiteral("playing")).toBool())
        pause();
    else
        resume();
}

void TogetherRoomClient::next()
{
    sendControl(QStringLiteral("playback.next"));
}

void TogetherRoomClient::previous()
{
    sendControl(QStringLiteral("playback.prev"));
}

void TogetherRoomClient::seekTo(qint64 positionMs)
{
    const qint64 position = qMax<qint64>(0, positionMs);
    sendControl(QStringLiteral("playback.seek"),
                [position](QJsonObject& m) { m.insert(QStringLiteral("positionMs"), position); });
}

void TogetherRoomClient::togglePlayMode()
{
    const QString current = playlist().value(QStringLiteral("repeatMode")).toString();
    // Cycles list_repeat, single_repeat, shuffle and back to list_repeat. A missing or unknown
    // mode also leads to list_repeat.
    QString next = QStringLiteral("list_repeat");
    if (current == QLatin1String("list_repeat"))
        next = QStringLiteral("single_repeat");
    else if (current == QLatin1String("single_repeat"))
        next = QStringLiteral("shuffle");
    sendControl(QStringLiteral("playlist.mode"), [&next](QJsonObject& m) { m.insert(QStringLiteral("mode"), next); });
}

void TogetherRoomClient::setPlayMode(const QString& mode)
{
    if (mode != QLatin1String("list_repeat") && mode != QLatin1String("single_repeat")
        && mode != QLatin1String("shuffle"))
        return;
    sendControl(QStringLiteral("playlist.mode"), [&mode](QJsonObject& m) { m.insert(QStringLiteral("mode"), mode); });
}

void TogetherRoomClient::selectEntry(const QString& entryId)
{
    if (entryId.isEmpty())
        return;
    sendControl(QStringLiteral("playback.select"),
                [&entryId](QJsonObject& m) { m.insert(QStringLiteral("entryId"), entryId); });
}

void TogetherRoomClient::removeEntry(const QString& entryId)
{
    if (entryId.isEmpty())
        return;
    // Read at the time of the call, so a removal that waits in the queue still carries the
    // playlist revision the choice was based on.
    const qint64 revision = playlist().value(QStringLiteral("revision")).toLongLong();
    sendControl(QStringLiteral("playlist.remove"), [&entryId, revision](QJsonObject& m) {
        m.insert(QStringLiteral("entryId"), entryId);
        m.insert(QStringLiteral("playlistRevision"), revision);
    });
}

void TogetherRoomClient::clearPlaylist()
{
    sendControl(QStringLiteral("playlist.clear"));
}

// ---------------------------------------------------------------------------
// Socket

void TogetherRoomClient::connectSocket(const QString& ticket)
{
    // Cuts the old socket off first: a late disconnected signal from it would mark the new
    // connection as down and start a needless reconnect.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_connected = false;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Limits and signal connections are set up before open, so they already hold for the first
    // message.
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    connect(m_socket, &QWebSocket::connected, this, &TogetherRoomClient::onSocketConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &TogetherRoomClient::onSocketDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &TogetherRoomClient::handleTextMessage);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &TogetherRoomClient::onSocketError);
    const QUrl url(socketUrl(ticket));
    // The URL carries the ticket, so it goes to the log only through AppLog::safeUrl.
    qInfo() << "[Together] 连接房间:" << AppLog::safeUrl(url);
    m_socket->open(url);
}

void TogetherRoomClient::onSocketConnected()
{
    m_connected = true;
    Q_EMIT connectionChanged(true);
    if (!m_connected)
        return; // a receiver left the room
    // Waiting controls go first. The ping is sent right away because the timer's first tick comes
    // only after a full interval, and until an answer arrives the offset is a rough one.
    flushPendingControls();
    sendClockPing();
    m_clockTimer->start();
}

void TogetherRoomClient::onSocketDisconnected()
{
    if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        qWarning() << "[Together] 房间消息超过" << kMaxIncomingMessageBytes << "字节，已断开连接";
    m_connected = false;
    Q_EMIT connectionChanged(false);
    m_clockTimer->stop();
    // Tested after the signal: a receiver that left the room has cleared m_roomId, and then no
    // reconnect is due.
    if (!m_roomId.isEmpty() && !m_closing)
        m_reconnectTimer->start();
}

void TogetherRoomClient::onSocketError()
{
    if (!m_socket)
        return;
    const QString text = m_socket->errorString();
    qWarning() << "[Together] 房间连接出错:" << text;
    Q_EMIT errorOccurred(text);
}

void TogetherRoomClient::reconnectSocket()
{
    if (m_roomId.isEmpty() || m_closing)
        return;
    // Keeps the current round instead of starting one, since a reconnect continues the same
    // session. If the room is left while the ticket is on its way, the reset makes this answer
    // stale.
    const ReplyGeneration::Ticket generation = m_sessions.current();
    m_api->issueTogetherTicket(m_roomId, [this, generation](bool ok, const QString& message, const QString& ticket) {
        if (!m_sessions.admit(generation))
            return;
        if (ok) {
            connectSocket(ticket);
            return;
        }
        Q_EMIT errorOccurred(message.isEmpty() ? I18n::text("togetherReconnectFailed") : message);
        // The receiver of the error may have left the room; retrying is only right while the round
        // still runs.
        if (m_sessions.isCurrent(generation))
            m_reconnectTimer->start();
    });
}

void TogetherRoomClient::sendClockPing()
{
    if (!m_connected || !m_socket)
        return;
    const QString requestId = newId();
    // Recorded before sending, so the answer finds its ping. The same time goes out as clientTime.
    const qint64 sentAt = m_clock.recordPing(requestId);
    sendJson({{QStringLiteral("type"), QStringLiteral("clock")},
              {QStringLiteral("requestId"), requestId},
              {QStringLiteral("clientTime"), sentAt}});
}

// ---------------------------------------------------------------------------
// Events

void TogetherRoomClient::handleTextMessage(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || document.object().isEmpty())
        return;
    applyEvent(document.object().toVariantMap());
}

void TogetherRoomClient::applyEvent(const QVariantMap& event)
{
    // Runs for every event, whatever its type. A missing serverTime reads as 0, which the
    // estimator ignores.
    m_clock.noteServerTime(event.value(QStringLiteral("serverTime")).toLongLong());

    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("clock")) {
        // An accepted sample moves the offset and with it estimatedPositionMs, so playback counts
        // as changed although m_state is the same.
        if (m_clock.applyClockAnswer(event.value(QStringLiteral("requestId")).toString(),
                                     event.value(QStringLiteral("serverTime")).toLongLong()))
            Q_EMIT playbackChanged();
    } else if (type == QLatin1String("snapshot")) {
        // A snapshot replaces the whole state, while the updates below change single keys. A token
        // in it becomes the room id used for later tickets and for leaving.
        m_state = event;
        const QString token = event.value(QStringLiteral("token")).toString();
        if (!token.isEmpty())
            m_roomId = token;
        Q_EMIT stateChanged();
        Q_EMIT playbackChanged();
    } else if (type == QLatin1String("room.closed")) {
        // The state is gone before roomClosed goes out, so receivers that need the old room's data
        // must have kept it.
        resetState();
        Q_EMIT roomClosed();
    } else if (type == QLatin1String("room.updated")) {
        // Copies only the keys the event contains; the others keep their last value.
        for (const char* key : {"ownerUserId", "memberCount", "maxMembers", "members", "revision"}) {
            const QString k = QString::fromLatin1(key);
            if (event.contains(k))
                m_state.insert(k, event.value(k));
        }
        Q_EMIT stateChanged();
    } else if (type == QLatin1String("playlist.updated")) {
        m_state.insert(QStringLiteral("playlist"), event.value(QStringLiteral("playlist")));
        m_state.insert(QStringLiteral("revision"), event.value(QStringLiteral("revision")));
        Q_EMIT stateChanged();
    } else if (type == QLatin1String("playback.updated")) {
        // The playlist is optional here and stays as it is when absent, whereas playback and
        // revision are overwritten in any case.
        if (event.contains(QStringLiteral("playlist")))
            m_state.insert(QStringLiteral("playlist"), event.value(QStringLiteral("playlist")));
        m_state.insert(QStringLiteral("playback"), event.value(QStringLiteral("playback")));
        m_state.insert(QStringLiteral("revision"), event.value(QStringLiteral("revision")));
        Q_EMIT stateChanged();
        Q_EMIT playbackChanged();
    } else if (type == QLatin1String("error")) {
        QString message = event.value(QStringLiteral("message")).toString();
        // Falls back to the error code when the service sends no text.
        if (message.isEmpty())
            message = event.value(QStringLiteral("code")).toString();
        Q_EMIT errorOccurred(message);
    }
}
