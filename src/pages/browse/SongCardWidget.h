#pragma once

#include "service/MusicInfo.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPushButton;
class RoundCoverLabel;

// The local-file badge of a song row: object name "localMusicBadge" and its
// gradient pill style for the dark or light look. Nothing for a null label.
void styleLocalMusicBadge(QLabel* label, bool dark);
// Shows the badge exactly for a local song, with its text and style.
void updateLocalMusicBadge(QLabel* label, bool isLocal, bool dark);

// One 76 px row of the shared song list, bound to one song at a time and
// recycled through the list's pool: number (or playing marker, hover play
// buttons, batch check box), cover, title with its badges, artist, one
// secondary column, heart, download, duration and more. In download-task mode
// the secondary column gives way to a progress display and the heart becomes
// a cancel button. The card never acts on a song itself: every action goes
// out through one of its callbacks, and an empty callback does nothing.
//
// Titles, artists and albums come from outside and are shown as plain text.
// Covers are scaled once to the cover size when they arrive. GUI thread only.
class SongCardWidget : public QWidget
{
    Q_OBJECT
public:
    // Same values as the list's display modes.
    enum DisplayMode : int { Album = 0, PlayCount = 1, UploadTime = 2 };

    static constexpr int kHeight = 76;
    static constexpr int kCoverSide = 50;
    static constexpr double kUnplayableOpacity = 0.45;

    explicit SongCardWidget(QWidget* parent = nullptr);
    ~SongCardWidget() override;

    // Shows `music` at `row` (shown as row + 1). Rebinding the same song
    // (same id, cover, local path, quality and playability) only moves it to
    // the new row.
    void bind(const MusicInfo& music, int row);
    // Before the card goes back to the pool: no cover wait, no hover, no
    // pending batch click.
    void prepareForPool();

    void setDisplayMode(DisplayMode mode);
    DisplayMode displayMode() const { return m_displayMode; }
    // The text the current mode gives for the bound song.
    QString secondaryColumnText() const;
    void setDurationColumnWidth(int width);

    void setPlaying(bool playing);
    void setPaused(bool paused);
    void setFavorited(bool favorited);
    void setDownloaded(bool downloaded);
    void setRemoveMode(bool on);
    void setShowDownloadButton(bool show);
    void setDownloadTaskMode(bool on);
    void setBatchMode(bool on);
    void setBatchChecked(bool checked);
    void setHover(bool hovered);
    // The row the keyboard is on in a focused list: it wears the focus ring.
    void setKeyboardCurrent(bool current);
    bool isKeyboardCurrent() const { return m_keyboardCurrent; }
    // What a double-click does: play the song, or say it cannot be played.
    void activate();
    // Always stored; shown at once only in download-task mode.
    // A non-empty `failure` shows the item as failed, with that reason.
    void setDownloadTaskState(bool active, qint64 received, qint64 total, const QString& failure = QString());

    // Restyles the card for the current look. The card does not follow theme
    // changes by itself: its list calls this, once per change.
    void applyTheme();

    const MusicInfo& music() const { return m_music; }
    int boundMusicId() const { return m_music.id; }
    int row() const { return m_row; }
    bool isHovered() const { return m_hovered; }
    bool isPlaying() const { return m_playing; }
    bool isBatchMode() const { return m_batchMode; }
    bool isBatchChecked() const { return m_batchChecked; }
    bool isDownloadTaskMode() const { return m_downloadTaskMode; }
    // The key of the cover last asked for; empty when none is awaited or shown.
    const QString& pendingCoverKey() const { return m_pendingCoverKey; }
    // While held, binding shows a cached cover or the placeholder but sends no
    // request; requestHeldCover() then asks for the bound song's cover. Lets
    // the list skip the covers of rows a fling only passed by.
    void setCoverFetchHeld(bool held) { m_coverFetchHeld = held; }
    void requestHeldCover();
    bool hasHeldCover() const { return m_coverFetchWaiting; }

    std::function<void(const MusicInfo&)> onPlay;
    std::function<void(const MusicInfo&)> onPlayButton;
    std::function<void(int musicId)> onHeartClicked;
    std::function<void(const MusicInfo&)> onDownload;
    std::function<void(int musicId)> onCancelDownload;
    std::function<void()> onPlayPause;
    std::function<void(const MusicInfo&, const QPoint& globalPos)> onContextMenu;
    std::function<void(const MusicInfo&)> onBatchToggle;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildLayout();
    void watchDescendants(QWidget* widget);
    bool isButton(const QObject* object) const;
    void loadCover();
    void showCover(const QPixmap& pixmap);
    void showCoverPlaceholder();
    QString coverKeyFor(const MusicInfo& music, QString* address);
    void updateSecondaryColumn();
    void updateIndexColumn();
    void updateHoverOverlays();
    void placeHoverButtons();
    void updateQualityBadge();
    void updateLrcBadge();
    void updateDownloadIcon();
    void updateHeartIcon();
    void updateMoreIcon();
    void updateHoverButtonIcons();
    void updateDownloadTaskUi();
    void updateBatchBox();
    void applyDownloadButtonVisibility();
    void setHovered(bool hovered);
    void scheduleHoverCheck();
    void handleDoubleClick(QEvent* event);
    void onLiquidGlassProgress(double progress);

    MusicInfo m_music;
    int m_row = 0;
    DisplayMode m_displayMode = Album;
    QString m_secondaryText;
    bool m_playing = false;
    bool m_paused = false;
    bool m_hovered = false;
    bool m_removeMode = false;
    bool m_favorited = false;
    bool m_downloaded = false;
    bool m_showDownloadButton = true;
    bool m_downloadTaskMode = false;
    bool m_taskActive = false;
    qint64 m_received = 0;
    qint64 m_total = 0;
    QString m_taskFailure;
    bool m_batchMode = false;
    bool m_batchChecked = false;
    bool m_keyboardCurrent = false;
    bool m_batchClickArmed = false;
    bool m_built = false;
    // What the badges and the download button show now (-1: nothing yet),
    // so that a rebind sets only what changed.
    int m_shownQualityBadge = -1;
    int m_shownDownloadIcon = -1;
    bool m_lrcBadgeStyled = false;
    double m_glassProgress = 0.0;
    QString m_pendingCoverKey;
    QString m_heldCoverAddress;
    bool m_coverFetchHeld = false;
    bool m_coverFetchWaiting = false;
    QMetaObject::Connection m_coverConnection;
    LiquidGlass::Surface m_glass;

    // The inputs of the last computed cover key (cover address, id and the
    // service base), so an unchanged song skips parsing its address again.
    QString m_keyCoverUrl;
    int m_keyId = 0;
    QByteArray m_keyApiBase;
    QString m_keyAddress;
    QString m_key;
    bool m_keyValid = false;

    QWidget* m_content = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QWidget* m_indexColumn = nullptr;
    QLabel* m_indexLabel = nullptr;
    QPushButton* m_batchBox = nullptr;
    QPushButton* m_hoverPlay = nullptr;
    QPushButton* m_hoverPlayPause = nullptr;
    RoundCoverLabel* m_cover = nullptr;
    QLabel* m_localBadge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_qualityBadge = nullptr;
    QLabel* m_lrcBadge = nullptr;
    QLabel* m_artist = nullptr;
    QLabel* m_secondary = nullptr;
    QWidget* m_taskPanel = nullptr;
    QLabel* m_taskLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_heart = nullptr;
    QPushButton* m_download = nullptr;
    QLabel* m_duration = nullptr;
    QPushButton* m_more = nullptr;
};
