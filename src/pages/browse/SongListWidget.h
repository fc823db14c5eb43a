#pragma once

#include "service/MusicInfo.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QWidget>

#include <functional>

class EdgeFadeOverlay;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class SongCardWidget;

// The one song table of the program. Only the rows in view and four on each
// side exist as pooled SongCardWidget cards, bound to songs as the user
// scrolls; rows are 76 px high on an 82 px pitch. The list owns the batch
// selection (by song id), a download-task mode, two floating buttons and the
// standard song context menu; every other action goes out through the
// callbacks, which the page sets before setSongs. Callbacks run at every
// fresh bind and must stay cheap. GUI thread only.
class SongListWidget : public QWidget
{
    Q_OBJECT
public:
    enum ListDisplayMode : int { Album = 0, PlayCount = 1, UploadTime = 2 };

    static constexpr int kRowHeight = 76;
    static constexpr int kRowPitch = 82;
    static constexpr int kBottomRoom = 74;
    static constexpr int kExtraRows = 4;
    static constexpr int kImmediateLayoutMax = 40;
    static constexpr int kUpdateIntervalMs = 16;
    static constexpr int kDefaultCoverSettleMs = 120;
    // The floating buttons' column at the right of the list: 42 px buttons
    // 10 px from the edge, and 4 px between them and the rows, which end
    // before it so the buttons never cover a row's controls.
    static constexpr int kFloatingButtonSide = 42;
    static constexpr int kFloatingButtonInset = 10;
    static constexpr int kFloatingColumn = kFloatingButtonSide + kFloatingButtonInset + 4;

    explicit SongListWidget(QWidget* parent = nullptr);
    ~SongListWidget() override;

    std::function<void(const MusicInfo&)> onPlay;
    std::function<void(const MusicInfo&)> onPlayButton;
    std::function<void(const MusicInfo&, const QPoint& globalPos)> onContextMenu;
    std::function<void(const MusicInfo&)> onFavorite;
    std::function<bool(int musicId)> isInQueue;
    std::function<void(const MusicInfo&)> onToggleQueue;
    std::function<void(int musicId)> onHeartClicked;
    std::function<void(const MusicInfo&)> onDownload;
    std::function<void(int musicId)> onCancelDownload;
    std::function<void()> onPlayPause;
    std::function<bool(int musicId)> isFavorited;
    std::function<bool(int musicId)> isDownloaded;
    std::function<bool(int musicId)> isDownloadActive;
    std::function<qint64(int musicId)> downloadReceived;
    std::function<qint64(int musicId)> downloadTotal;
    // Why the download of `musicId` failed; empty while it has not.
    std::function<QString(int musicId)> downloadFailure;

    void setSongs(const QList<MusicInfo>& songs);
    const QList<MusicInfo>& songs() const { return m_songs; }
    void setListDisplayMode(ListDisplayMode mode);
    ListDisplayMode listDisplayMode() const { return m_displayMode; }
    void retranslate();
    void applyTheme();
    void setCurrentPlayingId(int id);
    void setPlaybackPaused(bool paused);
    void refreshFavoriteDisplay();
    void refreshDownloadDisplay();
    void setShowDownloadActions(bool show);
    void setDownloadTaskMode(bool on);
    void refreshDownloadProgress();
    void setRemoveMode(bool on);
    void setBatchMode(bool on);
    bool isBatchMode() const { return m_batchMode; }
    void clearBatchSelection();
    void setBatchSelectAll(bool all);
    QList<MusicInfo> batchSelectedSongs() const;
    bool batchAllSelected() const;
    int scrollOffset() const;
    void scrollToOffset(int offset);
    void scrollToPlaying();
    void scrollToTop();
    bool hasCurrentPlaying() const { return m_playingRow >= 0; }
    // The row the keyboard is on (-1 none); Enter plays it.
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);
    void showStandardContextMenu(const MusicInfo& song, const QPoint& globalPos);

    // Covers are asked for only for rows still bound this long after the
    // last pass over the rows; settable for tests.
    void setCoverSettleMs(int ms);

    // For tests and benchmarks.
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* container() const { return m_container; }
    QWidget* edgeFadeOverlay() const;
    bool topFadeShown() const;
    bool bottomFadeShown() const;
    QPushButton* scrollToPlayingButton() const { return m_toPlaying; }
    QPushButton* scrollToTopButton() const { return m_toTop; }
    // Bound rows in ascending order, and the card of a row (null when unbound).
    QList<int> boundRows() const;
    SongCardWidget* cardForRow(int row) const { return m_active.value(row); }
    int pooledCardCount() const { return int(m_pool.size()); }
    int createdCardCount() const { return m_created; }
    // Runs the pending pass over the rows at once.
    void updateVisibleRowsNow() { updateVisibleRows(); }
    // The width of every row: the viewport's, short of the floating buttons'
    // column.
    int rowWidth() const;

Q_SIGNALS:
    void scrolled(int scrollTop);
    void batchSelectionChanged(int count);
    void batchModeChanged(bool enabled);
    // Escape in batch mode: the page leaves it as its exit button does.
    void batchExitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scrollRowIntoView(int row);
    bool showsCurrentRow() const;
    void refreshCurrentRowMarks();
    int firstRowInView() const;
    void setupUi();
    void updateVisibleRows();
    SongCardWidget* acquireCard();
    void releaseCard(SongCardWidget* card);
    void toggleBatchSelection(const MusicInfo& song);
    void syncBatchToVisibleRows();
    void pruneBatchSelection();
    void refreshPlayingState();
    void rebuildCurrentRowCache();
    void scheduleVisibleUpdate();
    void syncContainerHeight();
    void updateHeaderColumnWidths();
    void updateEdgeFade();
    void dispatchContextMenu(const MusicInfo& song, const QPoint& globalPos);
    void requestSettledCovers();
    void onScrollValueChanged(int value);
    void applyFloatingButtonsLook(bool dark);

    QList<MusicInfo> m_songs;
    ListDisplayMode m_displayMode = Album;
    int m_playingId = -1;
    int m_playingRow = -1;
    bool m_paused = false;
    bool m_removeMode = false;
    bool m_showDownloadActions = true;
    bool m_downloadTaskMode = false;
    bool m_batchMode = false;
    QSet<int> m_selectedIds;
    QSet<int> m_checkedRows;
    int m_currentRow = -1;
    bool m_keyboardCurrent = false; // the current row was reached by keyboard
    int m_durationWidth = 50;
    QHash<int, SongCardWidget*> m_active;
    QList<SongCardWidget*> m_pool;
    int m_created = 0;
    QTimer* m_updateTimer = nullptr;
    QTimer* m_coverTimer = nullptr;

    QWidget* m_header = nullptr;
    QLabel* m_indexHeader = nullptr;
    QLabel* m_titleHeader = nullptr;
    QLabel* m_secondaryHeader = nullptr;
    QLabel* m_actionsHeader = nullptr;
    QLabel* m_durationHeader = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_container = nullptr;
    EdgeFadeOverlay* m_fade = nullptr;
    QPushButton* m_toPlaying = nullptr;
    QPushButton* m_toTop = nullptr;
};
