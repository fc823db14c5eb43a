#include "pages/library/SongTextFilter.h"

bool SongTextFilter::matches(const MusicInfo& song, const QString& trimmedQuery)
{
    return song.title.contains(trimmedQuery, Qt::CaseInsensitive)
        || song.artist.contains(trimmedQuery, Qt::CaseInsensitive)
        || song.album.contains(trimmedQuery, Qt::CaseInsensitive);
}

QList<MusicInfo> SongTextFilter::apply(const QList<MusicInfo>& songs, const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return songs;
    QList<MusicInfo> kept;
    for (const MusicInfo& song : songs) {
        if (matches(song, trimmed))
            kept.append(song);
    }
    return kept;
}
