#pragma once

#include "support/FakeMusicCatalogue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class FakeExchange;
class FakeMusicService;
class QWebSocket;
class QWebSocketServer;

// Listen-together rooms for the fake service: the HTTP room routes (create,
// join, ticket, leave, close) and a real QWebSocketServer on 127.0.0.1 behind
// the service's "/api/listen/ws" address, which the service tunnels to it.
//
// A join or ticket call issues a one-time ticket; a socket opened with it gets
// the room's snapshot, its clock pings are answered with the fake's server
// time (its clock plus a settable offset), and its controls are applied to the
// room and sent back to every member as "playlist.updated" or
// "playback.updated" (a refusal as an "error" event). Tests also push events,
// drop sockets, hold the service's answers and read every message received.
class FakeTogetherRoom : public QObject
{
    Q_OBJECT
public:
    struct Received
    {
        QString roomId;
        QJsonObject message;
    };

    explicit FakeTogetherRoom(QObject* parent = nullptr);
    ~FakeTogetherRoom() override;

    // The socket server, on any free port of 127.0.0.1.
    bool listen();
    quint16 port() const;
    // Adds the room routes to `service`; a call without a session token is
    // answered 401.
    void install(FakeMusicService& service);
    // The tracks the rooms' entries describe (FakeMusicCatalogue::tracks()
    // unless set): the catalogue the service serves. Another id is a track
    // of 180 s named by its id, without artist or album.
    void setCatalogue(const QList<FakeMusicCatalogue::Track>& catalogue) { m_catalogue = catalogue; }
    // The room "demo": the tracks 1 to 3 queued and two other members, one
    // with markup in its nickname and one without a nickname.
    void addDemoRoom();

    // Rooms. An empty id picks a fresh one; returns the id.
    QString createRoom(const QString& id = {});
    bool hasRoom(const QString& id) const { return m_rooms.contains(id); }
    // The room's state as a snapshot carries it.
    QJsonObject roomState(const QString& id) const;
    // Replaces the room's queue with entries of these tracks, nothing playing.
    void setQueue(const QString& id, const QList<int>& trackIds);
    // A clean slate between test functions: no rooms, tickets, held answers
    // or received messages; the clock, pongs and counters as at the start.
    // Open sockets stay.
    void reset();

    // The service's clock: the source (the system clock when empty) plus the offset.
    void setClockSource(std::function<qint64()> source) { m_clockSource = std::move(source); }
    void setClockOffsetMs(qint64 ms) { m_clockOffsetMs = ms; }
    qint64 serverNowMs() const;

    // While held, create, join and ticket answers wait for releaseAnswers().
    void setHoldAnswers(bool hold) { m_holdAnswers = hold; }
    void releaseAnswers();
    int heldAnswerCount() const { return int(m_held.size()); }
    // The next `count` ticket calls fail with HTTP 500 and no message.
    void failNextTickets(int count) { m_failTickets = count; }

    // Sockets of a room (every room when the id is empty).
    int openSocketCount(const QString& roomId = {}) const;
    // Sends `event` (with "serverTime" added when it has none) to the room's sockets.
    void sendEvent(const QString& roomId, QJsonObject event);
    // Sends raw text; with `frameSize` > 0 in frames of that size.
    void sendText(const QString& roomId, const QString& text, quint64 frameSize = 0);
    // Aborts the room's sockets without a closing handshake.
    void dropSockets(const QString& roomId);
    // Sends "room.closed" and forgets the room.
    void closeRoom(const QString& roomId);

    QList<Received> received() const { return m_received; }
    // The received messages of one "type" (and "action", for controls).
    QList<QJsonObject> receivedOf(const QString& type, const QString& action = {}) const;
    void clearReceived() { m_received.clear(); }
    int ticketsIssued() const { return m_ticketsIssued; }

Q_SIGNALS:
    void messageReceived(const QString& roomId, const QJsonObject& message);
    void socketOpened(const QString& roomId);
    void socketClosed(const QString& roomId, int closeCode);

private:
    struct Entry
    {
        QString entryId;
        int trackId = 0;
    };
    struct Member
    {
        QString userKey;
        QString nickname;
        bool owner = false;
        int userId = 0;
    };
    struct Room
    {
        QString id;
        QList<Entry> items;
        QString repeatMode = QStringLiteral("list_repeat");
        qint64 revision = 1;
        qint64 playlistRevision = 1;
        QString currentEntryId;
        bool playing = false;
        qint64 positionMs = 0;
        qint64 effectiveAt = 0;
        QList<Member> members;
        int nextEntry = 1;
    };
    struct Ticket
    {
        QString roomId;
        QString userKey;
    };

    void answer(FakeExchange* exchange, std::function<void(FakeExchange*)> respond);
    void handleCreate(FakeExchange* exchange, const QString& base);
    void handleJoin(FakeExchange* exchange);
    void handleTicket(FakeExchange* exchange);
    void handleLeave(FakeExchange* exchange);
    void handleClose(FakeExchange* exchange);
    QString issueTicket(const QString& roomId, const QString& userKey);
    int userId(const QString& userKey);
    void onNewConnection();
    void onMessage(QWebSocket* socket, const QString& text);
    void applyControl(Room& room, const QJsonObject& control);
    void addMember(Room& room, const QString& userKey);
    QJsonObject playlistJson(const Room& room) const;
    QJsonObject playbackJson(const Room& room) const;
    QJsonArray membersJson(const Room& room) const;
    QJsonObject snapshot(const Room& room) const;
    void broadcastRoom(const Room& room);
    qint64 positionNow(const Room& room) const;
    Entry newEntry(Room& room, int trackId);

    QWebSocketServer* m_server;
    QJsonObject trackJson(int trackId) const;

    QList<FakeMusicCatalogue::Track> m_catalogue = FakeMusicCatalogue::tracks();
    QHash<QString, Room> m_rooms;
    QHash<QString, Ticket> m_tickets;
    QHash<QWebSocket*, Ticket> m_sockets;
    QHash<QString, int> m_userIds;
    QList<Received> m_received;
    QList<std::function<void()>> m_held;
    std::function<qint64()> m_clockSource;
    qint64 m_clockOffsetMs = 0;
    bool m_holdAnswers = false;
    int m_failTickets = 0;
    int m_ticketsIssued = 0;
};
