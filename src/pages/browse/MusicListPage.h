#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

// One of the service's three song lists: the hot ranking, the latest songs or
// the daily recommendations. This build keeps the page's signals and entry
// points without its list.
class MusicListPage : public QWidget
{
    Q_OBJECT
public:
    enum Type : int { Hot = 0, Latest = 1, Daily = 2 };

    MusicListPage(MusicListPage::Type type, QWidget* parent);

    Type type() const { return m_type; }
    void refresh();
    void refreshKeepingContent();
    void releaseCachedData();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void addToQueue(const MusicInfo& track);
    void addToPlaylist(const MusicInfo& track);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void backRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

private:
    Type m_type;
};
