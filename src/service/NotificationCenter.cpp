/*
 * Runs one notification stream at a time as a loop: startStream() opens it, its callbacks update
 * the unread count and the highest id seen, and onStreamFinished() arms a timer that calls
 * startStream() again. A client and a signed-in user are both needed, so setting the client or
 * signing in starts the loop, whichever comes last. Two generation counters guard late answers,
 * one for stream callbacks and one for backfills, which may outlast a stream but not a session.
 */
#include "service/NotificationCenter.h"

#include "app/UserManager.h"
#include "service/ApiClient.h"

#include <QNetworkReply>

#include <memory>

NotificationCenter* NotificationCenter::instance()
{
    static std::unique_ptr<NotificationCenter> s(new NotificationCenter);
    return s.get();
}

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent)
{
    // One shot per wait: the next attempt is armed only when a stream ends or fails to open.
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &NotificationCenter::startStream);
    connect(UserManager::instance(), &UserManager::loginStateChanged, this,
            &NotificationCenter::onLoginStateChanged);
}

NotificationCenter::~NotificationCenter()
{
    stopStream();
}

bool NotificationCenter::signedIn()
{
    return !UserManager::instance()->token().isEmpty();
}

void NotificationCenter::setApiClient(ApiClient* client)
{
    m_client = client;
    if (m_client && signedIn())
        startStream();
}

void NotificationCenter::applyUnread(int count)
{
    // A negative count is taken as 0, and an unchanged one emits nothing.
    const int value = qMax(count, 0);
    if (value == m_unread)
        return;
    m_unread = value;
    Q_EMIT unreadChanged(m_unread);
}

void NotificationCenter::dropStream()
{
    QNetworkReply* reply = m_stream.data();
    // Cleared and disconnected before abort(), because abort() emits finished() at once;
    // onStreamFinished() would otherwise run for a deliberate stop and schedule a reconnect.
    m_stream.clear();
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void NotificationCenter::stopStream()
{
    m_reconnectTimer.stop();
    dropStream();
}

void NotificationCenter::startStream()
{
    if (!m_client || !signedIn())
        return;
    // Also cancels a waiting reconnect, so the timer cannot restart the stream about to be opened.
    stopStream();
    const ReplyGeneration::Ticket generation = m_streams.next();
    // The callbacks are handed to the client and may outlive this object, hence the guarded
    // pointer in place of a bare this.
    QPointer<NotificationCenter> self(this);
    QNetworkReply* reply = m_client->streamNotifications(
        [self, generation](int unread, int latestId) {
            if (self && self->m_streams.admit(generation))
                self->onStreamReady(unread, latestId);
        },
        [self, generation](const QVariantMap& item) {
            if (self && self->m_streams.admit(generation))
                self->onStreamMessage(item);
        });
    // No reply means no finished() signal will come, so the retry has to be scheduled here.
    if (!reply) {
        scheduleReconnect(m_retryDelayMs);
        return;
    }
    m_stream = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onStreamFinished(reply); });
}

void NotificationCenter::scheduleReconnect(int delayMs)
{
    if (!m_client || !signedIn())
        return;
    m_reconnectTimer.start(delayMs < 1 ? m_retryDelayMs : delayMs);
}

void NotificationCenter::onStreamFinished(QNetworkReply* reply)
{
    // Only the current stream's end clears the pointer; a newer stream stays recorded.
    if (reply == m_stream)
        m_stream.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool numeric = false;
    const QByteArray retryAfterText = reply->rawHeader(QByteArrayLiteral("Retry-After")).trimmed();
    // Only a whole number of seconds is understood. A date in this header leaves numeric false,
    // and the normal retry delay applies.
    const qint64 retryAfter = retryAfterText.toLongLong(&numeric);
    reply->deleteLater();

    // The same token would be refused again, so the stream stays down until a login change or a
    // new client starts it.
    if (status == 401)
        return;
    if (status == 429 && numeric && retryAfter > 0) {
        // Capped in seconds before multiplying, so the result fits an int: 120 gives 120,000 ms,
        // while 100,000 is cut to 21,600 and gives 21,600,000 ms.
        scheduleReconnect(int(qMin<qint64>(retryAfter, kMaxRetryAfterMs / 1000) * 1000));
        return;
    }
    scheduleReconnect(m_retryDelayMs);
}

void NotificationCenter::onLoginStateChanged()
{
    if (signedIn()) {
        m_sessions.next(); // maybe another account: earlier backfills are dropped
        startStream();
        return;
    }
    m_sessions.next();
    stopStream();
    applyUnread(0);
    m_latestId = 0;
    // With the id back at 0 and this flag cleared, the next session's first ready event sets a
    // fresh baseline.
    m_readySeen = false;
}

void NotificationCenter::onStreamReady(int unread, int latestId)
{
    applyUnread(unread);
    // The first ready event of a session only records where the ids stand; without this, the whole
    // history above 0 would be fetched as missed.
    if (!m_readySeen) {
        m_readySeen = true;
        m_latestId = qMax(m_latestId, latestId);
        Q_EMIT readyReceived(unread, latestId);
        return;
    }
    // Must run before m_latestId is raised: with 40 known and 43 announced, the backfill asks for
    // what came after 40. Afterwards the gap could no longer be seen.
    if (latestId > m_latestId && m_client)
        backfillMissed(m_latestId);
    m_latestId = qMax(m_latestId, latestId);
    Q_EMIT readyReceived(unread, latestId);
}

void NotificationCenter::onStreamMessage(const QVariantMap& item)
{
    const QVariant read = item.value(QStringLiteral("read"));
    // Only a boolean true counts as read; an item with the field absent or of another type raises
    // the unread count.
    if (!(read.typeId() == QMetaType::Bool && read.toBool())) {
        ++m_unread;
        Q_EMIT unreadChanged(m_unread);
    }
    m_latestId = qMax(m_latestId, item.value(QStringLiteral("id")).toInt());
    Q_EMIT messageReceived(item);
}

void NotificationCenter::backfillMissed(int sinceId)
{
    QPointer<NotificationCenter> self(this);
    // Taken now and checked on arrival, so items fetched for one account are not announced after a
    // sign-out or another sign-in.
    const ReplyGeneration::Ticket session = m_sessions.current();
    m_client->fetchNotifications(sinceId, 0, kBackfillLimit,
                                 [self, session](bool ok, const QString&, const QVariantMap& data) {
                                     if (!self || !self->m_sessions.admit(session) || !ok)
                                         return;
                                     const QVariantList items = data.value(QStringLiteral("items")).toList();
                                     if (items.isEmpty())
                                         return;
                                     int highest = 0;
                                     for (const QVariant& item : items)
                                         highest = qMax(highest, item.toMap().value(QStringLiteral("id")).toInt());
                                     // Stream messages may have raised the id while the fetch was
                                     // under way, so it is never lowered here. The unread count is
                                     // left alone, since the ready event already set it.
                                     self->m_latestId = qMax(self->m_latestId, highest);
                                     Q_EMIT self->missedMessages(items);
                                 });
}
