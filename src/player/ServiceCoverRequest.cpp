/*
 * Finds a cover for one service track at a time, from the cache if it is there and by a fetch
 * otherwise. start() drops the previous request, turns the address into a cache key, and either
 * delivers at once or listens for coverLoaded before fetching. The key and track id captured by
 * the listener decide whether a later answer still counts.
 */
#include "player/ServiceCoverRequest.h"

#include "app/ApiBase.h"
#include "library/CoverCache.h"

#include <QObject>
#include <QUrl>

ServiceCoverRequest::ServiceCoverRequest(QObject* context, CurrentId currentId, Deliver deliver, CoverCache* cache)
    : m_context(context)
    , m_currentId(std::move(currentId))
    , m_deliver(std::move(deliver))
    , m_cache(cache)
{
}

ServiceCoverRequest::~ServiceCoverRequest()
{
    cancel();
}

CoverCache* ServiceCoverRequest::cache() const
{
    return m_cache ? m_cache : CoverCache::instance();
}

void ServiceCoverRequest::cancel()
{
    QObject::disconnect(m_connection);
    m_connection = {};
}

QString ServiceCoverRequest::addressFor(int musicId, const QString& coverUrl)
{
    const QString raw = coverUrl.trimmed();
    if (raw.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QString();
    // The first check saw the raw text; the resolved address is checked again below, since
    // resolving may change it. When resolving gives nothing, track 42 gets the path
    // /api/music/cover/42 on the API base.
    QString address = CoverCache::resolveCoverUrl(raw);
    if (address.isEmpty())
        address = QStringLiteral("%1/api/music/cover/%2").arg(QString::fromUtf8(Theme::kApiBase)).arg(musicId);
    if (address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || QUrl(address).isLocalFile())
        return QString();
    return address;
}

ServiceCoverRequest::Outcome ServiceCoverRequest::start(int musicId, const QString& coverUrl,
                                                        const std::function<void()>& whilePending)
{
    cancel();
    const QString address = addressFor(musicId, coverUrl);
    const QString key = address.isEmpty() ? QString() : CoverCache::musicIdFromCoverUrl(address);
    if (key.isEmpty())
        return Outcome::Refused;

    CoverCache* covers = cache();
    const QPixmap cached = covers->get(key);
    if (!cached.isNull()) {
        if (m_deliver)
            m_deliver(cached);
        return Outcome::Cached;
    }

    // Connected before fetchCover, because a cover delivered during that call would otherwise be
    // missed.
    m_connection = QObject::connect(covers, &CoverCache::coverLoaded, m_context,
                                    [this, key, musicId](const QString& loadedKey, const QPixmap& cover) {
                                        // The signal reports covers by key, so those of other
                                        // requests arrive here too.
                                        if (loadedKey != key || cover.isNull())
                                            return;
                                        if (m_currentId && m_currentId() != musicId)
                                            return;
                                        if (m_deliver)
                                            m_deliver(cover);
                                    });
    if (whilePending)
        whilePending();
    covers->fetchCover(key, address);
    return Outcome::Fetching;
}
