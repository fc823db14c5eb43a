#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

// One artist with their songs. This build keeps the page's signals and entry
// points without its content.
class ArtistDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit ArtistDetailPage(QWidget* parent);

    void loadArtist(const QVariantMap& artist);
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void backRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
};
