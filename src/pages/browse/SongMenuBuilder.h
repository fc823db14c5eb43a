#pragma once

#include "pages/browse/SongContextMenuPopup.h"
#include "service/MusicInfo.h"

#include <QList>

#include <functional>

// The standard context menu of one song, and the play-queue operations behind
// it and behind the pages' add-to-queue actions. While a listen-together room
// is active every queue operation acts on the room's shared queue and never on
// the local play queue; local files never reach a room. Every call reads the
// room client and the play queue afresh. Static functions only; GUI thread.
class SongMenuBuilder
{
public:
    // At most this many songs go to a room's queue in one call.
    static constexpr int kMaxRoomBatch = 200;

    struct State
    {
        bool favorited = false;
        bool inQueue = false;
        bool downloaded = false;
        bool showFavorite = false;
        bool showQueue = false;
        bool showDownload = false;
    };

    // Complete actions with the song bound in; an empty one leaves its entry out.
    struct Handlers
    {
        std::function<void()> playNext;
        std::function<void()> toggleFavorite;
        std::function<void()> toggleQueue;
        std::function<void()> download;
    };

    SongMenuBuilder() = delete;

    // Play next, favourite or unfavourite, add to or remove from the queue,
    // download: each when its handler (and show flag) is set. Empty for a song
    // that is neither online nor a local file.
    static QList<SongContextMenuPopup::Entry> buildStandard(const MusicInfo& song, const State& state,
                                                            const Handlers& handlers);
    static void playNextNow(const MusicInfo& song);
    static bool queueContains(int musicId);
    static void toggleQueue(const MusicInfo& song);
    // Outside a room: false, `addedCount` untouched (the caller queues locally).
    // In a room: the first kMaxRoomBatch distinct online songs go to the room,
    // `addedCount` (when given) gets their number, and the answer is true.
    static bool addManyToTogetherQueue(const QList<MusicInfo>& songs, int* addedCount);

    // An id above 0 or a local path.
    static bool isAddressable(const MusicInfo& song);
    // An id of at least 1 and no local path.
    static bool isOnline(const MusicInfo& song);
};
