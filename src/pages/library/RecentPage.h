#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

// The recent plays. This build keeps the page's signals and entry points
// without its list.
class RecentPage : public QWidget
{
    Q_OBJECT
public:
    explicit RecentPage(QWidget* parent);

    void refresh();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);

Q_SIGNALS:
    void playRequested(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
};
