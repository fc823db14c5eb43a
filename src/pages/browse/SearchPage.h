#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

class ApiClient;

// Search for songs, playlists and artists. This build keeps the page's
// signals and entry points without its results.
class SearchPage : public QWidget
{
    Q_OBJECT
public:
    SearchPage(ApiClient* apiClient, QWidget* parent);

    void search(const QString& query);
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void addAllToQueueRequested(const QList<MusicInfo>& songs);
    void playNextRequested(const MusicInfo& track);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void openPlaylist(int playlistId);
    void openArtist(const QVariantMap& artist);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
};
