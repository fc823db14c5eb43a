#pragma once

#include "app/ReplyGeneration.h"
#include "sharing/TogetherClockEstimator.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class ApiClient;
class QTimer;
class QWebSocket;

// The program's one client of a listen-together room. It creates, joins,
// leaves and closes rooms through the service, keeps one WebSocket session to
// the room (reconnecting with a fresh ticket while the room lasts), holds the
// latest room state, turns transport and queue actions into control messages
// (queued, up to kMaxPendingControls, while the socket is down), and estimates
// the room's playback position on the service's clock. It plays nothing
// itself; callers follow its signals.
//
// A room is active exactly while roomId() is not empty; the id is set as soon
// as a join starts. Every text of the room state (titles, nicknames) and of
// errorOccurred comes from outside: show it as plain text.
class TogetherRoomClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReconnectIntervalMs = 2000;
    static constexpr int kClockPingIntervalMs = 15000;
    static constexpr int kMaxPendingControls = 64;
    static constexpr int kMaxTrackIds = 200;
    // A larger frame or message from the room closes the socket.
    static constexpr quint64 kMaxIncomingMessageBytes = 4 * 1024 * 1024;

    // The program's client. Tests construct their own.
    static TogetherRoomClient* instance();
    explicit TogetherRoomClient(QObject* parent = nullptr);
    ~TogetherRoomClient() override;

    // For tests: the local clock, and the two intervals.
    void setClockSource(TogetherClockEstimator::Source source);
    void setReconnectIntervalMs(int ms);
    void setClockPingIntervalMs(int ms);

    const QString& roomId() const { return m_roomId; }
    bool isConnected() const { return m_connected; }
    const QVariantMap& state() const { return m_state; }

    // "<base>/together/<roomId>", empty outside a room.
    QString roomUrl() const;
    QVariantMap playlist() const;
    QVariantMap playback() const;
    QVariantList members() const;
    // How many members the room holds, as the service says; 0 when it did
    // not say (or said something that is no count).
    int maxMembers() const;
    QString currentEntryId() const;
    // The first item of the room's playlist whose entry id is the playback's
    // current one; empty when none matches.
    QVariantMap currentEntry() const;
    // An entry whose track this client could not load or play, as the one
    // following the room tells it (the entry's id and its track's id). While
    // it is the room's current entry this device plays nothing of the room's,
    // and what reports playback reports this device's own. Forgotten when the
    // room is left.
    void markEntryFailedHere(const QString& entryId, int musicId);
    void forgetFailedEntry();
    bool hasFailedEntry() const { return m_failedMusicId > 0; }
    bool currentEntryFailedHere() const;
    // Where the room's playback is now on the service's clock; not clamped.
    qint64 estimatedPositionMs() const;
    // The room's clock has passed the end of its current track, `lengthMs`
    // long (unknown: 0): the track has ended there, whatever `playing` says,
    // until the room moves on.
    bool currentEntryEnded(qint64 lengthMs) const { return lengthMs > 0 && estimatedPositionMs() >= lengthMs; }
    qint64 clockOffsetMs() const { return m_clock.offsetMs(); }

    // The room socket's address for `ticket`: ws, or wss for an https base,
    // with the base's host and port, path "/api/listen/ws" and the ticket as
    // the only query item.
    QString socketUrl(const QString& ticket) const;

    void createWithMusic(int musicId);
    void joinRoom(const QString& roomId);
    void leaveRoom();
    void closeRoom();

    void playTrack(int trackId);
    void playTracks(const QList<int>& trackIds, int startIndex);
    void addTrack(int trackId);
    void addTracks(const QList<int>& trackIds);
    void queueAsNext(int trackId);
    void pause();
    void resume();
    void togglePlayPause();
    void next();
    void previous();
    void seekTo(qint64 positionMs);
    void togglePlayMode();
    void setPlayMode(const QString& mode);
    void selectEntry(const QString& entryId);
    void removeEntry(const QString& entryId);
    void clearPlaylist();

Q_SIGNALS:
    void stateChanged();
    void playbackChanged();
    void activeChanged(bool active);
    void connectionChanged(bool connected);
    void roomUrlReady(const QString& url);
    void errorOccurred(const QString& message);
    void roomClosed();

private:
    using Fill = std::function<void(QJsonObject& message)>;

    void joinRoomInternal(const QString& roomId, int musicId);
    void resetState();
    void sendControl(const QString& action, const Fill& fill = {});
    void flushPendingControls();
    void sendJson(const QJsonObject& message);
    void connectSocket(const QString& ticket);
    void reconnectSocket();
    void sendClockPing();
    void handleTextMessage(const QString& text);
    void applyEvent(const QVariantMap& event);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError();

    ApiClient* m_api;
    QWebSocket* m_socket = nullptr;
    QTimer* m_reconnectTimer;
    QTimer* m_clockTimer;
    QString m_roomId;
    QVariantMap m_state;
    QString m_createdRoomUrl;
    bool m_connected = false;
    bool m_closing = false;
    QList<QJsonObject> m_pendingControls;
    TogetherClockEstimator m_clock;
    // A new round on every create, join and reset: an answer of an older
    // round belongs to a session that is over.
    ReplyGeneration m_sessions;
    // The entry that failed here (markEntryFailedHere); 0: none.
    int m_failedMusicId = 0;
    QString m_failedEntryId;
};
