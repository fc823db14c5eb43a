#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

// The downloads, running and completed. This build keeps the page's signals
// and entry points without its lists.
class DownloadPage : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadPage(QWidget* parent);

    void refresh();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void setFavoritedMusicIds(const QSet<int>& ids);

Q_SIGNALS:
    void playRequested(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
};
