#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QWidget>

class ApiClient;

// The user's favourite songs. This build keeps the page's signals and entry
// points without its list.
class FavoritesPage : public QWidget
{
    Q_OBJECT
public:
    FavoritesPage(ApiClient* apiClient, QWidget* parent);

    void refresh();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();

Q_SIGNALS:
    void playRequested(int musicId, const QString& title, const QString& artist, const QString& coverUrl);
    void playAllRequested(const QList<MusicInfo>& results);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void unfavoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
};
