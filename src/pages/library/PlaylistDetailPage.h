#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

class ApiClient;

// One online playlist with its songs. This build keeps the page's signals and
// entry points without its content.
class PlaylistDetailPage : public QWidget
{
    Q_OBJECT
public:
    PlaylistDetailPage(ApiClient* apiClient, QWidget* parent);

    void loadPlaylist(int playlistId, bool playAllWhenLoaded);
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playNextRequested(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void backRequested();
    void refreshSidebarPlaylists();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
    void batchRemoveFromPlaylistRequested(const QList<MusicInfo>& songs);
};
