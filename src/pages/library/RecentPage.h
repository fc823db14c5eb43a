#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

class SongPageScaffold;

// The tracks played last, newest first, from the local database. The history
// is read again only when a play was recorded or it was cleared since the last
// read, so revisiting the page costs nothing. Plays, downloads and favourites
// go out as intent signals; adding to the queue the page does itself.
// GUI thread only.
class RecentPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLoadLimit = 65535;

    explicit RecentPage(QWidget* parent);

    void refresh();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);
    int currentPlayingMusicId() const;

    const QList<MusicInfo>& songs() const;
    // The number of times the history was read (for tests and benchmarks).
    int loadCount() const { return m_loads; }
    SongPageScaffold* scaffold() const { return m_scaffold; }

Q_SIGNALS:
    void playRequested(const MusicInfo& info);
    void playAllRequested(const QList<MusicInfo>& songs);
    void downloadRequested(const MusicInfo& info);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

private:
    void setupUi();
    void loadRecentPlays(bool force);
    void showMoreMenu();
    void confirmClearRecent();

    SongPageScaffold* m_scaffold = nullptr;
    quint64 m_loadedRevision = 0; // 0: never read
    int m_loads = 0;
};
