#pragma once

#include <QString>
#include <QWidget>

class PlayerEngine;

// The player bar at the bottom of the main window: the current track, the
// transport buttons, the progress slider and the quality choice. This build
// keeps the bar's state and signals without its controls.
class PlayerBar : public QWidget
{
    Q_OBJECT
public:
    PlayerBar(PlayerEngine* engine, QWidget* parent);

    void setCurrentMusicId(int musicId) { m_currentMusicId = musicId; }
    int currentMusicId() const { return m_currentMusicId; }
    void setSongInfo(const QString& title, const QString& artist, const QString& coverUrl);
    void setFavoriteStatus(bool favorited);
    void setFavoriteCount(int count);
    void setLoading(bool loading);
    void updatePlayModeBtn(const QString& mode);
    void setTogetherActive(bool active);
    void setBarLyricLine(const QString& displayText, int lineIndex, bool trackHasLyrics);
    void retranslate();
    QString selectedAudioQuality() const { return m_quality; }
    void setMaxQuality(const QString& maxQuality, bool adjustSilently);
    void setDesktopLyricsChecked(bool checked);
    void applyShellBackdropChrome();
    void refreshGlassBackdrop();
    void relayoutChrome();
    void setChromeVisible(bool visible);
    void setCoverVisible(bool visible);
    void setFloatingProgressSuppressed(bool suppressed);

Q_SIGNALS:
    void coverClicked();
    void playlistClicked();
    void desktopLyricsToggled(bool enabled);
    void previousClicked();
    void nextClicked();
    void favoriteClicked(int musicId);
    void addToPlaylistClicked(int musicId);
    void downloadClicked(int musicId);
    void shareClicked();
    void togetherClicked();
    void playPauseRequested();
    void seekRequested(qint64 positionMs);
    void volumeSettingsClicked(int musicId);
    void playModeClicked();
    void audioQualityChanged(const QString& quality);

private:
    int m_currentMusicId = 0;
    QString m_quality = QStringLiteral("hq");
};
