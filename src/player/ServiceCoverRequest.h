#pragma once

#include <QMetaObject>
#include <QPixmap>
#include <QString>

#include <functional>

class CoverCache;
class QObject;

// The cover request of a view that shows the current service track's cover
// (the player bar, the now-playing page): the address resolved, or the
// service's own cover address of the track when none is given; its cache key;
// a cached cover delivered at once; otherwise one connection to
// CoverCache::coverLoaded that delivers only a non-null cover of that key
// while the view still shows the same track, then the fetch. A new request or
// cancel() replaces the connection. A service track's cover never comes from
// a local file: such an address is refused. GUI thread only.
class ServiceCoverRequest
{
public:
    enum class Outcome { Refused, Cached, Fetching };
    using CurrentId = std::function<int()>;
    using Deliver = std::function<void(const QPixmap&)>;

    // `context` bounds the connection's life; `currentId` tells the track the
    // view shows now; `deliver` applies a cover. `cache` defaults to
    // CoverCache::instance().
    ServiceCoverRequest(QObject* context, CurrentId currentId, Deliver deliver, CoverCache* cache = nullptr);
    ~ServiceCoverRequest();
    ServiceCoverRequest(const ServiceCoverRequest&) = delete;
    ServiceCoverRequest& operator=(const ServiceCoverRequest&) = delete;

    // For the service track `musicId` (above 0). `whilePending` runs before
    // the fetch starts (a fetch may deliver before it returns), so a view can
    // show its placeholder meanwhile.
    Outcome start(int musicId, const QString& coverUrl, const std::function<void()>& whilePending = {});
    void cancel();
    bool pending() const { return bool(m_connection); }

    // The address to fetch for a service track, empty when refused: "file:"
    // addresses and anything that resolves to a local file.
    static QString addressFor(int musicId, const QString& coverUrl);

private:
    CoverCache* cache() const;

    QObject* m_context = nullptr;
    CurrentId m_currentId;
    Deliver m_deliver;
    CoverCache* m_cache = nullptr;
    QMetaObject::Connection m_connection;
};
