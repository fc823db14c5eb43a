/*
 * Builds the entries of one song's context menu and carries out its queue actions on one of two
 * queues. buildStandard only turns ready-made handlers and flags into entries. The queue
 * operations ask roomActive before they choose a queue: with a room id set they go through
 * TogetherRoomClient, otherwise through PlaylistManager. The room's queue arrives as nested
 * variant maps, so small helpers dig out the track ids that the lookups compare.
 */
#include "pages/browse/SongMenuBuilder.h"

#include "i18n/I18n.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace {

bool roomActive()
{
    return !TogetherRoomClient::instance()->roomId().isEmpty();
}

// A playlist without "items" converts to an empty list, so loops over it simply do not run.
QVariantList roomItems()
{
    return TogetherRoomClient::instance()->playlist().value(QStringLiteral("items")).toList();
}

// A missing step converts to an empty map and ends as 0. Both callers look only for ids of at
// least 1, so such an entry never matches.
int trackIdOf(const QVariant& item)
{
    return item.toMap().value(QStringLiteral("track")).toMap().value(QStringLiteral("id")).toInt();
}

SongContextMenuPopup::Entry entry(const char* icon, const char* key, const std::function<void()>& action)
{
    SongContextMenuPopup::Entry e;
    e.icon = icon;
    e.text = I18n::text(key);
    e.action = action;
    return e;
}

} // namespace

bool SongMenuBuilder::isAddressable(const MusicInfo& song)
{
    return song.id > 0 || !song.localPath.isEmpty();
}

bool SongMenuBuilder::isOnline(const MusicInfo& song)
{
    return song.id >= 1 && song.localPath.isEmpty();
}

QList<SongContextMenuPopup::Entry> SongMenuBuilder::buildStandard(const MusicInfo& song, const State& state,
                                                                  const Handlers& handlers)
{
    QList<SongContextMenuPopup::Entry> entries;
    if (!isAddressable(song))
        return entries;
    if (handlers.playNext)
        entries.append(entry("PlayNext", "playNext", handlers.playNext));
    // One handler serves both wordings; the state flag only picks the icon and the label.
    if (handlers.toggleFavorite && state.showFavorite) {
        entries.append(state.favorited ? entry("Favorite", "unfavorite", handlers.toggleFavorite)
                                       : entry("FavoriteBorder", "favorite", handlers.toggleFavorite));
    }
    if (handlers.toggleQueue && state.showQueue) {
        entries.append(state.inQueue ? entry("Delete", "removeFromQueue", handlers.toggleQueue)
                                     : entry("PlaylistAdd", "addToQueue", handlers.toggleQueue));
    }
    // A local file has nothing to fetch, so it gets no download entry even when the flags ask for
    // one.
    if (handlers.download && state.showDownload && !state.downloaded && song.localPath.isEmpty())
        entries.append(entry("Download", "downloadMusic", handlers.download));
    return entries;
}

void SongMenuBuilder::playNextNow(const MusicInfo& song)
{
    if (!isAddressable(song))
        return;
    if (roomActive()) {
        TogetherRoomClient::instance()->queueAsNext(song.id);
        return;
    }
    PlaylistManager::instance()->playNext(song);
}

bool SongMenuBuilder::queueContains(int musicId)
{
    if (musicId <= 0)
        return false;
    if (roomActive()) {
        for (const QVariant& item : roomItems()) {
            if (trackIdOf(item) == musicId)
                return true;
        }
        return false;
    }
    for (const MusicInfo& queued : PlaylistManager::instance()->playlist()) {
        if (queued.id == musicId)
            return true;
    }
    return false;
}

void SongMenuBuilder::toggleQueue(const MusicInfo& song)
{
    if (!isAddressable(song))
        return;
    if (!roomActive()) {
        if (queueContains(song.id))
            PlaylistManager::instance()->removeFromPlaylist(song.id);
        else
            PlaylistManager::instance()->addToPlaylist(song);
        return;
    }
    if (song.id < 1)
        return;
    TogetherRoomClient* room = TogetherRoomClient::instance();
    // Entries are removed by their own entry id, not by track id. Only the first match goes, and
    // the return keeps the track from being added again below.
    for (const QVariant& item : roomItems()) {
        if (trackIdOf(item) == song.id) {
            room->removeEntry(item.toMap().value(QStringLiteral("entryId")).toString());
            return;
        }
    }
    room->addTrack(song.id);
}

bool SongMenuBuilder::addManyToTogetherQueue(const QList<MusicInfo>& songs, int* addedCount)
{
    if (!roomActive())
        return false;
    QList<int> ids;
    QSet<int> seen;
    for (const MusicInfo& song : songs) {
        // The limit counts accepted songs, not songs looked at: with 60 local files ahead of 190
        // distinct online songs, all 190 are still sent.
        if (ids.size() >= kMaxRoomBatch)
            break;
        if (!isOnline(song) || seen.contains(song.id))
            continue;
        seen.insert(song.id);
        ids.append(song.id);
    }
    TogetherRoomClient::instance()->addTracks(ids);
    if (addedCount)
        *addedCount = int(ids.size());
    return true;
}
