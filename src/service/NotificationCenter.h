#pragma once

#include "app/ReplyGeneration.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

class ApiClient;

// Keeps the signed-in user's notification stream open, counts unread
// notifications, fetches the ones that arrived while the stream was down, and
// announces all of it. Reconnects after every end of the stream except a 401,
// after "Retry-After" seconds on a 429 and after the retry delay otherwise.
// Sign-out resets everything. GUI thread only.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter* instance();

    // For tests and for instance(); opens nothing until a client is set.
    explicit NotificationCenter(QObject* parent = nullptr);
    ~NotificationCenter() override;

    void setApiClient(ApiClient* client);
    void applyUnread(int count);

    int unread() const { return m_unread; }
    int latestId() const { return m_latestId; }

    static constexpr int kRetryDelayMs = 3000;
    static constexpr int kBackfillLimit = 50;
    // The longest wait a "Retry-After" can ask for.
    static constexpr int kMaxRetryAfterMs = 6 * 60 * 60 * 1000;
    // The reconnect delay used when the service names none (tests shorten it).
    void setRetryDelay(int ms) { m_retryDelayMs = ms > 0 ? ms : kRetryDelayMs; }
    bool isStreamOpen() const { return m_stream != nullptr; }
    // The pending reconnect's delay in ms, or -1 when none is waiting.
    int pendingReconnectDelay() const { return m_reconnectTimer.isActive() ? m_reconnectTimer.interval() : -1; }

Q_SIGNALS:
    void unreadChanged(int unread);
    void readyReceived(int unread, int latestId);
    void messageReceived(const QVariantMap& item);
    void missedMessages(const QVariantList& items);

private:
    void startStream();
    void stopStream();
    void dropStream();
    void onLoginStateChanged();
    void onStreamReady(int unread, int latestId);
    void onStreamMessage(const QVariantMap& item);
    void onStreamFinished(QNetworkReply* reply);
    void backfillMissed(int sinceId);
    void scheduleReconnect(int delayMs);
    static bool signedIn();

    QPointer<ApiClient> m_client;
    // Guarded: the reply dies with its client should the client go first.
    QPointer<QNetworkReply> m_stream;
    QTimer m_reconnectTimer;
    int m_unread = 0;
    int m_latestId = 0;
    bool m_readySeen = false;
    int m_retryDelayMs = kRetryDelayMs;
    // Stream restarts and session changes: events of an earlier stream and
    // backfills of an earlier session are dropped.
    ReplyGeneration m_streams;
    ReplyGeneration m_sessions;
};
