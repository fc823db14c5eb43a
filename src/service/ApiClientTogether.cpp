// Listen-together room endpoints of ApiClient.
//
// The service's own "success" decides: create, join and ticket are ok when it
// holds and the payload is there; leave and close when it holds, or else when
// the reply finished without a transport failure.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"

#include <QNetworkReply>

namespace {

// "/api/listen/rooms/<id><rest>" with the id as one percent-encoded segment:
// a "/", "?", "#" or "%" in it stays inside the segment.
QString roomPath(const QString& roomId, const QString& rest = {})
{
    return QStringLiteral("/api/listen/rooms/") + QString::fromLatin1(QUrl::toPercentEncoding(roomId)) + rest;
}

// The message of a create, join or ticket answer: the body's message; when
// the service did not report success and said nothing, the transport text.
QString payloadMessage(ApiReply& r)
{
    const QString message = r.message();
    if (!r.success() && message.isEmpty())
        return r.transportText();
    return message;
}

QJsonObject dataOf(ApiReply& r)
{
    return r.root().value(QLatin1String("data")).toObject();
}

void answerDone(ApiReply& r, const std::function<void(bool, const QString&)>& callback)
{
    const bool ok = r.success() || !r.transportFailed();
    callback(ok, r.message());
}

} // namespace

void ApiClient::createTogetherRoom(
    std::function<void(bool ok, const QString& message, const QString& roomUrl)> callback)
{
    QNetworkReply* reply = manager().post(makeRequest(serviceUrl(QStringLiteral("/api/listen/rooms"))), QByteArray());
    onFinished(reply, [callback = callbackOrNoOp(std::move(callback))](ApiReply& r) {
        const QString url = dataOf(r).value(QLatin1String("url")).toString();
        callback(r.success() && !url.isEmpty(), payloadMessage(r), url);
    });
}

void ApiClient::joinTogetherRoom(
    const QString& roomId,
    std::function<void(bool ok, const QString& message, const TogetherJoinResult& result)> callback)
{
    QNetworkReply* reply =
        manager().post(makeRequest(serviceUrl(roomPath(roomId, QStringLiteral("/join")))), QByteArray());
    onFinished(reply, [callback = callbackOrNoOp(std::move(callback))](ApiReply& r) {
        const QJsonObject data = dataOf(r);
        TogetherJoinResult result;
        result.ticket = data.value(QLatin1String("ticket")).toString();
        result.room = data.value(QLatin1String("room")).toObject().toVariantMap();
        const bool ok = r.success() && !result.ticket.isEmpty() && !result.room.isEmpty();
        callback(ok, payloadMessage(r), result);
    });
}

void ApiClient::issueTogetherTicket(
    const QString& roomId, std::function<void(bool ok, const QString& message, const QString& ticket)> callback)
{
    QNetworkReply* reply =
        manager().post(makeRequest(serviceUrl(roomPath(roomId, QStringLiteral("/ticket")))), QByteArray());
    onFinished(reply, [callback = callbackOrNoOp(std::move(callback))](ApiReply& r) {
        const QString ticket = dataOf(r).value(QLatin1String("ticket")).toString();
        callback(r.success() && !ticket.isEmpty(), payloadMessage(r), ticket);
    });
}

void ApiClient::leaveTogetherRoom(const QString& roomId, std::function<void(bool ok, const QString& message)> callback)
{
    QNetworkReply* reply = sendDelete(makeRequest(serviceUrl(roomPath(roomId, QStringLiteral("/members/me")))));
    onFinished(reply, [callback = callbackOrNoOp(std::move(callback))](ApiReply& r) { answerDone(r, callback); });
}

void ApiClient::closeTogetherRoom(const QString& roomId, std::function<void(bool ok, const QString& message)> callback)
{
    QNetworkReply* reply = sendDelete(makeRequest(serviceUrl(roomPath(roomId))));
    onFinished(reply, [callback = callbackOrNoOp(std::move(callback))](ApiReply& r) { answerDone(r, callback); });
}
