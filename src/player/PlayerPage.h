#pragma once

#include "service/MusicInfo.h"

#include <QPixmap>
#include <QSize>
#include <QVariantList>
#include <QWidget>

class ApiClient;
class PlayerEngine;

// The full-window now-playing page with the cover, the lyrics and the
// transport. This build keeps the page's signals and entry points without its
// content.
class PlayerPage : public QWidget
{
    Q_OBJECT
public:
    PlayerPage(PlayerEngine* engine, ApiClient* apiClient, QWidget* parent);

    void setMusicInfo(int id, const QString& title, const QString& artist, const QString& album,
                      const QString& coverUrl);
    void loadLyricsForTrack(const MusicInfo& track);
    void setFavoriteStatus(bool favorited);
    void setFavoriteCount(int count);
    void setCommentCount(int count);
    void updatePlayModeBtn(const QString& mode);
    void updateLyricHighlight(qint64 positionMs);
    void retranslate();
    void refreshAudioQuality(const QString& quality);
    void emitDesktopLyricsPayload();
    void setTogetherState(bool active, const QVariantList& members, bool connected);
    void setDesktopLyricsChecked(bool checked);
    void setOpenTransitionActive(bool active);
    void setUnderlaySnapshot(const QPixmap& snapshot, const QSize& size);
    void refreshUnderlayBackdrop(QWidget* source, const QSize& size);

Q_SIGNALS:
    void backRequested();
    void previousClicked();
    void nextClicked();
    void playPauseRequested();
    void seekRequested(qint64 positionMs);
    void playModeClicked();
    void leaveTogetherRequested();
    void favoriteClicked(int musicId);
    void addToPlaylistClicked(int musicId);
    void downloadClicked(int musicId);
    void playlistClicked();
    void commentsClicked(int musicId);
    void volumeSettingsClicked(int musicId);
    void desktopLyricsToggled(bool enabled);
    void lyricsPayloadReady(const QString& lrcText);
    void barLyricLineChanged(const QString& displayText, int lineIndex, bool trackHasLyrics);
};
