#pragma once

#include "service/VeskNetworkAccessManager.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>

// Turns a track's file-API address ("/api/music/file/<id>...") into the address
// its audio is fetched from, and keeps each answer for ten minutes. Any other
// address passes through unchanged. A cache hit answers inside resolve().
class MusicUrlResolver : public QObject
{
    Q_OBJECT
public:
    struct CacheEntry
    {
        QUrl url;
        qint64 expiresAtMs = 0;
    };
    using Callback = std::function<void(bool ok, const QUrl& url, int httpStatus, const QString& error)>;
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    static constexpr qint64 kCacheLifetimeMs = 600000;
    static constexpr int kDefaultTransferTimeoutMs = 20000;

    static MusicUrlResolver* instance();

    // The process uses instance(); tests build their own.
    explicit MusicUrlResolver(QObject* parent = nullptr);

    static bool isMusicFileApiUrl(const QUrl& url);

    // `callback` runs exactly once, unless `context` (or, when null, the
    // resolver) is destroyed before the reply finishes: then never.
    void resolve(const QUrl& url, QObject* context, Callback callback);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTransferTimeoutMs(int ms) { m_transferTimeoutMs = ms; }

private:
    qint64 nowMs() const;
    static QUrl playableUrl(const QString& link);

    VeskNetworkAccessManager m_manager;
    QHash<QString, CacheEntry> m_cache;
    Clock m_clock;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
};
