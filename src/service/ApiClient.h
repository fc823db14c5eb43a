#pragma once

#include "service/ApiReply.h"
#include "service/VeskNetworkAccessManager.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QUrlQuery>

#include <functional>
#include <initializer_list>
#include <optional>

class QNetworkReply;

// The client of the music service's HTTP API. Each endpoint is one small
// method: it builds its request with the helpers below (address from the base
// address current at the call, one of the three authorisation forms, a JSON
// body), sends it through the client's own manager, and answers exactly once
// through its callback from one of ApiReply's outcome rules. Calls refused by
// a pre-check answer inside the call. Destroying the client drops every
// request in flight without a callback.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

protected:
    // How a request is authorised.
    enum class Auth {
        Manager,               // nothing set here; the manager adds "Bearer <token>" for the service
        BareToken,             // "Authorization: <token>", also when the token is empty
        BareTokenWhenSignedIn, // "Authorization: <token>" only when there is a token
        Bearer,                // "Authorization: Bearer <given token>"
    };
    enum class JsonForm { Indented, Compact };

    // The service base address, read now (never ends in "/").
    static QString apiBase();
    // Base address followed by `path` ("/api/..." or "/loser/..."), parsed
    // tolerantly, with `query` when it has items.
    static QUrl serviceUrl(const QString& path, const QUrlQuery& query = {});
    static QString sessionToken();

    QNetworkRequest makeRequest(const QUrl& url, Auth auth = Auth::Manager, const QString& bearerToken = {}) const;

    QNetworkReply* sendGet(const QNetworkRequest& request);
    QNetworkReply* sendJson(QNetworkRequest request, const QJsonObject& body, JsonForm form = JsonForm::Indented);
    QNetworkReply* sendRaw(QNetworkRequest request, const QByteArray& body,
                           const QByteArray& contentType = QByteArrayLiteral("application/json"));
    QNetworkReply* sendDelete(const QNetworkRequest& request);

    // Runs `handler` once when `reply` finishes, on this client's thread and
    // never after the client is gone; the reply is scheduled for deletion first.
    void onFinished(QNetworkReply* reply, std::function<void(ApiReply&)> handler);

    // Pre-checks shared by several endpoints, tried in the order given.
    enum class Check {
        TrackId,       // `value` is a track id: below 1 is refused
        SignedIn,      // the session token must not be empty
        TracksToAdd,   // `value` is a count: 0 answers done without a request
        ItemsToSearch, // `value` is a count: 0 answers done without a request
    };
    struct Refusal
    {
        bool ok = false;
        QString message;
    };
    static std::optional<Refusal> precheck(std::initializer_list<Check> checks, qint64 value = 0);

    VeskNetworkAccessManager& manager() { return m_manager; }

private:
    VeskNetworkAccessManager m_manager;
};
