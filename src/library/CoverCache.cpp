/*
 * Keeps cover pictures in a memory cache and as JPEG files, and fetches the ones it lacks.
 * fetchCover() resolves the address, settles a key and then reads a resource or local file,
 * answers from the cache or starts a download that ends in onReplyFinished(). Successful loads are
 * announced by coverLoaded, failures only logged or dropped. The key links everything: memory
 * entry, file name, running request and signal all use the form made by cacheKey().
 */
#include "library/CoverCache.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/SafeFile.h"
#include "library/MusicDownloader.h"
#include "service/CappedPicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace {

CoverCache* g_instance = nullptr;

const QRegularExpression& nameSafePattern()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return re;
}

// The text ends at whichever mark comes first: "a#b?c" is cut to "a#b" and then to "a".
QString cutQueryAndFragment(QString text)
{
    const qsizetype q = text.indexOf(QLatin1Char('?'));
    if (q >= 0)
        text.truncate(q);
    const qsizetype h = text.indexOf(QLatin1Char('#'));
    if (h >= 0)
        text.truncate(h);
    return text;
}

bool startsWithCi(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// True when `path` names an existing file inside the program's own cache
// folder (the embedded covers of local tracks live there). Cover addresses
// come from the service and from files' tags: they never reach other files.
bool isOwnCacheFile(const QString& path)
{
    const QString root = QFileInfo(MusicDownloader::cacheDirectory()).canonicalFilePath();
    const QFileInfo file(path);
    // The canonical form resolves links and "..", so a link in the cache folder that points
    // elsewhere is refused. It is empty for a missing file.
    const QString canonical = file.canonicalFilePath();
    return !root.isEmpty() && file.isFile() && !canonical.isEmpty()
        && canonical.startsWith(root + QLatin1Char('/'));
}

QString serviceRelative(const QString& text)
{
    QString base = QString::fromUtf8(Theme::kApiBase);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return text.startsWith(QLatin1Char('/')) ? base + text : base + QLatin1Char('/') + text;
}

int memoryCostKiB(const QPixmap& pixmap)
{
    // A 600 x 600 pixmap of 32 bits costs 1406 KiB. The product is taken in 64 bits so large sides
    // do not overflow, and the minimum of 1 keeps tiny pictures from counting as free.
    return qMax(1, int(qint64(pixmap.width()) * pixmap.height() * qMax(pixmap.depth(), 8) / 8 / 1024));
}

} // namespace

CoverCache* CoverCache::instance()
{
    if (!g_instance) {
        g_instance = new CoverCache;
        // Gone with the application object, while the network stack still stands.
        qAddPostRoutine([] {
            // Resetting the pointer keeps a later instance() call from returning the deleted
            // object.
            delete g_instance;
            g_instance = nullptr;
        });
    }
    return g_instance;
}

CoverCache::CoverCache(QObject* parent)
    : QObject(parent)
    , m_memory(kMemoryBudgetKiB)
{
    m_manager.setTransferTimeout(kDefaultTransferTimeoutMs);
}

CoverCache::~CoverCache()
{
    // The table is emptied first and each reply disconnected before abort(), which emits
    // finished() at once and would otherwise run onReplyFinished() during destruction. The replies
    // are deleted directly, since no event loop may be left to serve deleteLater().
    const auto replies = std::exchange(m_inFlight, {});
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

QString CoverCache::resolveCoverUrl(const QString& url)
{
    const QString text = url.trimmed();
    if (text.isEmpty())
        return QString();
    if (startsWithCi(text, "http://") || startsWithCi(text, "https://") || startsWithCi(text, "qrc:")
        || text.startsWith(QLatin1Char(':')))
        return text;
    if (startsWithCi(text, "file:")) {
        const QUrl fileUrl(text, QUrl::TolerantMode);
        return fileUrl.isLocalFile() && isOwnCacheFile(fileUrl.toLocalFile()) ? text : QString();
    }
    // Must come before the absolute path test, because "//host/a.jpg" also starts with a slash.
    if (text.startsWith(QLatin1String("//")))
        return QStringLiteral("https:") + text;
    // A path such as "/api/music/cover/7" is absolute on Unix too; unless it is one of the cache's
    // own files it falls through and is taken as relative to the service.
    if (!QDir::isRelativePath(text) && isOwnCacheFile(text))
        return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath()).toString();
    return serviceRelative(text);
}

QString CoverCache::cacheKey(const QString& text)
{
    const QString cut = cutQueryAndFragment(text.trimmed());
    if (cut.isEmpty())
        return QString();
    // A result of this function passes through it unchanged, hashed ones included, since "url-"
    // and hex digits match the pattern. get() and set() rely on that when fetchCover() hands them
    // a finished key.
    if (nameSafePattern().match(cut).hasMatch())
        return cut;
    return QStringLiteral("url-")
        + QString::fromLatin1(QCryptographicHash::hash(cut.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString CoverCache::resourcePathFromUrl(const QString& url)
{
    if (startsWithCi(url, "qrc:")) {
        // Gives the form QFile opens: "qrc:/a.png" and "qrc:a.png" both become ":/a.png".
        const QString path = QUrl(url).path(QUrl::FullyDecoded);
        return path.startsWith(QLatin1Char('/')) ? QLatin1Char(':') + path : QStringLiteral(":/") + path;
    }
    if (url.startsWith(QLatin1Char(':')))
        return url;
    return QString();
}

QString CoverCache::musicIdFromCoverUrl(const QString& url)
{
    // An address that resolveCoverUrl() refuses, such as a file outside the cache folder, still
    // gets a key from its raw text; nothing is opened here.
    QString s = resolveCoverUrl(url);
    if (s.isEmpty())
        s = url.trimmed();
    if (s.isEmpty())
        return QString();

    const QString resource = resourcePathFromUrl(s);
    if (!resource.isEmpty())
        return cacheKey(resource);

    const QUrl parsed(s, QUrl::TolerantMode);
    if (parsed.isLocalFile())
        return cacheKey(QFileInfo(parsed.toLocalFile()).absoluteFilePath());

    // From "/api/music/cover/12/?v=3" on the service the path drops the query, the loop below the
    // last slash, and the key becomes "12".
    QString p = parsed.isValid() ? parsed.path(QUrl::FullyDecoded) : QString();
    if (p.isEmpty())
        p = s;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // A path made of slashes only is empty by now and gives an empty key.
    if (!p.contains(QLatin1Char('/')))
        return cacheKey(p);

    // Only the service's own cover addresses are keyed by their last segment
    // (the music id); any other address by the whole address, so a foreign
    // address ending in digits never shares a track's cover file.
    const QString seg = cutQueryAndFragment(p.mid(p.lastIndexOf(QLatin1Char('/')) + 1));
    if (!seg.isEmpty() && p.contains(QLatin1String("/api/music/cover/")))
        return cacheKey(seg);
    return cacheKey(s);
}

QPixmap CoverCache::decodeImage(QIODevice* device)
{
    // Covers come from the service, from other sites and from files' tags:
    // bounded in bytes here and in pixels by the one reader of outside pictures.
    const QByteArray bytes = readCapped(device, kMaxCoverBytes);
    // Unreadable, empty and oversized data all arrive here as no bytes, and callers see a null
    // pixmap for each.
    if (bytes.isEmpty())
        return QPixmap();
    const QImage image = CappedPicture::decode(bytes, QSize(kMaxSide, kMaxSide), Qt::KeepAspectRatio);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QByteArray CoverCache::readCapped(QIODevice* device, qint64 cap)
{
    // Reading "at most the cap" at once would hold a buffer of the cap's size
    // for every picture; the bytes are taken as they come instead.
    constexpr qint64 kChunk = 16 * 1024;
    QByteArray bytes;
    // A random-access device knows how much is left, so an oversized file is refused before any of
    // it is read. A sequential one is counted in the loop, and has to hold all its data already,
    // because the loop does not wait for more.
    if (!device->isSequential()) {
        const qint64 left = device->size() - device->pos();
        if (left > cap)
            return {};
        bytes.reserve(qMax<qint64>(0, left));
    }
    char chunk[kChunk];
    for (;;) {
        const qint64 got = device->read(chunk, kChunk);
        if (got <= 0)
            break;
        // Exactly `cap` bytes pass. With a cap of 20000, a first chunk of 16384 leaves 3616, so a
        // second chunk of 3617 gives an empty result instead of a cut picture.
        if (got > cap - bytes.size())
            return {};
        bytes.append(chunk, got);
    }
    bytes.squeeze();
    return bytes;
}

QString CoverCache::cacheDir() const
{
    // The answer is kept even when it is empty; the cache then works from memory alone for the
    // life of this object.
    if (!m_cacheDirKnown) {
        const QString root = MusicDownloader::cacheDirectory();
        m_cacheDir = root.isEmpty() ? QString() : root + QStringLiteral("/covers");
        m_cacheDirKnown = true;
    }
    return m_cacheDir;
}

bool CoverCache::ensureCacheDir() const
{
    const QString dir = cacheDir();
    return !dir.isEmpty() && SafeFile::ensurePrivateDir(dir);
}

QString CoverCache::filePath(const QString& key) const
{
    const QString dir = cacheDir();
    // `key` goes into the file name as it is, so it must come from cacheKey(). clear() finds the
    // files by this same ending.
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + key + QStringLiteral(".jpg");
}

void CoverCache::remember(const QString& key, const QPixmap& pixmap) const
{
    // The cache owns the copy and may evict it, or drop it at once if it costs more than the whole
    // budget, so callers go on using their own pixmap.
    m_memory.insert(key, new QPixmap(pixmap), memoryCostKiB(pixmap));
}

QPixmap CoverCache::get(const QString& key) const
{
    const QString k = cacheKey(key);
    if (k.isEmpty())
        return QPixmap();
    if (const QPixmap* hit = m_memory.object(k))
        return *hit;
    const QString path = filePath(k);
    if (path.isEmpty() || !QFile::exists(path))
        return QPixmap();
    QFile file(path);
    QPixmap pixmap;
    if (file.open(QIODevice::ReadOnly))
        pixmap = decodeImage(&file);
    // A file that cannot be opened or decoded is removed, so that the next fetchCover() for an
    // http address downloads the cover again. It is closed first because Windows does not remove
    // an open file.
    if (pixmap.isNull()) {
        file.close();
        QFile::remove(path);
        return QPixmap();
    }
    remember(k, pixmap);
    return pixmap;
}

void CoverCache::set(const QString& key, const QPixmap& pixmap)
{
    const QString k = cacheKey(key);
    if (k.isEmpty() || pixmap.isNull())
        return;
    // Memory comes first, so the cover can still be served when the folder or the file cannot be
    // written.
    remember(k, pixmap);
    if (!ensureCacheDir())
        return;
    // Encoded in memory before the file is touched, so a failed encoding leaves a stored cover as
    // it was. JPEG has no transparency, so a cover read back from disk has lost it.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "JPEG", kJpegQuality) || jpeg.isEmpty())
        return;
    QString error;
    if (!SafeFile::write(filePath(k), jpeg, SafeFile::kUserOnly, &error))
        qWarning() << "[CoverCache] failed to store cover:" << k << error;
}

// Resource, local and cached covers emit coverLoaded before this returns, downloads later, so
// connect to the signal first. It carries the normalised key, which can differ from the `key`
// passed in.
void CoverCache::fetchCover(const QString& key, const QString& url)
{
    const QString u = resolveCoverUrl(url);
    if (u.isEmpty())
        return;
    QString k = cacheKey(key);
    if (k.isEmpty())
        k = musicIdFromCoverUrl(u);
    if (k.isEmpty())
        return;

    const QString resource = resourcePathFromUrl(u);
    // Resources and local files are read before the cache is asked, so a changed file replaces the
    // cover stored under its key.
    if (!resource.isEmpty()) {
        QFile file(resource);
        const QPixmap pixmap = file.open(QIODevice::ReadOnly) ? decodeImage(&file) : QPixmap();
        if (pixmap.isNull()) {
            qWarning() << "[CoverCache] failed to load resource cover:" << u;
            return;
        }
        set(k, pixmap);
        Q_EMIT coverLoaded(k, pixmap);
        return;
    }
    if (startsWithCi(u, "file:")) {
        QFile file(QUrl(u).toLocalFile());
        const QPixmap pixmap = file.open(QIODevice::ReadOnly) ? decodeImage(&file) : QPixmap();
        if (pixmap.isNull()) {
            qWarning() << "[CoverCache] failed to load local cover:" << u;
            return;
        }
        set(k, pixmap);
        Q_EMIT coverLoaded(k, pixmap);
        return;
    }

    const QPixmap cached = get(k);
    if (!cached.isNull()) {
        Q_EMIT coverLoaded(k, cached);
        return;
    }
    // One download serves all calls for the same key, even when a later call gives another
    // address.
    if (m_inFlight.contains(k))
        return;
    const QUrl address(u, QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;

    QNetworkRequest request(address);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setRawHeader("Accept",
                         "image/png,image/jpeg,image/jpg,image/gif,image/bmp,image/svg+xml,image/*;q=0.8,*/*;q=0.5");
    QNetworkReply* reply = m_manager.get(request);
    m_inFlight.insert(k, reply);
    // readCapped() runs only once the transfer has ended, so the size is also watched while it
    // runs. abort() leads to finished() with an error, and onReplyFinished() cleans up as for
    // other failures.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kMaxCoverBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, k, u] { onReplyFinished(reply, k, u); });
}

void CoverCache::onReplyFinished(QNetworkReply* reply, const QString& key, const QString& url)
{
    // Only the entry of this very reply is dropped; another request under the same key keeps its
    // own.
    if (m_inFlight.value(key) == reply)
        m_inFlight.remove(key);
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "[CoverCache] cover request failed:" << AppLog::safeUrl(QUrl(url)) << reply->errorString();
        return;
    }
    // Data above the cap gives an empty body, which fails to decode below and is logged with 0
    // bytes.
    QByteArray body = readCapped(reply, kMaxCoverBytes);
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    const QPixmap pixmap = decodeImage(&buffer);
    if (pixmap.isNull()) {
        qWarning() << "[CoverCache] failed to decode cover:" << AppLog::safeUrl(QUrl(url)) << "content-type:"
                   << reply->header(QNetworkRequest::ContentTypeHeader).toString() << "bytes:" << body.size();
        return;
    }
    set(key, pixmap);
    Q_EMIT coverLoaded(key, pixmap);
}

void CoverCache::clear()
{
    // Downloads are stopped before the stores are emptied, so that none of them puts a cover back
    // afterwards. Their callers get no signal.
    const auto replies = std::exchange(m_inFlight, {});
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_memory.clear();
    if (!ensureCacheDir())
        return;
    // Only files ending in .jpg directly in the covers folder are removed; subfolders and other
    // files stay.
    QDir dir(cacheDir());
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Unsorted))
        dir.remove(name);
}
