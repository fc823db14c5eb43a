#include "service/VeskNetworkAccessManager.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/UserManager.h"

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
    // carries credentials is only allowed to follow redirects within its own
    // origin; anything else is refused before a byte goes out.
    const QNetworkRequest::RedirectPolicy policy = redirectPolicyOf(copy, this);
    const bool guardRedirects = copy.hasRawHeader(kAuthorization) && policy != QNetworkRequest::ManualRedirectPolicy;
    const bool callerVerifies = policy == QNetworkRequest::UserVerifiedRedirectPolicy;
    if (guardRedirects)
        copy.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, copy, outgoingData);
    if (guardRedirects && reply) {
        connect(reply, &QNetworkReply::redirected, reply, [reply, callerVerifies, origin = url](const QUrl& target) {
            const QUrl next = origin.resolved(target);
            if (sameOrigin(origin, next)) {
                if (!callerVerifies)
                    Q_EMIT reply->redirectAllowed();
                return;
            }
            qWarning() << "[Network] 拒绝携带凭据跳转到其他来源:" << AppLog::safeUrl(next);
            reply->abort();
        });
    }
    return reply;
}
