#include "service/VeskNetworkAccessManager.h"

#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "service/CrossOriginRedirectReply.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return url.port(fallback);
}

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The redirect policy Qt would apply to `request` sent through `manager`.
QNetworkRequest::RedirectPolicy redirectPolicyOf(const QNetworkRequest& request,
                                                 const QNetworkAccessManager* manager)
{
    const QVariant v = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    if (v.isValid())
        return static_cast<QNetworkRequest::RedirectPolicy>(v.toInt());
    return manager->redirectPolicy();
}

} // namespace

VeskNetworkAccessManager::VeskNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

QString VeskNetworkAccessManager::userAgent()
{
    return QStringLiteral("VezoRivev-PC/%1").arg(QStringLiteral(VZ_APP_VERSION));
}

bool VeskNetworkAccessManager::sameOrigin(const QUrl& a, const QUrl& b)
{
    const QString hostA = a.host(QUrl::FullyDecoded);
    if (hostA.isEmpty() || !isHttpScheme(a))
        return false;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && hostA.compare(b.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0
        && effectivePort(a) == effectivePort(b);
}

bool VeskNetworkAccessManager::isServiceOrigin(const QUrl& url)
{
    // Theme::apiBase() rather than kApiBase: the streaming device's manager
    // runs this on its own thread.
    const QUrl base(Theme::apiBase(), QUrl::TolerantMode);
    if (!base.isValid())
        return false;
    return sameOrigin(base, url);
}

QNetworkReply* VeskNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                       QIODevice* outgoingData)
{
    QNetworkRequest copy(request);
    const QUrl url = request.url();
    if (isHttpScheme(url))
        copy.setHeader(QNetworkRequest::UserAgentHeader, userAgent());

    if (!copy.hasRawHeader(kAuthorization) && isServiceOrigin(url)) {
        const QString token = UserManager::instance()->token();
        if (!token.isEmpty())
            copy.setRawHeader(kAuthorization, QByteArrayLiteral("Bearer ") + token.toUtf8());
    }

    // Qt copies every raw header into a redirected request, so a request that
    // carries credentials goes out with redirects under the control of a
    // reply of our own: it follows them home as Qt would, and to another
    // origin only with a new request without the credentials.
    const QNetworkRequest::RedirectPolicy policy = redirectPolicyOf(copy, this);
    if (!copy.hasRawHeader(kAuthorization) || policy == QNetworkRequest::ManualRedirectPolicy)
        return QNetworkAccessManager::createRequest(op, copy, outgoingData);

    QNetworkRequest sent(copy);
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, sent, outgoingData);
    if (!reply)
        return reply;
    return new CrossOriginRedirectReply(this, op, copy, reply, policy);
}
