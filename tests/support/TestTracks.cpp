/*
 * Builds MusicInfo values whose fields follow from the id, so a test can predict them, and
 * extracts ids for comparing lists.
 */
#include "support/TestTracks.h"

MusicInfo TestTracks::online(int id)
{
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("song %1").arg(id);
    m.artist = QStringLiteral("artist");
    return m;
}

MusicInfo TestTracks::localFile(int id)
{
    MusicInfo m;
    m.id = id;
    // The sign is flipped for the text: id -3 gives "local 3" and "/music/local3.flac".
    m.title = QStringLiteral("local %1").arg(-id);
    m.localPath = QStringLiteral("/music/local%1.flac").arg(-id);
    return m;
}

QList<MusicInfo> TestTracks::demoQueue(int count)
{
    QList<MusicInfo> tracks;
    tracks.reserve(count);
    for (int i = 1; i <= count; ++i) {
        MusicInfo track;
        track.id = i;
        track.title = QStringLiteral("示例歌曲 %1").arg(i);
        // The remainder makes artists repeat: track 37 gets "Demo Artist 0" and track 38 shares
        // "Demo Artist 1" with track 1.
        track.artist = QStringLiteral("Demo Artist %1").arg(i % 37);
        track.album = QStringLiteral("Album %1").arg(i % 91);
        // Durations stay within 180 to 299.
        track.duration = 180 + i % 120;
        track.coverUrl = QStringLiteral("/api/music/cover/%1").arg(i);
        tracks << track;
    }
    return tracks;
}

QList<int> TestTracks::idsOf(const QList<MusicInfo>& tracks)
{
    QList<int> ids;
    ids.reserve(tracks.size());
    for (const MusicInfo& track : tracks)
        ids.append(track.id);
    return ids;
}
