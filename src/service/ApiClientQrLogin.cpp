// QR sign-in endpoints of ApiClient.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"

#include "service/ReplyWatch.h"
#include "service/SseReader.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <memory>

namespace {

// Signs a user in by QR code in three steps that the caller links together. createQrLoginSession
// yields a session id, the image and a delivery key; watchQrLoginStatus follows that session over
// a server-sent event stream; claimQrLoginToken exchanges the id and the key for a status that can
// carry a token and user. The two handlers of the stream share one state object, whose `terminal`
// flag tells the closing handler whether the stream ended as expected.
ApiClient::QrLoginStatus statusFrom(const QJsonObject& object)
{
    ApiClient::QrLoginStatus status;
    status.status = object.value(QLatin1String("status")).toString();
    status.token = object.value(QLatin1String("token")).toString();
    status.user = ApiReply::toMap(object.value(QLatin1String("user")));
    return status;
}

// After one of these states the end of the stream is expected and is not reported as an error. The
// comparison is exact, and an unknown status counts as still running.
bool isTerminal(const QString& status)
{
    return status == QLatin1String("expired") || status == QLatin1String("canceled")
        || status == QLatin1String("confirmed");
}

} // namespace

void ApiClient::createQrLoginSession(std::function<void(bool, const QString&, const QrLoginSession&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendRaw(makeRequest(serviceUrl(QStringLiteral("/api/user/qrlogin/create"))), QByteArrayLiteral("{}"));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        QrLoginSession session;
        if (r.transportFailed()) {
            callback(false, r.transportText(), session);
            return;
        }
        const QJsonObject data = r.root().value(QLatin1String("data")).toObject();
        session.sessionId = data.value(QLatin1String("sessionId")).toString();
        session.qrImage = data.value(QLatin1String("qrImage")).toString();
        session.deliveryKey = data.value(QLatin1String("deliveryKey")).toString();
        session.expiresIn = data.value(QLatin1String("expiresIn")).toInt();
        // A session without an id cannot be watched or claimed, so it counts as a failure even
        // when the service reports success. The partly filled session is handed over all the same.
        callback(r.success() && !session.sessionId.isEmpty(), r.message(), session);
    });
}

// The reply is returned so that the caller can abort the stream. It is released by the finished
// handler below, so the caller must neither delete it nor use it after that.
QNetworkReply* ApiClient::watchQrLoginStatus(const QString& sessionId, QrLoginSseCallbacks callbacks)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sessionId"), sessionId);
    QNetworkRequest request = makeRequest(serviceUrl(QStringLiteral("/api/user/qrlogin/status"), query));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    // Zero switches the transfer timeout off. The stream can be silent for a long time while
    // nobody scans the code, and a limit would cut it.
    request.setTransferTimeout(0);
    QNetworkReply* reply = sendGet(request);
    ReplyWatch* watch = ReplyWatch::attach(reply);

    // Shared by both lambdas, so it lives as long as either connection. It carries the unparsed
    // bytes and the half-read event from one readyRead to the next, since an event may arrive in
    // pieces.
    auto state = std::make_shared<SseStreamState>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, watch, state, onStatus = callbacks.onStatus] {
        if (watch->stopped())
            return;
        state->buffer.append(reply->readAll());
        const bool withinBounds = parseSseEvents(
            state->buffer, state->eventName, state->data,
            [&state, &onStatus](const QString& name, const QByteArray& data) {
                if (name != QLatin1String("status"))
                    return;
                const QrLoginStatus status = statusFrom(QJsonDocument::fromJson(data).object());
                // Set before onStatus runs, because the receiver may abort the reply from inside
                // it. That emits finished at once, and the handler below must already see that the
                // stream is done.
                if (isTerminal(status.status))
                    state->terminal = true;
                if (onStatus)
                    onStatus(status);
            },
            state->limits);
        if (!withinBounds)
            watch->stop(ReplyWatch::oversizedStreamText());
    });
    connect(reply, &QNetworkReply::finished, this, [reply, watch, state, onError = callbacks.onError] {
        reply->deleteLater();
        if (state->terminal)
            return;
        QString message;
        // Tested before the cancel check, so that a stop by the watch, such as for an oversized
        // stream, is reported with its reason and not taken for a cancel by the caller.
        if (watch->stopped()) {
            message = watch->reason();
        } else {
            // A caller that aborted the reply itself gets no error.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                return;
            message = reply->errorString();
            // A refusal may come as a plain JSON body. Its "msg" is preferred, then "message", and
            // Qt's own error text remains if neither is present. A stream that closes without a
            // terminal status reaches onError too, even when Qt reports no error.
            if (reply->isOpen()) {
                const QJsonObject rest = QJsonDocument::fromJson(reply->readAll()).object();
                const QString msg = rest.value(QLatin1String("msg")).toString();
                const QString text = rest.value(QLatin1String("message")).toString();
                if (!msg.isEmpty())
                    message = msg;
                else if (!text.isEmpty())
                    message = text;
            }
        }
        if (onError)
            onError(message);
    });
    return reply;
}

void ApiClient::claimQrLoginToken(const QString& sessionId, const QString& deliveryKey,
                                  std::function<void(const QrLoginStatus&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    const QJsonObject body{{QStringLiteral("sessionId"), sessionId}, {QStringLiteral("deliveryKey"), deliveryKey}};
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/qrlogin/claim"))), body, JsonForm::Compact);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        QrLoginStatus status;
        // The callback has no success flag, so "expired" stands for failure. It remains when the
        // transport failed or the answer names no status; otherwise the service's status replaces
        // it.
        status.status = QStringLiteral("expired");
        if (!r.transportFailed()) {
            const QJsonObject data = r.root().value(QLatin1String("data")).toObject();
            const QString claimed = data.value(QLatin1String("status")).toString();
            if (!claimed.isEmpty())
                status.status = claimed;
            status.token = data.value(QLatin1String("token")).toString();
            status.user = ApiReply::toMap(data.value(QLatin1String("user")));
        }
        callback(status);
    });
}
