/*
 * Turns a file-API address into an audio address by asking the service and reading "data.url" from
 * its JSON answer. resolve() tries three paths in order: an address of another kind goes straight
 * back to the callback, an unexpired cache entry answers next, and otherwise a GET goes out and
 * its finished handler answers later. Only a successful answer enters the cache, so a failed
 * address is asked for again on the next call. The status handed to the callback is 0 for a
 * pass-through, 200 for a cache hit and the reply's own otherwise.
 */
#include "service/MusicUrlResolver.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "i18n/I18n.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
MusicUrlResolver* g_instance = nullptr;
}

MusicUrlResolver* MusicUrlResolver::instance()
{
    if (!g_instance) {
        g_instance = new MusicUrlResolver;
        // Gone with the application object, while the network stack still stands.
        qAddPostRoutine([] {
            delete g_instance;
            // Nulled so that a later instance() call would not return the deleted object.
            g_instance = nullptr;
        });
    }
    return g_instance;
}

MusicUrlResolver::MusicUrlResolver(QObject* parent)
    : QObject(parent)
{
}

bool MusicUrlResolver::isMusicFileApiUrl(const QUrl& url)
{
    // The path is compared after percent-decoding and without the query; the marker may stand
    // anywhere in it, so a prefix before "/api" still matches.
    return url.path(QUrl::FullyDecoded).contains(QLatin1String("/api/music/file/"));
}

qint64 MusicUrlResolver::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QUrl MusicUrlResolver::playableUrl(const QString& link)
{
    // The service may answer with a full address or one relative to the API base. Both "/a/b.mp3"
    // and "a/b.mp3" become base + "/a/b.mp3".
    if (link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QUrl(link, QUrl::TolerantMode);
    const QString base = QString::fromUtf8(Theme::kApiBase);
    const QString joined = link.startsWith(QLatin1Char('/')) ? base + link : base + QLatin1Char('/') + link;
    return QUrl(joined, QUrl::TolerantMode);
}

void MusicUrlResolver::resolve(const QUrl& url, QObject* context, Callback callback)
{
    if (!isMusicFileApiUrl(url)) {
        callback(true, url, 0, QString());
        return;
    }
    const QString key = url.toString();
    const auto hit = m_cache.constFind(key);
    // The comparison is strict: an entry stored at 1,000,000 ms expires at 1,600,000, so it still
    // answers at 1,599,999 and is asked for anew at 1,600,000.
    if (hit != m_cache.constEnd() && nowMs() < hit->expiresAtMs) {
        callback(true, hit->url, 200, QString());
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Together with the no-store header this keeps HTTP caches out, leaving m_cache as the one
    // place that decides how long an answer lives.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-store");
    if (m_transferTimeoutMs > 0)
        request.setTransferTimeout(m_transferTimeoutMs);

    QNetworkReply* reply = m_manager.get(request);
    // The receiver bounds the connection's life: once it is destroyed, Qt drops the connection and
    // the callback with everything it captured.
    QObject* receiver = context ? context : this;
    connect(reply, &QNetworkReply::finished, receiver,
            [this, reply, key, url, callback = std::move(callback)] {
                reply->deleteLater();
                // A reply that was aborted, by the transfer timeout for instance, may already be
                // closed, and reading a closed device only yields a warning.
                const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QJsonDocument doc = QJsonDocument::fromJson(body);
                // A body that is not a JSON object becomes an empty one, so the lookups below find
                // nothing and end in the failure branch.
                const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
                const QJsonValue messageValue = root.value(QLatin1String("message"));
                const QString message = messageValue.isString() ? messageValue.toString() : QString();

                if (reply->error() != QNetworkReply::NoError || status > 399) {
                    qWarning() << "[music-url] 解析音质地址失败:" << AppLog::safeUrl(url) << status
                               << reply->errorString();
                    // The service's own message is preferred over Qt's error text.
                    callback(false, url, status, message.isEmpty() ? reply->errorString() : message);
                    return;
                }
                const QJsonValue success = root.value(QLatin1String("success"));
                const QString link =
                    root.value(QLatin1String("data")).toObject().value(QLatin1String("url")).toString();
                // "success" must be the JSON boolean true; 1 or "true" counts as failure even with
                // status 200.
                if (!(success.isBool() && success.toBool()) || link.isEmpty()) {
                    qWarning() << "[music-url] 解析音质地址失败:" << AppLog::safeUrl(url);
                    const QString shown =
                        message.isEmpty() ? I18n::text("playUrlResolveFailed") : message;
                    callback(false, url, status, shown);
                    return;
                }
                const QUrl playable = playableUrl(link);
                // Stored under the requested address, not the resolved one, because resolve()
                // looks it up by what the caller passes.
                m_cache.insert(key, CacheEntry{playable, nowMs() + kCacheLifetimeMs});
                callback(true, playable, status, QString());
            });
}
