// Comment and notification endpoints of ApiClient.
#include "service/ApiClient.h"

#include "service/ReplyWatch.h"
#include "service/SseReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <memory>

namespace {

// A whole JSON number that fits an int, else 0.
int wholeNumber(const QJsonValue& value)
{
    // Strings, booleans, null and missing fields end here as 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    const int i = value.toInt(0);
    // Converting back shows whether the int kept the value: 42 compares equal and is returned,
    // while 3.5 or 5000000000 cannot match any int and gives 0.
    return double(i) == d ? i : 0;
}

// Common ending of the plain JSON endpoints below. The data map is passed on for failures too,
// next to the message, so callers must test the flag before they use it. An empty callback is
// skipped here, which is why these methods do not replace it first.
void answerBodyAlways(ApiReply& r, const ApiClient::DataCallback& callback)
{
    const ApiReply::Outcome o = r.bodyAlwaysOutcome();
    if (callback)
        callback(o.ok, o.message, ApiReply::toMap(o.root.value(QLatin1String("data"))));
}

} // namespace

void ApiClient::fetchComments(int musicId, int page, int pageSize, DataCallback callback)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("musicId"), QString::number(musicId));
    // Page and size are raised to at least 1, so a page of 0 or -3 asks for page 1.
    query.addQueryItem(QStringLiteral("page"), QString::number(qMax(page, 1)));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(qMax(pageSize, 1)));
    const QUrl url = serviceUrl(QStringLiteral("/api/comments"), query);
    // The token is read once, so that the test and the header use the same value. Signed-out users
    // can still read comments: their request goes without authorization.
    const QString token = sessionToken();
    QNetworkReply* reply = sendGet(token.isEmpty() ? makeRequest(url) : makeRequest(url, Auth::Bearer, token));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerBodyAlways(r, callback); });
}

// A parentId of zero or less means a comment of its own, and the key is then left out of the body
// instead of being sent as 0. The content is sent as given, with no trimming or test for
// emptiness.
void ApiClient::postComment(int musicId, const QString& content, int parentId, DataCallback callback)
{
    QJsonObject body{{QStringLiteral("musicId"), musicId}, {QStringLiteral("content"), content}};
    if (parentId > 0)
        body.insert(QStringLiteral("parentId"), parentId);
    const QUrl url = serviceUrl(QStringLiteral("/api/comments"));
    const QString token = sessionToken();
    QNetworkReply* reply = sendJson(token.isEmpty() ? makeRequest(url) : makeRequest(url, Auth::Bearer, token), body);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerBodyAlways(r, callback); });
}

void ApiClient::deleteComment(int commentId, DataCallback callback)
{
    QUrlQuery query;
    // The comment's id travels in the query, not in the path: 42 gives "?id=42".
    query.addQueryItem(QStringLiteral("id"), QString::number(commentId));
    const QUrl url = serviceUrl(QStringLiteral("/api/comments"), query);
    const QString token = sessionToken();
    QNetworkReply* reply = sendDelete(token.isEmpty() ? makeRequest(url) : makeRequest(url, Auth::Bearer, token));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerBodyAlways(r, callback); });
}

// The three numbers are optional, and zero or less leaves one out: (0, 0, 20) sends only
// "limit=20", while (150, 0, 0) sends only "since=150".
void ApiClient::fetchNotifications(int since, int before, int limit, DataCallback callback)
{
    QUrlQuery query;
    if (since > 0)
        query.addQueryItem(QStringLiteral("since"), QString::number(since));
    if (before > 0)
        query.addQueryItem(QStringLiteral("before"), QString::number(before));
    if (limit > 0)
        query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/notifications"), query), Auth::BareToken));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerBodyAlways(r, callback); });
}

void ApiClient::markNotificationsRead(const QList<int>& ids, DataCallback callback)
{
    // An empty list is still sent, as "ids": [], and its answer comes from the server like any
    // other.
    QJsonArray array;
    for (int id : ids)
        array.append(id);
    const QJsonObject body{{QStringLiteral("ids"), array}};
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/notifications/read")), Auth::BareToken), body);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerBodyAlways(r, callback); });
}

// Returns the running reply at once. Only readyRead is connected here and neither callback reports
// an end, so the caller has to watch the returned reply to learn that the stream is over.
QNetworkReply* ApiClient::streamNotifications(std::function<void(int, int)> onReady,
                                              std::function<void(const QVariantMap&)> onMessage)
{
    QNetworkRequest request =
        makeRequest(serviceUrl(QStringLiteral("/api/user/notifications/stream")), Auth::BareToken);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    // Zero switches the transfer timeout off. An event stream may be silent for long stretches,
    // and a timeout would abort it although nothing is wrong.
    request.setTransferTimeout(0);
    QNetworkReply* reply = sendGet(request);
    ReplyWatch* watch = ReplyWatch::attach(reply);

    // Network chunks do not respect event borders, so the buffer, the event name and the data read
    // so far must outlive one readyRead. The lambda's copy of the pointer keeps them alive.
    auto state = std::make_shared<SseStreamState>();
    connect(reply, &QNetworkReply::readyRead, this,
            [reply, watch, state, onReady = std::move(onReady), onMessage = std::move(onMessage)] {
                // Once the watch has stopped the reply, bytes that still arrive are ignored.
                if (watch->stopped())
                    return;
                state->buffer.append(reply->readAll());
                const bool withinBounds = parseSseEvents(
                    state->buffer, state->eventName, state->data,
                    [&onReady, &onMessage](const QString& name, const QByteArray& data) {
                        // Data that is not a JSON object becomes an empty one, so a broken "ready"
                        // event still calls onReady with (0, 0). Events with names other than the
                        // two below are dropped.
                        const QJsonObject object = QJsonDocument::fromJson(data).object();
                        if (name == QLatin1String("ready")) {
                            if (onReady)
                                onReady(wholeNumber(object.value(QLatin1String("unread"))),
                                        wholeNumber(object.value(QLatin1String("latestId"))));
                        } else if (name == QLatin1String("message")) {
                            if (onMessage)
                                onMessage(object.toVariantMap());
                        }
                    },
                    state->limits);
                // The owner sees the stream end and decides when to come back.
                if (!withinBounds)
                    watch->stop(ReplyWatch::oversizedStreamText());
            });
    return reply;
}
