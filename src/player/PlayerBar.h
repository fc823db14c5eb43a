#pragma once

#include "app/WidgetOnScreen.h"
#include "player/PlayerProgressSlider.h"
#include "player/ServiceCoverRequest.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class GlassWidget;
class PbLyricArtistSlot;
class PbMarqueeLabel;
class PlayerEngine;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class VolumePopup;

// The 92 px strip at the foot of the main window. Left: cover, title, the
// artist or the current lyric line, heart and add-to-playlist; centre: play
// mode, previous, play/pause, next and download, kept centred in the row;
// right: elapsed and total time, the audio-quality selector and the
// listen-together, share, video-share, desktop-lyrics, volume and play-queue
// buttons. A thin seek slider floats along the bar's top edge and a volume
// panel pops up above the volume button; both live in the bar's top-level
// window (moved there when the bar is re-hosted) and are deleted with the bar.
//
// The bar never starts, stops or seeks playback: clicks become signals for the
// main window, which feeds the bar through the setters. The engine is used
// for the volume and to show state, position and duration. Texts from the
// service and from tags are shown as plain text. GUI thread only.
class PlayerBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBarHeight = 92;
    static constexpr int kGlassRadius = 22;
    static constexpr int kSpinTickMs = 16;

    explicit PlayerBar(PlayerEngine* engine, QWidget* parent = nullptr);
    ~PlayerBar() override;

    void relayoutChrome();
    void setChromeVisible(bool visible);
    void setFloatingProgressSuppressed(bool suppressed);
    void setCoverVisible(bool visible);

    void setCurrentMusicId(int id);
    int currentMusicId() const { return m_currentMusicId; }
    void setSongInfo(const QString& title, const QString& artist, const QString& coverUrl);
    void setCoverPixmap(const QPixmap& cover);
    void refreshFavoriteTips();
    void setCoverUnknownPlaceholder();
    void setFavoriteStatus(bool favorite);
    void setFavoriteCount(int count);
    void setDesktopLyricsChecked(bool checked);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void updatePlayModeBtn(const QString& mode);
    void setTogetherActive(bool active);
    void updateVideoShareUi(bool visible, bool busy, const QString& status);
    void retranslate();
    void applyShellBackdropChrome();
    void refreshGlassBackdrop();

    // Disables the qualities above `quality`; with `apply` the selection is
    // lowered to it without touching the stored preference or emitting.
    void setMaxQuality(const QString& quality, bool apply);
    // The key to request: the stored preference, whatever the ceiling.
    QString selectedAudioQuality() const;
    // Selects the item of `quality` (trimmed, any case); false for no item.
    bool setAudioQuality(const QString& quality);
    // Shows a volume in percent without setting it on the engine.
    void setVolumePercentSynced(int percent);

    PlayerProgressSlider* progressSlider() const { return m_progress; }
    VolumePopup* volumePopup() const { return m_volumePopup; }

public Q_SLOTS:
    void setBarLyricLine(const QString& displayText, int lineIndex, bool trackHasLyrics);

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
    void videoShareClicked();
    void volumeSettingsClicked(int musicId);
    void playModeClicked();
    void audioQualityChanged(const QString& quality);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void setupVolumePanel();
    void layoutPlayerBarChrome();
    void layoutCenterControls();
    void updateState();
    void onThemeChanged();
    void applyGlassPreset();
    void onPositionChanged(qint64 ms);
    // The position as the time and the bar show it for a duration (unknown
    // when not above 0).
    void showPosition(qint64 ms, qint64 durationMs);
    void onSliderReleased();
    void onSpinTick();
    void onQualityIndexChanged(int index);
    void showMusicGlyph();
    void redrawOwnCover();
    void refreshBarLyricSlot();
    void refreshLocalBadge();
    void applyLocalBadgeChrome();
    void updateTitleMarqueeWidth();
    void postTitleUpdate();
    // Lays the title row and its block out at once for the title's width.
    void settleTitleRow();
    int playerBarSideBudget() const;
    void setupKeyboard();
    bool handleVolumeKey(int key);
    bool handleSeekKey(int key);

    QPointer<PlayerEngine> m_engine;
    qint64 m_lastPositionMs = 0; // the last position the engine reported
    GlassWidget* m_glassSurface = nullptr;
    QPointer<PlayerProgressSlider> m_progress;
    QWidget* m_mainRow = nullptr;
    QWidget* m_left = nullptr;
    QWidget* m_center = nullptr;
    QWidget* m_centerSpacer = nullptr;
    QWidget* m_right = nullptr;
    QWidget* m_titleRow = nullptr;
    QPushButton* m_cover = nullptr;
    QLabel* m_localBadge = nullptr;
    PbMarqueeLabel* m_song = nullptr; // the title marquee
    PbLyricArtistSlot* m_lyricSlot = nullptr;
    QPushButton* m_heartBtn = nullptr;
    QPushButton* m_addToPlaylistBtn = nullptr;
    QPushButton* m_playModeBtn = nullptr;
    QPushButton* m_prevBtn = nullptr;
    QPushButton* m_playBtn = nullptr;
    QPushButton* m_nextBtn = nullptr;
    QPushButton* m_downloadBtn = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_total = nullptr;
    QComboBox* m_quality = nullptr;
    QPushButton* m_togetherBtn = nullptr;
    QPushButton* m_shareBtn = nullptr;
    QPushButton* m_videoShareBtn = nullptr;
    QPushButton* m_desktopLrcBtn = nullptr;
    QWidget* m_volumeWrapper = nullptr;
    QPushButton* m_volumeBtn = nullptr;
    QPushButton* m_playlistBtn = nullptr;
    VolumePopup* m_volumePopup = nullptr;
    // The video share button's state as last given, which a language
    // switch shows again in the new words.
    bool m_videoShareBusy = false;
    QString m_videoShareStatus;

    int m_currentMusicId = 0;
    bool m_chromeVisible = true;
    bool m_floatingProgressSuppressed = false;
    bool m_marqueeUpdatePending = false;
    bool m_titleIsPlaceholder = true;  // "not playing"
    bool m_artistIsPlaceholder = true; // "unknown"
    // What the cover shows: a picture, or one of the bar's own drawings,
    // which a language or look switch draws again.
    enum class CoverDrawing { Picture, UnknownCaption, MusicGlyph };
    CoverDrawing m_coverDrawing = CoverDrawing::Picture;
    bool m_loading = false;
    int m_spinAngle = 0;
    QTimer* m_spinTimer = nullptr;
    WidgetOnScreen m_onScreen;

    QString m_preferredQuality = QStringLiteral("hq");
    QString m_barLyricText;
    int m_barLyricIndex = -1;
    bool m_barTrackHasLyrics = false;
    ServiceCoverRequest m_coverRequest;
};
