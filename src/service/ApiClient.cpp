/*
 * Builds, authorises and sends the service's HTTP requests and hands each finished reply to a
 * handler. An endpoint forms its address with serviceUrl, passes it through makeRequest for the
 * authorisation header, sends it with one of the send helpers and registers its handler with
 * onFinished, which wraps the reply in an ApiReply. The sends share one network manager, which
 * owns the replies. An endpoint with preconditions calls precheck first, so that a refusal costs
 * no request.
 */
#include "service/ApiClient.h"

#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"

#include <QJsonDocument>
#include <QNetworkReply>

ApiClient::ApiClient(QObject* parent)
    : QObject(parent)
{
}

ApiClient::~ApiClient()
{
    // The replies die with the manager member, after this body but while this
    // object's connections still exist: cut them first so that no handler can
    // run on a half-destroyed client.
    const auto replies = m_manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies)
        disconnect(reply, nullptr, this, nullptr);
}

QString ApiClient::apiBase()
{
    return QString::fromUtf8(Theme::kApiBase);
}

QUrl ApiClient::serviceUrl(const QString& path, const QUrlQuery& query)
{
    // The two strings are joined as they are, so `path` must bring its own leading slash.
    QUrl url(apiBase() + path, QUrl::TolerantMode);
    // Setting an empty query would wipe one already written into `path`, so it is skipped.
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QString ApiClient::sessionToken()
{
    return UserManager::instance()->token();
}

QNetworkRequest ApiClient::makeRequest(const QUrl& url, Auth auth, const QString& bearerToken) const
{
    QNetworkRequest request(url);
    const QByteArray header = QByteArrayLiteral("Authorization");
    switch (auth) {
    case Auth::Manager:
        break;
    case Auth::BareToken: {
        // A null value would remove the header; an empty token is still sent.
        QByteArray value = sessionToken().toUtf8();
        if (value.isNull())
            value = QByteArrayLiteral("");
        request.setRawHeader(header, value);
        break;
    }
    case Auth::BareTokenWhenSignedIn: {
        const QString token = sessionToken();
        if (!token.isEmpty())
            request.setRawHeader(header, token.toUtf8());
        break;
    }
    case Auth::Bearer:
        request.setRawHeader(header, QByteArrayLiteral("Bearer ") + bearerToken.toUtf8());
        break;
    }
    return request;
}

QNetworkReply* ApiClient::sendGet(const QNetworkRequest& request)
{
    return m_manager.get(request);
}

QNetworkReply* ApiClient::sendJson(QNetworkRequest request, const QJsonObject& body, JsonForm form)
{
    const auto format = form == JsonForm::Compact ? QJsonDocument::Compact : QJsonDocument::Indented;
    return sendRaw(std::move(request), QJsonDocument(body).toJson(format));
}

QNetworkReply* ApiClient::sendRaw(QNetworkRequest request, const QByteArray& body, const QByteArray& contentType)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(contentType));
    return m_manager.post(request, body);
}

QNetworkReply* ApiClient::sendDelete(const QNetworkRequest& request)
{
    return m_manager.deleteResource(request);
}

void ApiClient::onFinished(QNetworkReply* reply, std::function<void(ApiReply&)> handler)
{
    connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
        // The deletion waits for the event loop, so the reply stays readable throughout the
        // handler, but no pointer to it may be kept for later.
        reply->deleteLater();
        ApiReply read(reply);
        handler(read);
    });
}

// The first check that fails decides the answer, so the order given matters: {TracksToAdd,
// SignedIn} with 0 tracks answers done even when signed out. All the checks read the same `value`,
// so a track id and a count cannot be checked in one call.
std::optional<ApiClient::Refusal> ApiClient::precheck(std::initializer_list<Check> checks, qint64 value)
{
    for (Check check : checks) {
        switch (check) {
        case Check::TrackId:
            if (value < 1)
                return Refusal{false, I18n::text("invalidTrackId")};
            break;
        case Check::SignedIn:
            if (sessionToken().isEmpty())
                return Refusal{false, I18n::text("loginRequired")};
            break;
        case Check::TracksToAdd:
            if (value == 0)
                return Refusal{true, I18n::text("noSongsToAdd")};
            break;
        case Check::ItemsToSearch:
            if (value == 0)
                return Refusal{true, I18n::text("noSongsToSearch")};
            break;
        }
    }
    return std::nullopt;
}
