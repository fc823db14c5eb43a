/*
 * Builds and reads the JSON messages for finding devices and sharing their play queues.
 * Announcements are bare datagrams, while messages for the queue connection end in a line feed.
 * The writers cut texts and shorten the queue to the limits that parseSnapshot() enforces, so both
 * directions must change together. The parsers check protocol and type before writing to the
 * output, and replace missing or mistyped fields with defaults.
 */
#include "sharing/LanProtocol.h"

#include "app/TextCut.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// Mixed into the account tag; every client of the system uses these 17 bytes.
constexpr char kTagText[] = "VezoRivev-LAN-v1:";
// sizeof also counts the closing zero byte, which is not part of the hashed text.
static_assert(sizeof(kTagText) - 1 == 17);

// Returns the address exactly as received, or an empty string when it is too long, has no host or
// uses a scheme other than http or https. The length is tested first, so an oversized text is
// never parsed.
QString httpCoverOnly(const QString& address)
{
    if (address.size() > LanProtocol::kMaxCoverUrlChars)
        return {};
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

// Compact JSON escapes line feeds inside strings, so the one added here is the only one in the
// message and a reader can split on it.
QByteArray line(const QJsonObject& object)
{
    QByteArray out = QJsonDocument(object).toJson(QJsonDocument::Compact);
    out.append('\n');
    return out;
}

} // namespace

QString LanProtocol::accountTag(int userId)
{
    // The length leaves out the closing zero byte: for user 42 the hash covers the 17 bytes of
    // text and then "42", 19 bytes in all. Any other input gives a different tag, and clients
    // would no longer recognise each other.
    QByteArray input(kTagText, sizeof(kTagText) - 1);
    input.append(QByteArray::number(userId));
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QByteArray LanProtocol::announcement(const LanDeviceInfo& self, qint64 nowMs)
{
    QJsonObject o;
    o.insert(QStringLiteral("protocol"), kVersion);
    o.insert(QStringLiteral("type"), QStringLiteral("announce"));
    o.insert(QStringLiteral("deviceId"), self.deviceId);
    o.insert(QStringLiteral("deviceName"), self.deviceName);
    o.insert(QStringLiteral("platform"), self.platform);
    o.insert(QStringLiteral("port"), int(self.port));
    o.insert(QStringLiteral("accountTag"), self.accountTag);
    o.insert(QStringLiteral("queueRevision"), self.queueRevision);
    o.insert(QStringLiteral("queueCount"), self.queueCount);
    o.insert(QStringLiteral("currentMusicId"), self.currentMusicId);
    o.insert(QStringLiteral("timestamp"), nowMs);
    // No line feed is added, because each datagram holds one whole message.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// When it returns false, `out` is unchanged, since both checks come before the first assignment. A
// missing number becomes 0 and a missing text becomes empty, so a true result does not mean that
// every field was present.
bool LanProtocol::parseAnnouncement(const QByteArray& datagram, LanDeviceInfo* out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(datagram);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("protocol")).toInt(0) != kVersion
        || o.value(QStringLiteral("type")).toString() != QLatin1String("announce"))
        return false;
    out->accountTag = o.value(QStringLiteral("accountTag")).toString();
    out->deviceId = leftWhole(o.value(QStringLiteral("deviceId")).toString(), kMaxNameChars);
    out->deviceName = leftWhole(o.value(QStringLiteral("deviceName")).toString(), kMaxNameChars);
    out->platform = leftWhole(o.value(QStringLiteral("platform")).toString(), kMaxNameChars);
    out->port = quint16(o.value(QStringLiteral("port")).toInt(0));
    // The revision is read as a 64-bit integer; toInt() would give the default for a value beyond
    // the int range.
    out->queueRevision = o.value(QStringLiteral("queueRevision")).toInteger(0);
    out->queueCount = o.value(QStringLiteral("queueCount")).toInt(0);
    out->currentMusicId = o.value(QStringLiteral("currentMusicId")).toInt(0);
    return true;
}

// LanQueueService decides on the subscription from type and accountTag, so these two must keep
// their names and meaning.
QByteArray LanProtocol::subscribeLine(const QString& accountTag, const QString& deviceId,
                                      const QString& deviceName, quint16 servicePort)
{
    QJsonObject o;
    o.insert(QStringLiteral("protocol"), kVersion);
    o.insert(QStringLiteral("type"), QStringLiteral("subscribe"));
    o.insert(QStringLiteral("accountTag"), accountTag);
    o.insert(QStringLiteral("deviceId"), deviceId);
    o.insert(QStringLiteral("deviceName"), deviceName);
    o.insert(QStringLiteral("platform"), QStringLiteral("pc"));
    o.insert(QStringLiteral("port"), int(servicePort));
    return line(o);
}

QByteArray LanProtocol::pongLine()
{
    return QByteArrayLiteral("{\"type\":\"pong\"}\n");
}

namespace {

// Writes entries first to first + count - 1. The caller must keep this range inside s.items,
// because at() does not accept an index beyond the list.
QByteArray snapshotWindowLine(const LanQueueSnapshotInfo& s, qsizetype first, qsizetype count)
{
    QJsonArray items;
    for (qsizetype i = first; i < first + count; ++i) {
        const MusicInfo& m = s.items.at(i);
        QJsonObject item;
        item.insert(QStringLiteral("id"), m.id);
        item.insert(QStringLiteral("title"), leftWhole(m.title, LanProtocol::kMaxTrackTextChars));
        item.insert(QStringLiteral("artist"), leftWhole(m.artist, LanProtocol::kMaxTrackTextChars));
        item.insert(QStringLiteral("album"), leftWhole(m.album, LanProtocol::kMaxTrackTextChars));
        item.insert(QStringLiteral("duration"), m.duration);
        // An overlong cover address is left out rather than cut, since a shortened address would
        // point somewhere else.
        item.insert(QStringLiteral("coverPath"),
                    m.coverUrl.size() > LanProtocol::kMaxCoverUrlChars ? QString() : m.coverUrl);
        // An entry that has a local path is announced as not playable.
        item.insert(QStringLiteral("playable"), m.localPath.isEmpty());
        items.append(item);
    }
    // The index is sent relative to the window: with first 7000 and current entry 12000 it becomes
    // 5000. A current entry outside the window, or none at all, is sent as -1.
    const bool currentInside = s.currentIndex >= first && s.currentIndex < first + count;
    QJsonObject o;
    o.insert(QStringLiteral("protocol"), LanProtocol::kVersion);
    o.insert(QStringLiteral("type"), QStringLiteral("queue"));
    o.insert(QStringLiteral("revision"), s.revision);
    o.insert(QStringLiteral("currentIndex"), currentInside ? int(s.currentIndex - first) : -1);
    o.insert(QStringLiteral("currentMusicId"), s.currentMusicId);
    o.insert(QStringLiteral("isPlaying"), s.isPlaying);
    o.insert(QStringLiteral("playMode"), s.playMode);
    o.insert(QStringLiteral("items"), items);
    return line(o);
}

} // namespace

QByteArray LanProtocol::snapshotLine(const LanQueueSnapshotInfo& s)
{
    // Peers drop a snapshot of more entries or bytes than they accept, so a
    // longer queue goes out as the stretch around its current entry that fits.
    const qsizetype size = s.items.size();
    qsizetype count = qMin<qsizetype>(size, kMaxSnapshotItems);
    for (;;) {
        // Without a valid current entry the window starts at the head of the queue.
        const qsizetype centre = (s.currentIndex >= 0 && s.currentIndex < size) ? s.currentIndex : 0;
        // Centres the window and then pushes it back inside the queue. With 25000 entries and a
        // count of 10000, current entry 12000 gives first 7000, while 24000 would give 19000 and
        // is held at 15000, so the window still has its full length.
        const qsizetype first = qBound<qsizetype>(0, centre - count / 2, size - count);
        QByteArray out = snapshotWindowLine(s, first, count);
        // The size includes the line feed. An empty queue has count 0 and leaves on the first
        // pass, and the test for count <= 1 ends the loop whatever the size.
        if (out.size() <= kMaxLineBytes || count <= 1)
            return out;
        // Halving reaches a fitting size in few passes, 10000, 5000, 2500 and so on, and each pass
        // centres the window again.
        count /= 2;
    }
}

// All refusals come before the first write to `out`, so a rejected line leaves it as it was.
bool LanProtocol::parseSnapshot(const QByteArray& bytes, LanQueueSnapshotInfo* out)
{
    if (bytes.size() > kMaxLineBytes)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("protocol")).toInt(0) != kVersion
        || o.value(QStringLiteral("type")).toString() != QLatin1String("queue"))
        return false;
    const QJsonValue itemsValue = o.value(QStringLiteral("items"));
    // A missing or mistyped items field counts as an empty queue, not as an error.
    const QJsonArray items = itemsValue.isArray() ? itemsValue.toArray() : QJsonArray();
    if (items.size() > kMaxSnapshotItems)
        return false;

    out->revision = o.value(QStringLiteral("revision")).toInteger(0);
    out->currentIndex = o.value(QStringLiteral("currentIndex")).toInt(-1);
    out->currentMusicId = o.value(QStringLiteral("currentMusicId")).toInt(0);
    out->isPlaying = o.value(QStringLiteral("isPlaying")).toBool(false);
    out->playMode = leftWhole(o.value(QStringLiteral("playMode")).toString(QStringLiteral("list")), kMaxNameChars);
    out->items.clear();
    out->items.reserve(items.size());
    for (const QJsonValue& v : items) {
        // An entry that is not an object still yields a track, with id 0 and empty texts. Skipping
        // it would shift the later entries against currentIndex.
        const QJsonObject item = v.toObject();
        MusicInfo m;
        m.id = item.value(QStringLiteral("id")).toInt(0);
        m.title = leftWhole(item.value(QStringLiteral("title")).toString(), kMaxTrackTextChars);
        m.artist = leftWhole(item.value(QStringLiteral("artist")).toString(), kMaxTrackTextChars);
        m.album = leftWhole(item.value(QStringLiteral("album")).toString(), kMaxTrackTextChars);
        m.duration = item.value(QStringLiteral("duration")).toInt(0);
        m.coverUrl = httpCoverOnly(item.value(QStringLiteral("coverPath")).toString());
        out->items.append(m);
    }
    return true;
}
