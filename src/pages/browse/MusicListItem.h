#pragma once

#include "pages/browse/MusicListPage.h"
#include "service/MusicInfo.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Songs from the chart, latest and daily list replies, which come in several
// shapes: wrapped ("music", "song", "track" or "data") or not, each field
// under one of several names, a duration in seconds, milliseconds or text.
// Pure functions of their arguments (the service base address apart).
namespace MusicListItem {

// One reply element as a song; an id of 0 means the element is no song.
MusicInfo musicFromListItem(const QVariantMap& item, MusicListPage::Type type);
// The primary map's value of `key` when present, else the secondary map's.
QVariant listItemValue(const QVariantMap& primary, const QVariantMap& secondary, const QString& key);
// The first present value under one of `keys` anywhere in `value` (maps in
// key order, lists in order, at most 7 levels), or an invalid QVariant.
QVariant findNestedValue(const QVariant& value, const QStringList& keys, int depth);
// Whole seconds within 1..1800 from the first usable duration key, else 0.
int durationFromMap(const QVariantMap& map);
// A duration entry anywhere in `value` (at most 9 levels), else 0.
int findDurationDeep(const QVariant& value, int depth);
// "h:m:s", "m:s", plain seconds or "<n> ms" as seconds; 0 when unreadable.
int parseDurationText(const QString& text);
// Milliseconds since the epoch from the upload-time keys, else 0.
qint64 uploadTimeFromMap(const QVariantMap& map);

} // namespace MusicListItem
