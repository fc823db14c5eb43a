/*
 * Turns one loosely shaped element of a list reply into a MusicInfo. musicFromListItem settles
 * which map is the song and which its wrapper, then fills the text fields and the duration in
 * widening steps: direct names, alternative names, and at last a search through nested maps and
 * lists. Durations pass through durationFromMap, then findNestedValue and findDurationDeep, with
 * parseDurationText reading the textual forms. Failure is told by 0, an empty string or an invalid
 * QVariant, so a caller tests the value itself.
 */
#include "pages/browse/MusicListItem.h"

#include "app/ApiBase.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace MusicListItem {

namespace {

constexpr int kMinDuration = 10;
constexpr int kMaxDuration = 1800;
// A value under a key that names a duration is taken from one second: a
// jingle of four seconds shows as 0:04 here as on the search page. Keys that
// only look like one (found by the deep search) still need the window above.
constexpr int kMinNamedDuration = 1;

// Maps and lists count as absent too, since QVariant turns them into an empty string; a search for
// "artist" thus passes over an artist object and goes on into it. A numeric 0 is present, as its
// text is "0".
bool isPresent(const QVariant& v)
{
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

bool inWindow(qint64 seconds)
{
    return seconds >= kMinDuration && seconds <= kMaxDuration;
}

// A part of "h:m:s" as a decimal integer; 0 when it is none or does not fit in 32 bits.
qint64 timePart(const QString& part)
{
    bool ok = false;
    const int v = part.toInt(&ok);
    return ok ? v : 0;
}

const QSet<QString>& exactDurationKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("duration"),     QStringLiteral("durationSec"), QStringLiteral("durationMs"),
        QStringLiteral("dt"),           QStringLiteral("length"),      QStringLiteral("timeLength"),
        QStringLiteral("songTime"),     QStringLiteral("lengthMs"),    QStringLiteral("durationText"),
        QStringLiteral("durationStr"),  QStringLiteral("dtText"),      QStringLiteral("duration_time"),
    };
    return keys;
}

// The exact set matters for "songTime" and "dtText", which the looser test would miss; its other
// names contain "duration" or "length" or equal "dt". The looser test ignores case, so
// "trackLength" passes as well.
bool isDurationEntry(const QString& key)
{
    if (exactDurationKeys().contains(key))
        return true;
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("duration")) || lower == QLatin1String("dt")
        || lower.contains(QLatin1String("length"));
}

// Numbers and numeric text come first: 215000 is above 10000, so it is taken as milliseconds and
// gives 215, while 5000 stays as it is and fails the window. Text such as "3:35" goes to
// parseDurationText, whose result is returned unchecked; findDurationDeep applies the window to
// it.
int durationCandidate(const QVariant& value)
{
    if (value.isValid() && !value.isNull()) {
        bool ok = false;
        qint64 n = value.toLongLong(&ok);
        if (ok && n >= 1) {
            if (n > 10000)
                n /= 1000;
            if (n >= 1)
                return inWindow(n) ? int(n) : 0;
        }
    }
    return parseDurationText(value.toString());
}

} // namespace

QVariant listItemValue(const QVariantMap& primary, const QVariantMap& secondary, const QString& key)
{
    const QVariant v = primary.value(key);
    if (isPresent(v))
        return v;
    return secondary.value(key);
}

QVariant findNestedValue(const QVariant& value, const QStringList& keys, int depth)
{
    if (depth >= 7 || !value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // The order of `keys` sets the priority within one map alone. A match here beats one
        // deeper down, but among the children the first subtree with a match wins, whichever key
        // it matched.
        for (const QString& key : keys) {
            const QVariant v = map.value(key);
            if (isPresent(v))
                return v;
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QVariant found = findNestedValue(it.value(), keys, depth + 1);
            if (isPresent(found))
                return found;
        }
        return {};
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            const QVariant found = findNestedValue(element, keys, depth + 1);
            if (isPresent(found))
                return found;
        }
    }
    return {};
}

int durationFromMap(const QVariantMap& map)
{
    qint64 value = 0;
    for (const char* key : {"duration", "durationSec", "dt", "length", "durationMs"}) {
        // Text like "3:35" converts to 0 here and is left to the second loop, which makes 215 of
        // it.
        value = map.value(QString::fromLatin1(key)).toInt();
        if (value >= 1)
            break;
    }
    if (value < 1) {
        for (const char* key : {"duration", "durationText", "durationStr", "dtText"}) {
            value = parseDurationText(map.value(QString::fromLatin1(key)).toString());
            if (value >= 1)
                break;
        }
    }
    if (value < 1)
        return 0;
    // Scaling comes before the range test: 215000 becomes 215 and passes, 4 stays 4 and passes,
    // 2500 stays 2500 and ends as 0 because it is above 1800.
    if (value >= 10001)
        value /= 1000;
    return value >= kMinNamedDuration && value <= kMaxDuration ? int(value) : 0;
}

int findDurationDeep(const QVariant& value, int depth)
{
    if (depth > 8 || !value.isValid() || value.isNull())
        return 0;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // The map's own entries are tried before its children, so a song's length beats one inside
        // its album. An entry outside 10 to 1800 does not end the search; the next key is tried.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isDurationEntry(it.key()))
                continue;
            const int candidate = durationCandidate(it.value());
            if (inWindow(candidate))
                return candidate;
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const int found = findDurationDeep(it.value(), depth + 1);
            if (found > 0)
                return found;
        }
        return 0;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            const int found = findDurationDeep(element, depth + 1);
            if (found > 0)
                return found;
        }
        return 0;
    }
    // A bare value is a duration only under a duration key, which the map
    // pass above has already read.
    return 0;
}

int parseDurationText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    if (trimmed.contains(QLatin1Char(':'))) {
        // Empty parts are dropped before counting: "3:35" gives 215 and "1:02:03" gives 3723,
        // while ":45" has one part left and ends as 0. Minutes and seconds are not held to 59, so
        // "90:00" is 5400.
        const QStringList parts = trimmed.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.size() == 3 || parts.size() == 2) {
            // Summed in 64 bits: a sum that no int holds is no duration.
            qint64 sum = 0;
            if (parts.size() == 3)
                sum = timePart(parts.at(0)) * 3600 + timePart(parts.at(1)) * 60 + timePart(parts.at(2));
            else
                sum = timePart(parts.at(0)) * 60 + timePart(parts.at(1));
            if (sum < 0 || sum > std::numeric_limits<int>::max())
                return 0;
            return int(sum);
        }
    }
    bool ok = false;
    const int whole = trimmed.toInt(&ok);
    if (ok && whole > 0)
        return whole;
    static const QRegularExpression msPattern(QStringLiteral("^(\\d+)\\s*ms$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = msPattern.match(trimmed);
    if (m.hasMatch()) {
        const int ms = m.captured(1).toInt(&ok);
        return ok ? ms / 1000 : 0;
    }
    return 0;
}

qint64 uploadTimeFromMap(const QVariantMap& map)
{
    for (const char* key : {"createdAt", "uploadedAt", "uploadTime", "publishTime", "created_at"}) {
        bool ok = false;
        const qint64 n = map.value(QString::fromLatin1(key)).toLongLong(&ok);
        // Numbers below 10^12 are taken as seconds: 1700000000 becomes 1700000000000, while larger
        // ones pass unchanged. The product stays below 10^15, so it cannot overflow.
        if (ok && n >= 1)
            return n < 1000000000000LL ? n * 1000 : n;
    }
    // Reached when none of the keys gave a positive number; "createdAt" alone is also read as ISO
    // text. Qt takes a text without an offset as local time.
    const QString text = map.value(QStringLiteral("createdAt")).toString().trimmed();
    if (text.isEmpty())
        return 0;
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return 0;
    const qint64 ms = when.toMSecsSinceEpoch();
    return ms >= 1 ? ms : 0;
}

MusicInfo musicFromListItem(const QVariantMap& item, MusicListPage::Type type)
{
    QVariantMap primary = item;
    QVariantMap secondary;
    // The first of these names that holds a non-empty map wins. The song inside becomes primary
    // and the whole item secondary, so fields that sit beside the song are still reachable.
    // Without a wrapper the item itself is primary and secondary stays empty.
    for (const char* wrapper : {"music", "song", "track", "data"}) {
        const QVariant v = item.value(QString::fromLatin1(wrapper));
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap inner = v.toMap();
        if (!inner.isEmpty()) {
            primary = inner;
            secondary = item;
            break;
        }
    }
    const auto value = [&](const char* key) { return listItemValue(primary, secondary, QString::fromLatin1(key)); };
    const auto text = [&](const char* key) { return value(key).toString(); };
    const auto nestedText = [&](const char* a, const char* b) {
        return findNestedValue(item, {QString::fromLatin1(a), QString::fromLatin1(b)}, 0).toString();
    };

    MusicInfo m;
    // The id is the song's own ("id" or "musicId", in the song or its
    // wrapper); a nested album or artist never lends its id.
    m.id = value("id").toInt();
    if (m.id < 1)
        m.id = value("musicId").toInt();
    m.title = text("title");
    m.artist = text("artist");
    m.album = text("album");
    // The daily list's durations are not read from the item; MusicListPage asks for them song by
    // song, looking for durations below 1.
    const bool daily = type == MusicListPage::Daily;
    if (!daily) {
        m.duration = durationFromMap(primary);
        if (m.duration == 0)
            m.duration = durationFromMap(secondary);
    }
    if (m.title.isEmpty())
        m.title = text("name");
    if (m.artist.isEmpty())
        m.artist = text("author");
    if (m.album.isEmpty())
        m.album = text("albumName");
    if (!daily && m.duration < 1) {
        // The value found goes under one "duration" key so that durationFromMap applies its
        // scaling and range: a nested "dt" of 215000 gives 215. If the first value present is
        // unusable, such as 0, the wider search below still runs.
        const QVariant v = findNestedValue(item,
                                           {QStringLiteral("duration"), QStringLiteral("durationSec"),
                                            QStringLiteral("durationMs"), QStringLiteral("dt"), QStringLiteral("length"),
                                            QStringLiteral("durationText"), QStringLiteral("durationStr"),
                                            QStringLiteral("dtText")},
                                           0);
        m.duration = durationFromMap(QVariantMap{{QStringLiteral("duration"), v}});
    }
    if (!daily && m.duration < 1)
        m.duration = findDurationDeep(item, 0);
    // These searches cover the whole item and may meet a "name" that belongs to another nested
    // object, so they come after the direct names have failed.
    if (m.title.isEmpty())
        m.title = nestedText("title", "name");
    if (m.artist.isEmpty())
        m.artist = nestedText("artist", "author");
    if (m.album.isEmpty())
        m.album = nestedText("album", "albumName");
    m.coverUrl = QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(m.id);
    if (m.id > 0) {
        m.maxQuality = text("maxQuality");
        if (m.maxQuality.isEmpty())
            m.maxQuality = findNestedValue(item, {QStringLiteral("maxQuality")}, 0).toString();
        if (type == MusicListPage::Hot) {
            m.playCount = value("playCount").toInt();
        } else {
            m.uploadTime = uploadTimeFromMap(primary);
            if (m.uploadTime == 0)
                m.uploadTime = uploadTimeFromMap(secondary);
        }
    }
    return m;
}

} // namespace MusicListItem
