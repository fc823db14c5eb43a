#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QString>

// The song pages' quick filter: the songs whose title, artist or album holds
// the query (blanks around it dropped) as a substring, ignoring case, in
// their order. An empty query keeps every song.
//
// A page keeps one filter for its song list. The filter folds the case of
// every title, artist and album once per list and keeps the folded texts, so
// a keystroke only folds the query and compares. It notices a different list
// by itself (a list changed since is a different list: Qt's lists detach),
// so the page just hands it its current list each time. The folding happens
// at the first non-empty query, or earlier where the page calls prepare()
// (when the list arrives, say, so that no keystroke pays for it). Plain
// logic, any thread, one thread at a time.
class SongTextFilter
{
public:
    QList<MusicInfo> apply(const QList<MusicInfo>& songs, const QString& query);
    // Folds the texts of `songs` now unless they are folded already.
    void prepare(const QList<MusicInfo>& songs);
    // Lets go of the list and its folded texts.
    void clear();
    // How many times a list was folded (for tests and the benchmark).
    int foldCount() const { return m_folds; }

    // One song against a query that is already trimmed, without the kept texts.
    static bool matches(const MusicInfo& song, const QString& trimmedQuery);

private:
    struct FoldedSong
    {
        QString title;
        QString artist;
        QString album;
    };

    void fold(const QList<MusicInfo>& songs);

    // The list the folded texts belong to: a shared copy that costs no copying
    // and keeps its storage from being reused by another list.
    QList<MusicInfo> m_songs;
    QList<FoldedSong> m_folded;
    int m_folds = 0;
};
