#pragma once

#include "pages/browse/SongContextMenuPopup.h"
#include "service/MusicInfo.h"
#include "sharing/LanDeviceInfo.h"
#include "sharing/LanQueueSnapshotInfo.h"
#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class BatchActionBar;
class PlaylistItemCard;
class QComboBox;
class QKeyEvent;
class QGraphicsDropShadowEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class RightEdgeDrawer;

// Takes the last idle card of `pool`, or makes a new empty one under `parent`.
PlaylistItemCard* acquirePlaylistCard(QWidget* parent, QList<QWidget*>& pool);
// Hides the card, empties its hooks, clears its selected look and puts it
// back into `pool`; nothing for a null card.
void releasePlaylistCard(PlaylistItemCard* card, QList<QWidget*>& pool);

// The play-queue drawer: a 400 px panel that slides in over the right edge of
// its host and lists one of three track lists, chosen afresh by every
// refresh: a listen-together room's shared list while a room is active, else
// the queue of the LAN device picked in its device selector (read-only), else
// the local play queue, which the user edits here (remove, play next, batch
// removal, keep only the current track). Rows are cards made only for the
// rows in and near the viewport and recycled through a pool.
//
// From the keyboard the list is one Tab stop with a row of its own, marked
// with the focus ring: the arrow keys, Page Up/Down, Home and End move it,
// Enter plays the row (ticks it in batch mode), the Menu key opens its menu
// and Delete takes it out of the list, as its buttons do.
//
// It never plays anything itself: it asks the main window through its signals
// and reads favourites and downloads through the window's hooks. Titles,
// artists and device names come from the service, a room or a LAN peer and
// are shown as plain text. GUI thread only.
class PlaylistPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 400;
    static constexpr int kSlideMs = 250;
    static constexpr int kRowPitch = 80;
    static constexpr int kCardInset = 16;
    static constexpr int kRowsBeyondViewport = 4;

    // What the drawer reads of the LAN devices: LanDeviceManager's, unless a
    // test put in its own through PlaylistPanelTestAccess.
    struct LanView
    {
        std::function<QList<LanDeviceInfo>()> devices;
        std::function<QString()> selectedDeviceId;
        std::function<LanQueueSnapshotInfo()> snapshot;
        std::function<void(const QString& deviceId)> selectDevice;
    };

    explicit PlaylistPanel(QWidget* parent);

    void setTogetherState(bool inRoom, const QVariantMap& roomPlaylist, bool connected);
    void setFullPlayerMode(bool fullPlayer);
    void setLiquidGlassBackdrop(const QImage& image, const QRect& region);
    void syncToHost();
    void refreshFavoriteDisplay();
    bool isOpen() const;
    bool fullPlayerMode() const { return m_fullPlayerMode; }
    QRect liquidGlassRegion() const { return m_backdrop.rect(); }
    const QImage& liquidGlassImage() const { return m_backdrop.image(); }

    std::function<bool(int musicId)> isFavoriteHook;
    std::function<void(const MusicInfo&)> favoriteToggleHook;
    std::function<void(const MusicInfo&)> downloadHook;

    // The shown list, as the last refresh built it.
    const QList<MusicInfo>& rows() const { return m_rows; }
    int currentRow() const { return m_currentIndex; }
    // The keyboard's row, or -1.
    int keyboardRow() const { return m_keyRow; }
    bool isRemoteMode() const { return m_remoteMode; }
    bool isInRoom() const { return m_inRoom; }
    bool isBatchMode() const { return m_batchMode; }

    void showSongMenu(const MusicInfo& song, const QPoint& globalPos);
    QList<MusicInfo> batchSelectedSongs() const;
    QList<SongContextMenuPopup::Entry> buildBatchMenuEntries();
    QPoint batchMenuAnchorPos() const;

public Q_SLOTS:
    void refresh();
    void refreshDevices();
    void refreshRemoteQueue();
    void retranslate();
    void openDrawer();
    void closeDrawer();
    void showPanel() { openDrawer(); }
    void hidePanel() { closeDrawer(); }
    void togglePanel();
    void showBatchActionsMenu();
    void enterBatchMode();
    void exitBatchMode();
    void removeSelectedFromQueue();

Q_SIGNALS:
    void playRequested(int musicId);
    void remoteReplaceRequested(bool play);
    void hideRequested();
    void drawerClosed();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchUnfavoriteRequested(const QList<int>& musicIds);
    void togetherClearRequested();
    void togetherRemoveRequested(const QString& entryId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PlaylistPanelTestAccess;

    void setupUi();
    // Gives the footer's buttons the rows' left and right edges, which move
    // with the list's scroll bar.
    void alignFooterToRows();
    void applyPanelChrome();
    void updateFooterButtonIcons();
    void updateCountLabel();
    void applyTogetherHeader();
    void syncContainerHeight();
    void clearAllCards();
    void updateVisibleRows();
    void bindRowCard(PlaylistItemCard* card, int row);
    void scrollToCurrent();
    // Keys on the list; true when one was taken.
    bool listKey(QKeyEvent* event);
    void setKeyboardRow(int row);
    // The cards show the keyboard's row while the list holds the focus.
    void refreshKeyboardMark();
    void scrollRowIntoView(int row);
    // The local queue's current entry moved (a track started by itself or
    // by request): the mark and the locate button follow it.
    void followQueueCurrent(int index);
    void syncBatchToVisibleRows();
    void refreshBatchBar();
    void toggleSelection(const MusicInfo& song);
    void toggleSelectAll();
    void runFooterListAction();
    void buildRoomRows();
    bool isDark() const;
    int cardWidth() const;

    // The LAN devices and the room's current entry id as the drawer reads them.
    LanView m_lanView;
    std::function<QString()> m_roomCurrentEntry;

    LiquidGlass::Backdrop m_backdrop;
    LiquidGlass::Surface m_glass;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    QPushButton* m_footerListButton = nullptr;
    QPushButton* m_footerLocateButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QWidget* m_footer = nullptr;
    QStackedWidget* m_headerActions = nullptr;
    QWidget* m_batchPage = nullptr;
    QPushButton* m_batchManageButton = nullptr;
    BatchActionBar* m_batchBar = nullptr;
    QPointer<SongContextMenuPopup> m_batchPopup;

    QHash<int, PlaylistItemCard*> m_visibleCards;
    QList<QWidget*> m_cardPool;
    QList<MusicInfo> m_rows;
    int m_currentIndex = -1;
    int m_keyRow = -1;
    bool m_keyRowShown = false;
    bool m_remoteMode = false;
    bool m_inRoom = false;
    bool m_roomConnected = false;
    QVariantMap m_roomPlaylist;
    QStringList m_roomEntryIds;
    QString m_currentEntryId;
    bool m_fullPlayerMode = false;
    bool m_batchMode = false;
    QSet<int> m_selectedIds;
    RightEdgeDrawer* m_drawer = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
};
