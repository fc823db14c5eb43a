/*
 * Turns one playlist map from the service into the value struct that the cards show, supplying
 * defaults for missing keys and settling on one cover address.
 */
#include "pages/browse/PlaylistInfo.h"

#include "library/CoverCache.h"

PlaylistInfo PlaylistInfo::fromServiceMap(const QVariantMap& map)
{
    PlaylistInfo info;
    info.id = map.value(QStringLiteral("id")).toInt();
    info.name = map.value(QStringLiteral("name")).toString();
    info.description = map.value(QStringLiteral("description")).toString();
    info.musicCount = map.value(QStringLiteral("musicCount")).toInt();
    // A missing count and a real 0 both read as 0 above; this flag tells them apart.
    info.musicCountGiven = map.contains(QStringLiteral("musicCount"));
    info.creatorName = map.value(QStringLiteral("creator")).toMap().value(QStringLiteral("nickname")).toString();
    info.reason = map.value(QStringLiteral("reason")).toString();
    info.source = map.value(QStringLiteral("source")).toString();
    info.exploration = map.value(QStringLiteral("exploration")).toBool();

    QString cover = map.value(QStringLiteral("firstMusicCover")).toString();
    // With an empty first cover, the first of "coverUrls" is taken; if that list is empty too, the
    // resolver gets an empty string.
    if (cover.isEmpty()) {
        const QVariantList urls = map.value(QStringLiteral("coverUrls")).toList();
        if (!urls.isEmpty())
            cover = urls.first().toString();
    }
    info.coverUrl = CoverCache::resolveCoverUrl(cover);
    return info;
}
