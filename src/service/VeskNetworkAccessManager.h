#pragma once

#include <QNetworkAccessManager>

class QUrl;

// The one network access manager class of the program. It stamps every HTTP(S)
// request with the program's user agent and, on requests to the service's own
// origin (scheme, host and port of the base address) that carry no
// "Authorization" header yet, adds the session's bearer token. A request that
// carries an "Authorization" header follows a redirect to another origin only
// without it (CrossOriginRedirectReply).
class VeskNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit VeskNetworkAccessManager(QObject* parent = nullptr);

    static QString userAgent();

    // True when `url` has the scheme, host (any letter case) and effective port
    // of the current service base address. Any thread.
    static bool isServiceOrigin(const QUrl& url);
    static bool sameOrigin(const QUrl& a, const QUrl& b);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};
