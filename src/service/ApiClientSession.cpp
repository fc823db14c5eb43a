// Session and sign-on endpoints of ApiClient.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"

#include "app/UserManager.h"
#include "i18n/I18n.h"

#include <QJsonArray>
#include <QNetworkReply>

namespace {

// Covers the session endpoints: single sign-on, logout, the slider captcha, the web page addresses
// and the user and VIP state. Most answers keep their payload under "data", which dataOf and
// dataText unwrap. The methods differ in which ApiReply outcome they ask for, and that choice
// decides the verdict and message the caller sees. fetchUserInfo and syncSessionVipStatus also act
// on UserManager, and both remember the token they were sent with, so that a late answer does not
// touch a newer session.
QJsonObject dataOf(const QJsonObject& root)
{
    return root.value(QLatin1String("data")).toObject();
}

// A missing "data", a missing key and a value that is not text all give an empty string, so
// callers can test with isEmpty().
QString dataText(const QJsonObject& root, QLatin1String key)
{
    return dataOf(root).value(key).toString();
}

} // namespace

void ApiClient::startSso(const QString& client, const QString& returnTo,
                         std::function<void(bool, const QString&, const QString&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    const QJsonObject body{{QStringLiteral("client"), client}, {QStringLiteral("returnTo"), returnTo}};
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/sso/start"))), body);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        // The extra condition asks for a non-empty data.url, since an answer without it is of no
        // use here. The url is passed on whatever the verdict, so callers should check the flag
        // first.
        const ApiReply::Outcome o = r.transportTextOutcome(
            [](const QJsonObject& root) { return !dataText(root, QLatin1String("url")).isEmpty(); });
        callback(o.ok, o.message, dataText(o.root, QLatin1String("url")));
    });
}

// Exchanges the handoff value for the token, the user and the id token. Nothing is stored here:
// starting the session with them is left to the callback. After a failure these values are empty.
void ApiClient::claimSso(const QString& handoff,
                         std::function<void(bool, const QString&, const QString&, const QVariantMap&, const QString&)>
                             callback)
{
    callback = callbackOrNoOp(std::move(callback));
    const QJsonObject body{{QStringLiteral("handoff"), handoff}};
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/sso/claim"))), body);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.transportTextOutcome();
        if (!o.ok) {
            callback(false, o.message, QString(), QVariantMap(), QString());
            return;
        }
        const QJsonObject data = dataOf(o.root);
        callback(true, o.message, data.value(QLatin1String("token")).toString(),
                 ApiReply::toMap(data.value(QLatin1String("user"))), data.value(QLatin1String("idToken")).toString());
    });
}

// The token is a parameter and is not taken from sessionToken(), so the request can be sent for a
// session that has already been cleared locally.
void ApiClient::logout(const QString& token, std::function<void(bool)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkRequest request = makeRequest(serviceUrl(QStringLiteral("/api/user/logout")), Auth::Bearer, token);
    // Posts an empty body directly through the network manager, without the JSON helpers.
    QNetworkReply* reply = manager().post(request, QByteArray());
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) { callback(r.plainOutcome().ok); });
}

void ApiClient::fetchSliderCaptchaChallenge(std::function<void(bool, const QString&, const QVariantMap&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(QStringLiteral("/api/captcha/slider"))));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.bodyFirstOutcome();
        // "data" is handed over even when the outcome is not ok, so the map alone does not show
        // success.
        callback(o.ok, o.message, ApiReply::toMap(o.root.value(QLatin1String("data"))));
    });
}

void ApiClient::verifySliderCaptcha(const QString& captchaToken, int offsetX, const QVariantList& dragTrace,
                                    std::function<void(bool, const QString&, const QString&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QJsonArray trace;
    // Copies the samples in their order and keeps just "t" and "x". The time is read as a 64-bit
    // value. A sample without one of the keys, or an entry that is not a map, is still sent, with
    // 0 in place of what is missing.
    for (const QVariant& entry : dragTrace) {
        const QVariantMap sample = entry.toMap();
        trace.append(QJsonObject{{QStringLiteral("t"), sample.value(QStringLiteral("t")).toLongLong()},
                                 {QStringLiteral("x"), sample.value(QStringLiteral("x")).toInt()}});
    }
    const QJsonObject body{{QStringLiteral("captchaToken"), captchaToken},
                           {QStringLiteral("captchaOffsetX"), offsetX},
                           {QStringLiteral("dragTrace"), trace}};
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/captcha/slider/verify"))), body);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.bodyFirstOutcome();
        // The pass token is handed over only with an ok verdict; a refusal gives an empty string.
        callback(o.ok, o.message, o.ok ? dataText(o.root, QLatin1String("captchaPassToken")) : QString());
    });
}

void ApiClient::fetchPasswordResetUrl(std::function<void(bool, const QString&, const QString&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendRaw(makeRequest(serviceUrl(QStringLiteral("/api/user/sso/password-reset-url"))), QByteArrayLiteral("{}"));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        // As in startSso, an answer without data.url is not accepted; the difference is the
        // outcome used, which decides where the message comes from.
        const ApiReply::Outcome o = r.bodyFirstOutcome(
            [](const QJsonObject& root) { return !dataText(root, QLatin1String("url")).isEmpty(); });
        callback(o.ok, o.message, dataText(o.root, QLatin1String("url")));
    });
}

void ApiClient::fetchPortalUrl(const QString& target, std::function<void(bool, const QString&, const QString&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("target"), target);
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/sso/portal-url"), query)));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.bodyMessageOutcome(
            [](const QJsonObject& root) { return !dataText(root, QLatin1String("url")).isEmpty(); });
        callback(o.ok, o.message, dataText(o.root, QLatin1String("url")));
    });
}

void ApiClient::fetchUserInfo(std::function<void(bool, const QString&, const QVariantMap&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    // Read once, so that the token sent and the token compared in the handler are the same value,
    // even if the session changes while the request is under way.
    const QString token = sessionToken();
    const QNetworkRequest request = token.isEmpty()
        ? makeRequest(serviceUrl(QStringLiteral("/api/user/info")))
        : makeRequest(serviceUrl(QStringLiteral("/api/user/info")), Auth::Bearer, token);
    QNetworkReply* reply = sendGet(request);
    onFinished(reply, [token, callback = std::move(callback)](ApiReply& r) {
        // Checked ahead of the general outcome, so that these two statuses always give the
        // "session expired" text. The caller is told so even when the session was replaced in the
        // meantime; just the logout is skipped then.
        if (r.httpStatus() == 401 || r.httpStatus() == 403) {
            // A refusal of a session that has since been replaced ends nothing.
            if (UserManager::instance()->token() == token)
                UserManager::instance()->logout();
            callback(false, I18n::text("sessionExpired"), QVariantMap());
            return;
        }
        const ApiReply::Outcome o = r.transportTextOutcome();
        callback(o.ok, o.message, ApiReply::toMap(dataOf(o.root).value(QLatin1String("user"))));
    });
}

void ApiClient::syncSessionVipStatus(std::function<void(bool, bool)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    // Without a session nothing is sent, and the callback runs before this method returns. Callers
    // must be ready for that, as the other answers arrive later.
    if (sessionToken().isEmpty()) {
        callback(false, false);
        return;
    }
    const QString token = sessionToken();
    // Uses the user's playlist endpoint because its answer carries "isVip" and "vipExpiresAt" at
    // the root, not under "data".
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/playlists")), Auth::BareToken));
    onFinished(reply, [token, callback = std::move(callback)](ApiReply& r) {
        UserManager* session = UserManager::instance();
        // With no answer to go by, the caller gets the VIP state already known to UserManager, and
        // that state is left as it is.
        if (r.transportFailed()) {
            callback(false, session->isVip());
            return;
        }
        const bool success = r.success();
        const QJsonObject& root = r.root();
        const bool isVip = root.value(QLatin1String("isVip")).toBool(false);
        // The answer of a session that has since been replaced is not applied.
        if (success && session->token() == token)
            session->updateVipStatus(isVip, root.value(QLatin1String("vipExpiresAt")).toString());
        // Reports what the answer said, even when it was not applied: if the session changed in
        // between, the caller can get a value that differs from UserManager's.
        callback(success, isVip);
    });
}
