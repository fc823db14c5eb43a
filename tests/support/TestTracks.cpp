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
    m.title = QStringLiteral("local %1").arg(-id);
    m.localPath = QStringLiteral("/music/local%1.flac").arg(-id);
    return m;
}
