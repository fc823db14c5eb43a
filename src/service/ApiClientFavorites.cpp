// Favourite-track endpoints of ApiClient.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"

#include <QJsonObject>
#include <QNetworkReply>

namespace {

// Lists, adds and removes the user's favourite tracks. Both changes go through precheck first: a
// refusal is answered on the spot and nothing is sent, otherwise the reply ends in
// answerWithBodyMessage, which passes on the flag and message. That helper calls the callback
// untested, so callers must run callbackOrNoOp before it.
void answerWithBodyMessage(ApiReply& r, const std::function<void(bool, QString)>& callback)
{
    const ApiReply::Outcome o = r.bodyMessageOutcome();
    callback(o.ok, o.message);
}

} // namespace

// There is no sign-in test here, so the request goes out for a signed-out user too.
void ApiClient::fetchFavorites(std::function<void(bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/favorites")), Auth::BareTokenWhenSignedIn));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, o.ok ? ApiReply::toMapList(o.root.value(QLatin1String("favorites"))) : QList<QVariantMap>());
    });
}

void ApiClient::addFavorite(int musicId, std::function<void(bool, QString)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    // A filled result means refusal, and the callback then runs before this method returns.
    if (const auto refusal = precheck({Check::TrackId, Check::SignedIn}, musicId)) {
        callback(refusal->ok, refusal->message);
        return;
    }
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/favorites")), Auth::BareToken),
                                    QJsonObject{{QStringLiteral("musicId"), musicId}});
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerWithBodyMessage(r, callback); });
}

void ApiClient::removeFavorite(int musicId, std::function<void(bool, QString)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    if (const auto refusal = precheck({Check::TrackId, Check::SignedIn}, musicId)) {
        callback(refusal->ok, refusal->message);
        return;
    }
    // The track's id is part of the path, as in "/api/user/favorites/42", while addFavorite puts
    // it in the JSON body.
    QNetworkReply* reply = sendDelete(
        makeRequest(serviceUrl(QStringLiteral("/api/user/favorites/%1").arg(musicId)), Auth::BareToken));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { answerWithBodyMessage(r, callback); });
}
