#pragma once

#include "service/VeskNetworkAccessManager.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

class QIODevice;
class QNetworkReply;

// The one loader of cover images. Cover addresses become absolute addresses
// (resolveCoverUrl) and short file-name-safe keys (musicIdFromCoverUrl);
// covers live as JPEG files in a private folder of the cache, the most recent
// ones also decoded in memory, and missing ones are fetched with one request
// per key. Every cover obtained is announced through coverLoaded; failures
// announce nothing. GUI thread only.
class CoverCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxSide = 960;
    static constexpr int kJpegQuality = 85;
    static constexpr int kDefaultTransferTimeoutMs = 10000;
    static constexpr qint64 kMaxCoverBytes = 32 * 1024 * 1024;
    static constexpr int kMemoryBudgetKiB = 64 * 1024; // decoded covers kept in memory

    static CoverCache* instance();

    // The process uses instance(); tests may build their own.
    explicit CoverCache(QObject* parent = nullptr);
    ~CoverCache() override;

    // An absolute cover address: http(s) as given, "//host/..." as https,
    // resources as given, anything else relative to the service. Local files
    // only inside the program's own cache folder; empty for an empty text or
    // for a "file:" address elsewhere.
    static QString resolveCoverUrl(const QString& url);
    // The cache key of a cover address: the music id for the service's
    // "/api/music/cover/<id>" addresses, else mostly "url-" and a SHA-1 digest.
    static QString musicIdFromCoverUrl(const QString& url);
    // Any text as a key: name-safe texts stay, others become "url-<sha1>".
    static QString cacheKey(const QString& text);
    static QString resourcePathFromUrl(const QString& url);
    // Decodes from the content, orientation applied, at most kMaxSide a side
    // (decoded at that size where the decoder can), through CappedPicture:
    // null for more than kMaxCoverBytes, or a picture it refuses.
    static QPixmap decodeImage(QIODevice* device);
    // What `device` holds from its position on, in a buffer sized to what
    // arrived (a picture's bytes are held no larger than they are); empty
    // when there is nothing or more than `cap` bytes.
    static QByteArray readCapped(QIODevice* device, qint64 cap);

    QString cacheDir() const;
    bool ensureCacheDir() const;

    QPixmap get(const QString& key) const;
    void set(const QString& key, const QPixmap& pixmap);
    void fetchCover(const QString& key, const QString& url);
    void clear();

    void setTransferTimeoutMs(int ms) { m_transferTimeoutMs = ms; }

Q_SIGNALS:
    void coverLoaded(const QString& musicId, const QPixmap& pixmap);

private:
    void onReplyFinished(QNetworkReply* reply, const QString& key, const QString& url);
    void remember(const QString& key, const QPixmap& pixmap) const;
    QString filePath(const QString& key) const;

    mutable QString m_cacheDir;
    mutable bool m_cacheDirKnown = false;
    VeskNetworkAccessManager m_manager;
    QHash<QString, QNetworkReply*> m_inFlight;
    mutable QCache<QString, QPixmap> m_memory;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
};
