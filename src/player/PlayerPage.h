#pragma once

#include "service/MusicInfo.h"

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>

class AmllLyricsView;
class ApiClient;
class PlayerEngine;
class PlayerPageBackdrop;
class PlayerPageControlBar;
class PlayerPageCover;
class PlayerPageLyrics;
class PlayerPageQuality;
class PlayerPageTogether;
class PlayerPageVideoRender;
class QLabel;
class QPushButton;
class QScrollArea;
class QWindow;

// The full-window now-playing page: a top bar with the listen-together strip,
// the cover and the track's texts on the left, the word-timed lyrics on the
// right and the control bar at the foot, all over a backdrop tinted from the
// cover. The page is the frame: it builds the tree, places the bars, sizes and
// elides the texts, styles itself for the dark and light look and forwards to
// the collaborators it owns (the control bar; the cover with its tint; the
// backdrop). It never starts or stops playback: the main window acts on its
// signals and feeds it through the operations below. Texts from the service
// and from tags are shown as plain text. GUI thread only.
class PlayerPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTopBarHeight = 80;

    PlayerPage(PlayerEngine* engine, ApiClient* apiClient, QWidget* parent);
    ~PlayerPage() override;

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
    QString serializeLyricsForDesktop() const;
    // `maxMembers`: the room's capacity as the service gives it (0: not given).
    void setTogetherState(bool active, const QVariantList& members, bool connected, int maxMembers = 0);
    void setDesktopLyricsChecked(bool checked);
    void setOpenTransitionActive(bool active);
    void setUnderlaySnapshot(const QPixmap& snapshot, const QSize& size);
    void refreshUnderlayBackdrop(QWidget* source, const QSize& size);

    // Icon colours of the control bar, mixed from the cover's tint.
    QColor idleIconColor() const;
    QColor accentIconColor() const;

    // What a press in the top band does with the window; by default the
    // window manager's move. Tests record it (nothing moves offscreen).
    using WindowMover = std::function<void(QWindow*)>;
    void setWindowMover(WindowMover mover);

    // Width the title, artist and album are elided to, from the cover side,
    // the left panel's width and the page height.
    static int metaTextWidth(int coverSide, int leftPanelWidth, int pageHeight);

    PlayerPageControlBar* controlBar() const { return m_controls; }
    PlayerPageCover* cover() const { return m_cover; }
    AmllLyricsView* lyricsView() const { return m_lyricsView; }
    PlayerPageLyrics* lyrics() const { return m_lyrics; }
    PlayerPageQuality* quality() const { return m_quality; }
    PlayerPageTogether* together() const { return m_together; }
    PlayerPageBackdrop* backdrop() const { return m_backdrop.get(); }
    PlayerPageVideoRender* videoRender() const { return m_videoRender; }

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUi();
    void forwardControlBar();
    void layoutPlayerPageChrome();
    void applyPlayerPageStyle();
    void applyMetaLabelFonts();
    void applyMetaTextElide();
    void relayoutLeftInfoColumn();
    // The meta panel's height for what it shows now.
    int metaPanelHeight() const;
    // The height left for the cover in the content between the bars, after
    // the texts and the render row under it.
    int coverHeightRoom() const;
    void updateMetaIcons();
    void refreshCoverLayout();
    void onTintChanged();
    void onThemeChanged();
    bool isInteractiveTarget(QObject* target) const;

    PlayerEngine* m_engine = nullptr;
    ApiClient* m_apiClient = nullptr;
    std::unique_ptr<PlayerPageBackdrop> m_backdrop;
    PlayerPageControlBar* m_controls = nullptr;
    PlayerPageCover* m_cover = nullptr;
    PlayerPageLyrics* m_lyrics = nullptr;
    PlayerPageQuality* m_quality = nullptr;
    PlayerPageTogether* m_together = nullptr;
    PlayerPageVideoRender* m_videoRender = nullptr;
    WindowMover m_windowMover;

    QWidget* m_topBar = nullptr;
    QWidget* m_memberStrip = nullptr;
    QPushButton* m_leaveTogetherBtn = nullptr;
    QWidget* m_contentHost = nullptr;
    QWidget* m_leftPanel = nullptr;
    QWidget* m_infoColumn = nullptr;
    QWidget* m_metaPanel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_qualityRow = nullptr;
    QWidget* m_artistRow = nullptr;
    QLabel* m_artistIcon = nullptr;
    QLabel* m_artistLabel = nullptr;
    QWidget* m_albumRow = nullptr;
    QLabel* m_albumIcon = nullptr;
    QLabel* m_albumLabel = nullptr;
    QWidget* m_rightPanel = nullptr;
    QScrollArea* m_lyricsScroll = nullptr;
    AmllLyricsView* m_lyricsView = nullptr;

    int m_currentMusicId = 0;
    QString m_fullTitle;
    QString m_fullArtist;
    QString m_fullAlbum;
    bool m_titleIsFallback = true;
    bool m_artistIsFallback = true;
    QString m_coverUrl;
    int m_durationSec = 0;
    bool m_togetherActive = false;
    bool m_openTransitionActive = false;
    // A theme change came while the page was hidden: it takes the new look
    // when it is shown.
    bool m_lookStale = false;
};
