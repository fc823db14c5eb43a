#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QString>

// The song pages' quick filter: the songs whose title, artist or album holds
// the query (blanks around it dropped) as a substring, ignoring case, in
// their order. An empty query keeps every song. Plain logic, any thread.
class SongTextFilter
{
public:
    SongTextFilter() = delete;

    static QList<MusicInfo> apply(const QList<MusicInfo>& songs, const QString& query);
    static bool matches(const MusicInfo& song, const QString& trimmedQuery);
};
