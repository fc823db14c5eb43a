#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class PlayerEngine;
class PlayerProgressSlider;
class QLabel;
class QPushButton;
class QWidget;
class VolumePopup;

// The now-playing page's bottom bar: back, favourite and add-to-playlist on
// the left; play mode, previous, play/pause, next and download over the
// progress row in the centre; comments, desktop lyrics, volume (with its
// pop-up panel) and the play queue on the right. It shows the engine's state,
// position, duration and volume and turns clicks into signals; it never
// starts, stops or seeks playback itself. The bar widget is a child of the
// page, which places it. GUI thread only.
class PlayerPageControlBar : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBarHeight = 80;

    PlayerPageControlBar(PlayerEngine* engine, QWidget* page);
    ~PlayerPageControlBar() override;

    QWidget* widget() const { return m_bar; }
    PlayerProgressSlider* progressSlider() const { return m_progress; }
    VolumePopup* volumePopup() const { return m_volumePopup; }

    // The track shown: positive for a service track, which enables the
    // add-to-playlist and download buttons.
    void setCurrentMusicId(int id);
    void setFavoriteStatus(bool on);
    void setFavoriteCount(int count);
    void setCommentCount(int count);
    void setDesktopLyricsChecked(bool on);
    void updatePlayModeBtn(const QString& mode);
    void setVolumePercentSynced(int percent);
    // One wheel notch over the bar: five points of volume up or down.
    void stepVolume(bool up);
    void retranslate();
    // Repaints every button (after the page's tint changed).
    void repaintButtons();
    bool isPlayingShown() const;

Q_SIGNALS:
    void backRequested();
    void previousClicked();
    void nextClicked();
    void playPauseRequested();
    void seekRequested(qint64 positionMs);
    void playModeClicked();
    void favoriteClicked(int musicId);
    void addToPlaylistClicked(int musicId);
    void downloadClicked(int musicId);
    void playlistClicked();
    void commentsClicked(int musicId);
    void volumeSettingsClicked(int musicId);
    void desktopLyricsToggled(bool enabled);
    // The play button's playing state flipped.
    void playingShownChanged(bool playing);

private:
    void setupUi();
    void connectEngine();
    void updatePlayControlState();
    void onPositionChanged(qint64 ms);
    // The position as the time and the bar show it for a duration (unknown
    // when not above 0).
    void showPosition(qint64 ms, qint64 durationMs);
    void onSliderReleased();

    QPointer<PlayerEngine> m_engine;
    qint64 m_lastPositionMs = 0; // the last position the engine reported
    QWidget* m_page = nullptr;
    QWidget* m_bar = nullptr;
    QPushButton* m_backBtn = nullptr;
    QPushButton* m_favoriteBtn = nullptr;
    QPushButton* m_addToPlaylistBtn = nullptr;
    QPushButton* m_playModeBtn = nullptr;
    QPushButton* m_prevBtn = nullptr;
    QPushButton* m_playBtn = nullptr;
    QPushButton* m_nextBtn = nullptr;
    QPushButton* m_downloadBtn = nullptr;
    QLabel* m_curTime = nullptr;
    PlayerProgressSlider* m_progress = nullptr;
    QLabel* m_durTime = nullptr;
    QPushButton* m_commentsBtn = nullptr;
    QPushButton* m_desktopLrcBtn = nullptr;
    QWidget* m_volumeWrapper = nullptr;
    QPushButton* m_volumeBtn = nullptr;
    QPushButton* m_playlistBtn = nullptr;
    VolumePopup* m_volumePopup = nullptr;
    int m_currentMusicId = 0;
};
