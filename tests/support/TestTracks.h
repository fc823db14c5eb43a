#pragma once

#include "service/MusicInfo.h"

#include <QList>

// Tracks for tests: a service track with a positive id, or a local file with
// a negative id and a path.
class TestTracks
{
public:
    TestTracks() = delete;

    // id, "song <id>", "artist".
    static MusicInfo online(int id);
    // id (negative), "local <-id>", "/music/local<-id>.flac".
    static MusicInfo localFile(int id);
    // Ids 1..count with Chinese titles, 37 artists, 91 albums, durations and
    // cover paths: a play queue as a long session leaves it.
    static QList<MusicInfo> demoQueue(int count);
    // The tracks' ids, in their order.
    static QList<int> idsOf(const QList<MusicInfo>& tracks);
};
