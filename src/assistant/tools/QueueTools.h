#pragma once

#include "assistant/McpToolRow.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QVariantMap>

// The play-queue tools (catalogue positions 11 to 17): read the queue, play
// one of its entries, append a track by id or from a search, queue a track as
// the next one, remove a track and empty the queue. Inside a listen-together
// room reading, playing from and appending act on the room's queue (the
// appending tools look at the room only once their track is known); removing
// and clearing stay local. Positions are 1-based in arguments and texts;
// only get_queue's `current_index` is 0-based.
class QueueTools
{
public:
    QueueTools() = delete;

    static QList<McpToolRow> rows();

    // A room queue item's "track" map as a queue entry: id, title, artist,
    // album and duration; everything else (the cover included) stays default.
    static MusicInfo roomItemTrack(const QVariantMap& item);

    // The failure text of a change of the local queue (or, with `playMode`,
    // of the play mode) that the library refused: what was not saved, why
    // and where the library lives.
    static QString refusedText(bool playMode);
};
