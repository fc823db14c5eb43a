/*
 * Shows one of three lists in a sliding drawer: the local play queue, a LAN device's queue
 * snapshot, or a shared room's queue. refresh() picks the source, copies it into m_rows and
 * m_currentIndex, and rebuilds the view, so most signals and mode changes end there. Rows are
 * virtualised: updateVisibleRows keeps cards for the rows near the viewport, takes them from and
 * returns them to a pool, and bindRowCard gives each its row's state and hooks. Mouse hooks,
 * keyboard handling and the menus then act on the local queue directly or emit a request signal.
 * Batch mode belongs to the local queue and tracks ticked songs by id, so selection survives cards
 * being recycled.
 */
#include "pages/library/PlaylistPanel.h"

#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "app/Icons.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/SongMenuBuilder.h"
#include "pages/library/PlaylistItemCard.h"
#include "playback/PlaylistManager.h"
#include "sharing/LanDeviceManager.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/FocusRing.h"
#include "shell/KeyboardFocus.h"
#include "shell/RightEdgeDrawer.h"
#include "shell/Toast.h"
#include "shell/glass/LiquidGlass.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Puts n in place of each "%1" and leaves any later placeholder alone, so a caller can still fill
// that one with arg(), as updateCountLabel does for the room's line.
QString withCount(const char* key, int n)
{
    return I18n::instance()->trCount(QLatin1String(key), n).replace(QLatin1String("%1"), QString::number(n));
}

} // namespace

// ---- The card pool

PlaylistItemCard* acquirePlaylistCard(QWidget* parent, QList<QWidget*>& pool)
{
    // Takes the card released last, or creates one when the pool is empty. The cast relies on the
    // pool holding nothing but cards put there by releasePlaylistCard. A reused card comes back
    // hidden and still carries its former song and parent, so it has to go through bindRowCard
    // before it is of use.
    if (!pool.isEmpty())
        return static_cast<PlaylistItemCard*>(pool.takeLast());
    return new PlaylistItemCard(MusicInfo(), 0, false, parent);
}

// Parks a card for reuse instead of deleting it. The caller must also drop it from m_visibleCards,
// otherwise the same card would be reachable both as a visible row and through the pool.
void releasePlaylistCard(PlaylistItemCard* card, QList<QWidget*>& pool)
{
    if (!card)
        return;
    card->hide();
    // The ring and the tick belong to the row, not to the card. They are cleared here so that the
    // next row bound to this card does not start with them; bindRowCard sets them again where they
    // apply.
    if (card->keyboardCurrent) {
        card->keyboardCurrent = false;
        card->update();
    }
    // The hooks capture the panel and act on its present mode. Emptying them leaves a parked card
    // with nothing to call until it is bound again.
    card->playHook = nullptr;
    card->removeHook = nullptr;
    card->removeEntryHook = nullptr;
    card->menuHook = nullptr;
    card->selectHook = nullptr;
    if (card->selected) {
        card->selected = false;
        card->update();
    }
    pool.append(card);
}

// ---- Construction

PlaylistPanel::PlaylistPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playlistPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(kDrawerWidth);
    hide();

    // The LAN manager and the room client are reached through these function objects, and the rest
    // of the panel tests each one before calling it. They have to be set before refreshDevices and
    // refresh run at the end of the constructor, since those read the device list and the
    // selection through them.
    LanDeviceManager* lan = LanDeviceManager::instance();
    m_lanView.devices = [lan] { return lan->devices(); };
    m_lanView.selectedDeviceId = [lan] { return lan->selectedDeviceId(); };
    m_lanView.snapshot = [lan] { return lan->remoteSnapshot(); };
    m_lanView.selectDevice = [lan](const QString& id) { lan->selectDevice(id); };
    m_roomCurrentEntry = [] { return TogetherRoomClient::instance()->currentEntryId(); };

    m_drawer = new RightEdgeDrawer(this, kDrawerWidth, kSlideMs, kSlideMs);
    connect(m_drawer, &RightEdgeDrawer::closed, this, &PlaylistPanel::drawerClosed);

    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(28);
    m_shadow->setOffset(-6, 0);
    m_shadow->setColor(QColor(0, 0, 0, 100));
    setGraphicsEffect(m_shadow);

    // The widgets must exist before applyPanelChrome styles them, and both steps come before the
    // signals are connected, because the slots use those widgets without checking for null.
    setupUi();
    applyPanelChrome();

    connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, this,
            [this] { update(); });
    // Chrome first, then the rows: refresh rebinds and restyles the cards and rebuilds the empty
    // hint's sheet, which depends on the look as well.
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] {
        applyPanelChrome();
        refresh();
    });
    connect(PlaylistManager::instance(), &PlaylistManager::playlistChanged, this, &PlaylistPanel::refresh);
    // A change of track alone does not rebuild the list; followQueueCurrent moves the mark between
    // the cards in view.
    connect(PlaylistManager::instance(), &PlaylistManager::currentIndexChanged, this,
            &PlaylistPanel::followQueueCurrent);
    connect(lan, &LanDeviceManager::devicesChanged, this, &PlaylistPanel::refreshDevices);
    connect(lan, &LanDeviceManager::remoteQueueChanged, this, &PlaylistPanel::refreshRemoteQueue);

    refreshDevices();
    refresh();
}

// Builds the drawer from top to bottom: header with the device selector, the batch strip, the list
// and the footer. Texts and colours that depend on mode or theme are filled in again later by
// applyTogetherHeader, updateFooterButtonIcons and applyPanelChrome.
void PlaylistPanel::setupUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ppHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 12, 8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_titleLabel = new QLabel(I18n::text("playQueue"), header);
    m_titleLabel->setObjectName(QStringLiteral("ppTitle"));
    m_countLabel = new QLabel(header);
    m_countLabel->setObjectName(QStringLiteral("ppCount"));
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_countLabel);
    headerRow->addLayout(titles, 1);
    m_deviceCombo = new QComboBox(header);
    m_deviceCombo->setObjectName(QStringLiteral("ppDeviceCombo"));
    LiquidGlass::installComboBox(m_deviceCombo);
    m_deviceCombo->setMinimumWidth(130);
    m_deviceCombo->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_deviceCombo, 0, Qt::AlignVCenter);
    connect(m_deviceCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports index -1 when it loses its last item. No device stands behind that,
        // so it must not reach selectDevice.
        if (index < 0)
            return;
        // The item's data is the device id, and the first entry carries an empty one, so choosing
        // "this device" passes an empty id. The refresh below then reads the selection back to
        // decide between the local and the remote list.
        if (m_lanView.selectDevice)
            m_lanView.selectDevice(m_deviceCombo->itemData(index).toString());
        refresh();
    });
    m_closeButton = new QPushButton(header);
    m_closeButton->setObjectName(QStringLiteral("ppClose"));
    m_closeButton->setFixedSize(32, 32);
    m_closeButton->setFlat(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    connect(m_closeButton, &QPushButton::clicked, this, &PlaylistPanel::hideRequested);
    root->addWidget(header);

    // Two pages share this strip: page 0 with the batch-manage button and the batch bar itself.
    // enterBatchMode and exitBatchMode switch between them, and the fixed height keeps the list
    // from jumping when they do.
    m_headerActions = new QStackedWidget(this);
    m_headerActions->setObjectName(QStringLiteral("ppHeaderActions"));
    m_headerActions->setFixedHeight(40);
    m_batchPage = new QWidget(m_headerActions);
    auto* batchRow = new QHBoxLayout(m_batchPage);
    batchRow->setContentsMargins(16, 0, 16, 8);
    batchRow->setSpacing(12);
    m_batchManageButton = new QPushButton(I18n::text("batchManage"), m_batchPage);
    m_batchManageButton->setObjectName(QStringLiteral("ppBatchManage"));
    m_batchManageButton->setFixedHeight(32);
    m_batchManageButton->setCursor(Qt::PointingHandCursor);
    connect(m_batchManageButton, &QPushButton::clicked, this, &PlaylistPanel::enterBatchMode);
    batchRow->addWidget(m_batchManageButton);
    batchRow->addStretch(1);
    m_headerActions->addWidget(m_batchPage);
    m_batchBar = new BatchActionBar(m_headerActions);
    m_batchBar->setCapabilities(true, false, true, true, true);
    m_batchBar->setCompactTrigger(true);
    m_batchBar->setActionText("removeFromPlaylist", I18n::text("batchRemoveFromQueue"));
    // The same side insets as the batch-manage page, so the count does not
    // touch the drawer's edge.
    m_batchBar->setContentsMargins(16, 0, 16, 0);
    connect(m_batchBar, &BatchActionBar::actionsRequested, this, &PlaylistPanel::showBatchActionsMenu);
    connect(m_batchBar, &BatchActionBar::exitRequested, this, &PlaylistPanel::exitBatchMode);
    m_headerActions->addWidget(m_batchBar);
    m_headerActions->setCurrentIndex(0);
    root->addWidget(m_headerActions);

    auto* listArea = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(0, 0, 10, 0);
    listLayout->setSpacing(0);
    // Backgrounds are switched off on the scroll area, its viewport and the content, so that the
    // panel's own painting, plain or glass, shows through between the cards.
    m_scroll = new QScrollArea(listArea);
    m_scroll->setObjectName(QStringLiteral("ppScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("ppContent"));
    m_content->setAutoFillBackground(false);
    // The hint is a child of the content widget but in no layout, so its geometry is set by hand
    // wherever the content changes size: in refresh, resizeEvent and eventFilter.
    m_emptyLabel = new QLabel(I18n::text("emptyPlaylistHint"), m_content);
    m_emptyLabel->setObjectName(QStringLiteral("ppEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->hide();
    m_scroll->setWidget(m_content);
    // One Tab stop for the list; its row shows the ring.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    m_scroll->setProperty("veskOwnFocusRing", true);
    m_scroll->installEventFilter(this);
    listLayout->addWidget(m_scroll);
    root->addWidget(listArea, 1);

    // The footer has to exist before the viewport's event filter is installed below, because a
    // viewport resize calls alignFooterToRows, which reads the footer's layout.
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("ppFooter"));
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(16, 8, 16, 16);
    footerRow->setSpacing(16);
    m_footerListButton = new QPushButton(m_footer);
    m_footerListButton->setObjectName(QStringLiteral("ppFooterList"));
    m_footerLocateButton = new QPushButton(m_footer);
    m_footerLocateButton->setObjectName(QStringLiteral("ppFooterLocate"));
    for (QPushButton* button : {m_footerListButton, m_footerLocateButton}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        footerRow->addWidget(button, 1);
    }
    connect(m_footerListButton, &QPushButton::clicked, this, &PlaylistPanel::runFooterListAction);
    connect(m_footerLocateButton, &QPushButton::clicked, this, &PlaylistPanel::scrollToCurrent);
    root->addWidget(m_footer);

    // Each scroll step recomputes which rows need cards. Setting the bar to the value it already
    // has sends no signal, which is why the scrolling methods also call updateVisibleRows
    // themselves.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PlaylistPanel::updateVisibleRows);
    // The viewport narrows when the scroll bar comes and widens when it goes.
    m_scroll->viewport()->installEventFilter(this);
    updateFooterButtonIcons();
}

// Gives the footer the side margins that line its buttons up with the cards. With the viewport at
// x = 0 and 10 px narrower than the drawer, the left margin becomes kCardInset and the right one
// 10 + kCardInset; a 5 px scroll bar that takes space from the viewport raises the right one by 5.
void PlaylistPanel::alignFooterToRows()
{
    QWidget* viewport = m_scroll->viewport();
    const int left = viewport->mapTo(this, QPoint(0, 0)).x() + kCardInset;
    const int right = left - kCardInset + viewport->width() - kCardInset;
    // Before the first layout the viewport can be too narrow to hold a card; the margins stay as
    // they are until a real width arrives.
    if (right <= left)
        return;
    QLayout* row = m_footer->layout();
    const QMargins margins = row->contentsMargins();
    const QMargins aligned(left, margins.top(), std::max(0, width() - right), margins.bottom());
    if (aligned != margins)
        row->setContentsMargins(aligned);
}

// Watches two objects: the scroll area for keys, focus and clicks, and its viewport for width
// changes. Returning true for a handled key keeps the scroll area from scrolling on it as well;
// everything else goes on to the base class.
bool PlaylistPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (listKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusIn: {
            // The keyboard brought the focus here: its row is the playing one
            // or the first in view.
            const KeyboardFocus* keys = KeyboardFocus::instance();
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A click, a closing popup or a window becoming active also delivers focus. None of
            // these means the user is moving by keyboard, so they do not turn the ring on.
            if (keys && keys->keyboardInUse() && reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason
                && reason != Qt::ActiveWindowFocusReason && !m_rows.isEmpty()) {
                m_keyRowShown = true;
                // A key row still within the list is kept, so tabbing away and back returns to the
                // same row. Otherwise the division rounds up to the first row that starts at or
                // below the top edge: scrolled by one and a half row pitches, it gives row 2. The
                // minimum keeps it inside a short list.
                if (m_keyRow < 0 || m_keyRow >= m_rows.size()) {
                    const int first = (m_scroll->verticalScrollBar()->value() + kRowPitch - 1) / kRowPitch;
                    m_keyRow = m_currentIndex >= 0 ? m_currentIndex : std::min(int(m_rows.size()) - 1, first);
                }
                scrollRowIntoView(m_keyRow);
            }
            refreshKeyboardMark();
            break;
        }
        case QEvent::FocusOut:
            refreshKeyboardMark();
            break;
        case QEvent::MouseButtonPress:
            // A click hides the ring but leaves m_keyRow alone, so the next arrow key continues
            // from the old row.
            m_keyRowShown = false;
            refreshKeyboardMark();
            break;
        default:
            break;
        }
    }
    if (event->type() == QEvent::Resize && watched == m_scroll->viewport()) {
        // The rows take the list's width: a width set while the drawer was
        // closed (its viewport not laid out yet) or before the scroll bar
        // came or went is stale by then.
        const int width = m_scroll->viewport()->width();
        // The minimum width is compared too, since the content can have the right width now while
        // an older fixed width would still force it back at the next layout.
        if (m_content->width() != width || m_content->minimumWidth() != width) {
            m_content->setFixedWidth(width);
            const int cards = cardWidth();
            for (PlaylistItemCard* card : std::as_const(m_visibleCards))
                card->setFixedWidth(cards);
            if (m_emptyLabel->isVisibleTo(m_content))
                m_emptyLabel->setGeometry(m_content->rect());
        }
        alignFooterToRows();
    }
    return QWidget::eventFilter(watched, event);
}

// Over the now-playing page the drawer is see-through on that page's dark
// backdrop, so it takes the dark look's colours in either theme; the light
// look's dark ink would be unreadable there.
bool PlaylistPanel::isDark() const
{
    // The theme alone does not decide the look, so code that changes m_fullPlayerMode has to run
    // applyPanelChrome again, just as a theme change does.
    return m_fullPlayerMode || Theme::ThemeManager::instance()->isDarkMode();
}

// ---- Choosing and building the list

void PlaylistPanel::buildRoomRows()
{
    // Fills m_rows and m_roomEntryIds in step, so index i means the same row in both. A malformed
    // item still adds an entry to each, with default values, which keeps the later indexes
    // matched.
    m_rows.clear();
    m_roomEntryIds.clear();
    m_currentEntryId = m_roomCurrentEntry ? m_roomCurrentEntry() : QString();
    // Only a list of maps counts: anything else the room sends gives defaults.
    const QVariant itemsValue = m_roomPlaylist.value(QStringLiteral("items"));
    const QVariantList items =
        itemsValue.typeId() == QMetaType::QVariantList ? itemsValue.toList() : QVariantList();
    const auto mapOf = [](const QVariant& v) {
        return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
    };
    const QString base = Theme::apiBase();
    m_rows.reserve(items.size());
    m_roomEntryIds.reserve(items.size());
    for (const QVariant& element : items) {
        const QVariantMap item = mapOf(element);
        const QVariantMap track = mapOf(item.value(QStringLiteral("track")));
        MusicInfo song;
        song.id = track.value(QStringLiteral("id")).toInt();
        song.title = track.value(QStringLiteral("title")).toString();
        song.artist = track.value(QStringLiteral("artist")).toString();
        song.album = track.value(QStringLiteral("album")).toString();
        song.duration = track.value(QStringLiteral("duration")).toInt();
        // A cover address is built from the id: song 42 gives the base followed by
        // /api/music/cover/42. Without a positive id the cover address stays empty.
        if (song.id > 0)
            song.coverUrl = QStringLiteral("%1/api/music/cover/%2").arg(base).arg(song.id);
        m_rows.append(song);
        m_roomEntryIds.append(item.value(QStringLiteral("entryId")).toString());
    }
    // The playing row is found by entry id, not by song id, since a room may hold the same song
    // twice. The empty case is tested first because a row without an entry id would otherwise
    // match an empty current entry and be marked as playing.
    m_currentIndex = m_currentEntryId.isEmpty() ? -1 : int(m_roomEntryIds.indexOf(m_currentEntryId));
}

// Rebuilds the view from whichever list applies now. The order matters: choose the mode and rows,
// then prune what refers to rows that are gone (selection, key row, batch mode), then update
// labels and buttons, and last replace the cards.
void PlaylistPanel::refresh()
{
    // Read before anything changes the content's height, because a shorter range would clamp the
    // bar and the old position would be lost.
    const int remembered = m_scroll->verticalScrollBar()->value();

    // A room takes precedence over a selected device. An empty device id means this device, so
    // m_remoteMode becomes true just for a real selection outside a room.
    m_remoteMode = !m_inRoom && m_lanView.selectedDeviceId && !m_lanView.selectedDeviceId().isEmpty();
    if (m_inRoom) {
        buildRoomRows();
    } else if (m_remoteMode) {
        m_roomEntryIds.clear();
        const LanQueueSnapshotInfo snapshot = m_lanView.snapshot ? m_lanView.snapshot() : LanQueueSnapshotInfo();
        m_rows = snapshot.items;
        m_currentIndex = snapshot.currentIndex;
    } else {
        m_roomEntryIds.clear();
        PlaylistManager* queue = PlaylistManager::instance();
        m_rows = queue->playlist();
        m_currentIndex = queue->currentIndex();
    }

    // Drops ticks of songs no longer listed. With 3 and 7 ticked and 7 gone from the rows, {3}
    // remains and the bar is told 1. The bar is left alone when the count did not change.
    if (!m_selectedIds.isEmpty()) {
        const qsizetype before = m_selectedIds.size();
        QSet<int> present;
        for (const MusicInfo& song : std::as_const(m_rows)) {
            if (m_selectedIds.contains(song.id))
                present.insert(song.id);
        }
        m_selectedIds = present;
        if (m_selectedIds.size() != before) {
            m_batchBar->setSelectedCount(int(m_selectedIds.size()));
            m_batchBar->setAllSelected(!m_rows.isEmpty() && m_selectedIds.size() >= m_rows.size());
        }
    }

    // The keyboard's row stays where it was, within the list; an empty list
    // is no Tab stop (it would hold the focus with nothing to mark).
    if (m_keyRow >= m_rows.size())
        m_keyRow = int(m_rows.size()) - 1;
    m_scroll->setFocusPolicy(m_rows.isEmpty() ? Qt::ClickFocus : Qt::StrongFocus);

    updateCountLabel();
    updateFooterButtonIcons();
    applyTogetherHeader();

    const bool listOnlyLocal = !m_remoteMode && !m_inRoom;
    m_batchManageButton->setEnabled(listOnlyLocal && !m_rows.isEmpty());
    // Batch actions work on the local queue alone. Leaving the mode here, before the cards are
    // bound again, means bindRowCard already sees the final m_batchMode.
    if (m_batchMode && (!listOnlyLocal || m_rows.isEmpty()))
        exitBatchMode();

    // An empty device queue leaves nothing to take over or locate. The local and room buttons stay
    // enabled even with an empty list.
    const bool footerEnabled = !(m_remoteMode && m_rows.isEmpty());
    m_footerListButton->setEnabled(footerEnabled);
    m_footerLocateButton->setEnabled(footerEnabled);

    if (!m_rows.isEmpty()) {
        m_emptyLabel->hide();
        // updateVisibleRows does not rebind a row that already has a card. All cards are therefore
        // released first, or rows with a new song would keep showing the old one.
        clearAllCards();
        syncContainerHeight();
        updateVisibleRows();
        for (auto it = m_visibleCards.cbegin(); it != m_visibleCards.cend(); ++it) {
            it.value()->current = it.key() == m_currentIndex;
            it.value()->restyle();
        }
        // Restored after the new height is in place; the bar clamps the value if the list became
        // shorter. If this moves the bar, its signal binds the cards for the rows now in view.
        m_scroll->verticalScrollBar()->setValue(remembered);
        return;
    }

    // Empty list: the minimum height left by the former rows is removed, so the content can shrink
    // to the viewport again and no empty scroll range stays behind the hint.
    clearAllCards();
    m_content->setMinimumHeight(0);
    m_emptyLabel->setText(m_inRoom ? I18n::text("roomQueueEmpty") : I18n::text("emptyPlaylistHint"));
    setStyleSheetIfChanged(
        m_emptyLabel,
        QStringLiteral("QLabel { color: %1; font-size: 13px; padding: 48px 24px; line-height: 1.5; }")
            .arg(ThemePalette::hint(isDark())));
    m_emptyLabel->setGeometry(m_content->rect());
    m_emptyLabel->show();
}

void PlaylistPanel::refreshRemoteQueue()
{
    // The device is also chosen elsewhere (the assistant) and dropped when it
    // falls silent: the selector and the rows follow the choice of the moment.
    const QString selected = m_lanView.selectedDeviceId ? m_lanView.selectedDeviceId() : QString();
    // With the local queue shown and no device chosen, a device's queue is of no interest. When a
    // device was just dropped, m_remoteMode is still true from the last refresh, so the call goes
    // on and returns the list to the local queue.
    if (!m_remoteMode && selected.isEmpty())
        return;
    if (!m_inRoom && m_deviceCombo->currentData().toString() != selected)
        refreshDevices(); // refreshes the rows too
    else
        refresh();
}

// Called with the room's state on joining, on leaving and on updates within a room. The flags are
// stored before the header and refresh read them, and the playlist is dropped outside a room so
// that no old entries linger.
void PlaylistPanel::setTogetherState(bool inRoom, const QVariantMap& roomPlaylist, bool connected)
{
    const bool changed = inRoom != m_inRoom;
    m_inRoom = inRoom;
    m_roomPlaylist = inRoom ? roomPlaylist : QVariantMap();
    m_roomConnected = connected;
    // The ticked ids belong to the list being left. An update within the same room does not come
    // through here, because the flag did not change.
    if (changed)
        exitBatchMode();
    applyTogetherHeader();
    refresh();
}

// Rebuilds the selector and points it at the current device. In a room the selector is hidden and
// there is nothing to rebuild.
void PlaylistPanel::refreshDevices()
{
    if (m_inRoom) {
        m_deviceCombo->hide();
        return;
    }
    // Clearing, filling and selecting would each emit currentIndexChanged, and its handler would
    // pass the empty id of the first entry to selectDevice, undoing the user's choice. The refresh
    // at the end stands in for the blocked signal.
    const QSignalBlocker blocker(m_deviceCombo);
    m_deviceCombo->clear();
    m_deviceCombo->addItem(I18n::text("lanThisDevice"), QString());
    const QList<LanDeviceInfo> devices = m_lanView.devices ? m_lanView.devices() : QList<LanDeviceInfo>();
    for (const LanDeviceInfo& device : devices)
        m_deviceCombo->addItem(device.label.isEmpty() ? device.deviceName : device.label, device.deviceId);
    const QString selected = m_lanView.selectedDeviceId ? m_lanView.selectedDeviceId() : QString();
    // Index 0 is this device and serves as the fallback when nothing is selected or the selected
    // device is no longer listed. With devices A and B listed and B selected, the loop ends with
    // index 2.
    int index = 0;
    for (int i = 1; i < m_deviceCombo->count(); ++i) {
        if (m_deviceCombo->itemData(i).toString() == selected) {
            index = i;
            break;
        }
    }
    m_deviceCombo->setCurrentIndex(index);
    refresh();
}

// ---- Header, count line and footer

void PlaylistPanel::updateCountLabel()
{
    // In a room the text has two placeholders: withCount fills the count and arg() the connection
    // state. The order matters, as arg() takes the lowest-numbered placeholder left and would put
    // the state where the count belongs.
    const int n = int(m_rows.size());
    if (m_inRoom)
        m_countLabel->setText(
            withCount("roomQueueCount", n).arg(I18n::text(m_roomConnected ? "roomLiveSync" : "roomReconnecting")));
    else
        m_countLabel->setText(withCount("playlistSongCount", n));
}

void PlaylistPanel::applyTogetherHeader()
{
    m_titleLabel->setText(m_inRoom ? I18n::text("roomQueueTitle") : I18n::text("playQueue"));
    m_deviceCombo->setVisible(!m_inRoom);
    m_headerActions->setVisible(!m_inRoom);
    m_footerLocateButton->setText(m_inRoom ? I18n::text("queueCurrentPlay") : I18n::text("scrollToCurrentPlay"));
}

// The list button has three jobs, and the branches here follow the same order, room then device
// then local, as runFooterListAction. Change both together, or the label will promise something
// other than what the click does.
void PlaylistPanel::updateFooterButtonIcons()
{
    const QColor ink = isDark() ? QColor(244, 246, 255, 200) : QColor(33, 37, 41, 200);
    const QSize iconSize(18, 18);
    const char* listIcon = "DeleteSweep";
    if (m_inRoom) {
        m_footerListButton->setText(I18n::text("roomQueueClear"));
    } else if (m_remoteMode) {
        m_footerListButton->setText(I18n::text("lanReplaceLocalQueue"));
        listIcon = "AddList";
    } else {
        m_footerListButton->setText(I18n::text("clear"));
    }
    // The ink is baked into the rendered picture, so a style sheet cannot recolour it. The icons
    // must be drawn again whenever the look or the mode changes.
    m_footerListButton->setIcon(QIcon(Icons::renderNamed(listIcon, 18, ink)));
    m_footerListButton->setIconSize(iconSize);
    m_footerLocateButton->setText(m_remoteMode ? I18n::text("queueCurrentPlay") : I18n::text("scrollToCurrentPlay"));
    m_footerLocateButton->setIcon(QIcon(Icons::renderNamed("Location", 18, ink)));
    m_footerLocateButton->setIconSize(iconSize);
}

// Sets again, in the current language, the texts the panel holds. It does not refill the selector,
// just its first entry, because the other entries are device names, and it does not rebind the
// cards.
void PlaylistPanel::retranslate()
{
    m_titleLabel->setText(m_inRoom ? I18n::text("roomQueueTitle") : I18n::text("playQueue"));
    m_emptyLabel->setText(m_inRoom ? I18n::text("roomQueueEmpty") : I18n::text("emptyPlaylistHint"));
    m_batchManageButton->setText(I18n::text("batchManage"));
    if (m_deviceCombo->count() > 0)
        m_deviceCombo->setItemText(0, I18n::text("lanThisDevice"));
    m_batchBar->setActionText("removeFromPlaylist", I18n::text("batchRemoveFromQueue"));
    m_batchBar->retranslate();
    updateCountLabel();
    updateFooterButtonIcons();
    applyPanelChrome();
}

// ---- Virtualised rows

int PlaylistPanel::cardWidth() const
{
    // The lower bound of 40 keeps cards from getting a zero or negative width while the drawer has
    // not been laid out yet; the viewport's resize event corrects it later.
    return std::max(40, m_content->width() - 2 * kCardInset);
}

// Sizes the content as if each row had a widget, which gives the scroll bar its true range
// although few cards exist. Row i starts at kRowPitch * i + kCardInset, so n rows need kRowPitch *
// n + kCardInset; a short list is stretched to the viewport's height.
void PlaylistPanel::syncContainerHeight()
{
    const int need = m_rows.isEmpty() ? 0 : kRowPitch * int(m_rows.size()) + kCardInset;
    const QSize viewport = m_scroll->viewport()->size();
    const int height = std::max(viewport.height(), need);
    m_content->setMinimumHeight(height);
    m_content->setFixedWidth(viewport.width());
    // The scroll range follows at once, not after the next layout pass, so
    // that a restored position is not clamped to the old range.
    m_content->resize(viewport.width(), height);
    // The scroll bar may have come or gone with the new range.
    const int settled = m_scroll->viewport()->width();
    if (settled != viewport.width()) {
        m_content->setFixedWidth(settled);
        m_content->resize(settled, height);
    }
}

// Makes the cards match the scroll position: rows from first to last have one, others do not. It
// can be called at any time and does little when nothing has moved.
void PlaylistPanel::updateVisibleRows()
{
    if (m_rows.isEmpty())
        return;
    const int s = m_scroll->verticalScrollBar()->value();
    const int h = m_scroll->viewport()->height();
    // q is the row at the top edge. The margin of extra rows is taken off unless that would go
    // below row 0: were kRowsBeyondViewport 3, q = 10 would give first = 7 and q = 3 would give 0.
    // The lower end is held to the last row in the same way.
    const int q = (s - kCardInset) / kRowPitch;
    const int first = q < kRowsBeyondViewport + 1 ? 0 : q - kRowsBeyondViewport;
    const int last = std::min(int(m_rows.size()) - 1, (s + h - kCardInset) / kRowPitch + kRowsBeyondViewport);

    // Cards that left the range are released before new ones are acquired, so scrolling down one
    // row reuses the card that dropped off the top instead of creating another.
    for (auto it = m_visibleCards.begin(); it != m_visibleCards.end();) {
        if (it.key() < first || it.key() > last) {
            releasePlaylistCard(it.value(), m_cardPool);
            it = m_visibleCards.erase(it);
        } else {
            ++it;
        }
    }
    const int width = cardWidth();
    for (int row = first; row <= last; ++row) {
        // A card already there is moved and resized but not bound again. A change to the row's
        // data needs clearAllCards first, as in refresh.
        if (PlaylistItemCard* card = m_visibleCards.value(row)) {
            card->move(kCardInset, kRowPitch * row + kCardInset);
            card->setFixedWidth(width);
            continue;
        }
        bindRowCard(acquirePlaylistCard(m_content, m_cardPool), row);
    }
}

void PlaylistPanel::clearAllCards()
{
    // The map is not altered while it is walked; it is emptied in one go afterwards. The cards
    // remain children of the content, hidden in the pool.
    for (PlaylistItemCard* card : std::as_const(m_visibleCards))
        releasePlaylistCard(card, m_cardPool);
    m_visibleCards.clear();
}

// Moves the playing mark without rebuilding the list. When the track goes from row 4 to row 7,
// just those two cards, if in view, are restyled. An index outside the rows becomes -1, which
// marks none.
void PlaylistPanel::followQueueCurrent(int index)
{
    // The room's and a device's lists have current entries of their own.
    if (m_inRoom || m_remoteMode || index == m_currentIndex)
        return;
    m_currentIndex = index >= 0 && index < m_rows.size() ? index : -1;
    for (auto it = m_visibleCards.cbegin(); it != m_visibleCards.cend(); ++it) {
        const bool current = it.key() == m_currentIndex;
        if (it.value()->current == current)
            continue;
        it.value()->current = current;
        it.value()->restyle();
    }
}

// Gives a card everything that depends on its row and on the panel's mode. Because cards are
// reused across rows and modes, each property must be set for both outcomes, never just for the
// one that applies. The row must not have a card yet: inserting over one would leave the earlier
// card on screen and unknown to the map.
void PlaylistPanel::bindRowCard(PlaylistItemCard* card, int row)
{
    if (!card || row < 0 || row >= m_rows.size())
        return;
    const MusicInfo& song = m_rows.at(row);
    const QString entryId = m_inRoom && row < m_roomEntryIds.size() ? m_roomEntryIds.at(row) : QString();
    card->setOnDarkBackdrop(m_fullPlayerMode);
    card->setSong(song, row, row == m_currentIndex, entryId);

    card->setBatchMode(m_batchMode && !m_remoteMode && !m_inRoom);
    card->deleteButton()->setVisible(!m_remoteMode);
    card->moreButton()->setVisible(!m_remoteMode && !m_inRoom);
    // Reads card->batchMode, so it has to come after setBatchMode above.
    card->setCursor(m_remoteMode || card->batchMode ? Qt::ArrowCursor : Qt::PointingHandCursor);

    // Batch mode is tested when the hook runs, not when the card is bound, because enterBatchMode
    // keeps the cards already bound.
    card->playHook = [this](int musicId) {
        if (!m_batchMode)
            Q_EMIT playRequested(musicId);
    };
    // The local queue removes by song id, a room by entry id, so that one of two equal songs can
    // be taken out. The hook that does not apply is emptied explicitly.
    if (!m_remoteMode && !m_inRoom)
        card->removeHook = [](int musicId) { PlaylistManager::instance()->removeFromPlaylist(musicId); };
    else
        card->removeHook = nullptr;
    if (m_inRoom)
        card->removeEntryHook = [this](const QString& id) { Q_EMIT togetherRemoveRequested(id); };
    else
        card->removeEntryHook = nullptr;
    card->menuHook = [this](const MusicInfo& s, const QPoint& pos) { showSongMenu(s, pos); };
    card->selectHook = [this](const MusicInfo& s) { toggleSelection(s); };

    // Selection is looked up by song id, so a ticked song that scrolled out of view shows its tick
    // again when it returns.
    const bool selected = m_batchMode && m_selectedIds.contains(song.id);
    if (card->selected != selected) {
        card->selected = selected;
        card->restyle();
        card->update();
    }

    if (card->parentWidget() != m_content)
        card->setParent(m_content);
    card->setFixedSize(cardWidth(), PlaylistItemCard::kHeight);
    card->move(kCardInset, kRowPitch * row + kCardInset);
    // The ring is restored here for the keyboard's row, since releasing a card cleared it. Without
    // this it would vanish once the row had been scrolled away and back.
    const bool mark = m_keyRowShown && m_scroll->hasFocus() && row == m_keyRow;
    if (card->keyboardCurrent != mark) {
        card->keyboardCurrent = mark;
        card->update();
    }
    card->show();
    m_visibleCards.insert(row, card);
}

// Restyles the cards in view so that they show the present state. Rows out of view have no card
// and take their look when they are bound.
void PlaylistPanel::refreshFavoriteDisplay()
{
    for (auto it = m_visibleCards.cbegin(); it != m_visibleCards.cend(); ++it) {
        it.value()->current = it.key() == m_currentIndex;
        it.value()->restyle();
    }
}

// Scrolls by the least distance that brings the playing row fully into view, and not at all when
// it is there already. With a 600 px viewport at position 0 and the row ending at 900, the bar
// goes to 300.
void PlaylistPanel::scrollToCurrent()
{
    if (m_currentIndex < 0)
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int top = kRowPitch * m_currentIndex + kCardInset;
    const int bottom = kRowPitch * m_currentIndex + kRowPitch;
    const int s = bar->value();
    const int h = m_scroll->viewport()->height();
    if (top < s)
        bar->setValue(top);
    else if (s + h < bottom)
        bar->setValue(bottom - h);
    updateVisibleRows();
}

// Works like scrollToCurrent, but for a given row and with room for the focus ring, which is drawn
// outside the card and would otherwise be cut off at the viewport's edge. Afterwards the row has a
// card, which listKey relies on to place the menu.
void PlaylistPanel::scrollRowIntoView(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The card and the room its ring needs above and below it.
    const int top = kRowPitch * row + kCardInset - FocusRing::kOutset - 2;
    const int bottom = kRowPitch * row + kCardInset + PlaylistItemCard::kHeight + FocusRing::kOutset + 2;
    const int s = bar->value();
    const int h = m_scroll->viewport()->height();
    if (top < s)
        bar->setValue(std::max(0, top));
    else if (s + h < bottom)
        bar->setValue(bottom - h);
    updateVisibleRows();
}

// Clamps rather than refuses, so callers can pass a step beyond either end: in a list of 10 rows,
// 12 becomes 9 and -1 becomes 0. Scrolling comes first so that the row's card exists; the mark is
// then removed from the former row.
void PlaylistPanel::setKeyboardRow(int row)
{
    if (m_rows.isEmpty())
        return;
    m_keyRow = std::clamp(row, 0, int(m_rows.size()) - 1);
    m_keyRowShown = true;
    scrollRowIntoView(m_keyRow);
    refreshKeyboardMark();
}

// The ring needs both the flag and the focus. When the focus leaves, it disappears while m_keyRow
// and the flag stay, so it is back in the same place when the focus returns.
void PlaylistPanel::refreshKeyboardMark()
{
    const bool shown = m_keyRowShown && m_scroll->hasFocus();
    for (auto it = m_visibleCards.cbegin(); it != m_visibleCards.cend(); ++it) {
        const bool mark = shown && it.key() == m_keyRow;
        if (it.value()->keyboardCurrent != mark) {
            it.value()->keyboardCurrent = mark;
            it.value()->update();
        }
    }
}

// Handles a key for the list and returns whether it was used; false lets it travel on, for example
// to whatever closes the drawer on Escape.
bool PlaylistPanel::listKey(QKeyEvent* event)
{
    const int key = event->key();
    // Keys on the numeric pad carry KeypadModifier, which is ignored so that they work like the
    // others. Any other modifier leaves the key to somebody else, except with the menu keys.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool menuKey = key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (m_rows.isEmpty() || !(plain || menuKey))
        return false;
    if (key == Qt::Key_Escape) {
        if (!m_batchMode)
            return false; // the drawer closes
        exitBatchMode();
        return true;
    }
    const int n = int(m_rows.size());
    // A page is the number of whole rows that fit, but at least 1, so that the paging keys still
    // move in a very low drawer. A row pitch larger than the viewport would otherwise give 0.
    const int page = std::max(1, m_scroll->viewport()->height() / kRowPitch);
    // Without a valid key row the first arrow or page key lands on row 0 instead of moving by a
    // step. The steps below need no bounds check, as setKeyboardRow clamps them.
    const int row = m_keyRow >= 0 && m_keyRow < n ? m_keyRow : -1;
    switch (key) {
    case Qt::Key_Down: setKeyboardRow(row < 0 ? 0 : row + 1); return true;
    case Qt::Key_Up: setKeyboardRow(row < 0 ? 0 : row - 1); return true;
    case Qt::Key_PageDown: setKeyboardRow(row < 0 ? 0 : row + page); return true;
    case Qt::Key_PageUp: setKeyboardRow(row < 0 ? 0 : row - page); return true;
    case Qt::Key_Home: setKeyboardRow(0); return true;
    case Qt::Key_End: setKeyboardRow(n - 1); return true;
    default: break;
    }
    // The keys below act on a row, so without one they are passed on unhandled.
    if (row < 0)
        return false;
    // Brings the row and its ring back into view before acting on it, so that the user sees what
    // Delete or Enter affects even after scrolling away with the wheel.
    setKeyboardRow(row);
    // A copy, not a reference: acting on the song can lead to a refresh, which replaces m_rows.
    const MusicInfo song = m_rows.at(row);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // As a click on the row: plays it, or ticks it in batch mode.
        if (m_batchMode && !m_remoteMode && !m_inRoom)
            toggleSelection(song);
        else if (!m_batchMode)
            Q_EMIT playRequested(song.id);
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // As the row's More button: the local queue's rows have a menu.
        if (!m_batchMode && !m_remoteMode && !m_inRoom) {
            // The menu opens at the middle of the card, or in the middle of the list should the
            // row have no card.
            const PlaylistItemCard* card = m_visibleCards.value(row);
            const QPoint at = card ? card->mapToGlobal(QPoint(card->width() / 2, card->height() / 2))
                                   : m_scroll->mapToGlobal(m_scroll->rect().center());
            showSongMenu(song, at);
        }
        return true;
    case Qt::Key_Delete:
        // As the row's Delete button; a device's list is read-only.
        if (m_remoteMode)
            return true;
        if (m_inRoom) {
            if (row < m_roomEntryIds.size())
                Q_EMIT togetherRemoveRequested(m_roomEntryIds.at(row));
        } else {
            PlaylistManager::instance()->removeFromPlaylist(song.id);
        }
        return true;
    default:
        return false;
    }
}

void PlaylistPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_content->setFixedWidth(m_scroll->viewport()->width());
    if (m_emptyLabel->isVisibleTo(m_content))
        m_emptyLabel->setGeometry(m_content->rect());
    if (!m_rows.isEmpty()) {
        // A taller host shows more rows: they need cards too.
        syncContainerHeight();
        updateVisibleRows();
    }
    // Done last, because syncContainerHeight may have made the scroll bar appear and so changed
    // the width that cardWidth derives from.
    const int width = cardWidth();
    for (PlaylistItemCard* card : std::as_const(m_visibleCards))
        card->setFixedWidth(width);
}

// ---- Drawer geometry and sliding

bool PlaylistPanel::isOpen() const
{
    return m_drawer->isOpen();
}

void PlaylistPanel::syncToHost()
{
    m_drawer->syncToHost();
}

void PlaylistPanel::openDrawer()
{
    if (!m_drawer->host())
        return;
    // Shown first: a drawer that was hidden has its real viewport only once
    // it is shown, and the rows and the current row's place depend on it.
    m_drawer->open();
    // refresh puts the old scroll position back and brings m_currentIndex up to date;
    // scrollToCurrent needs both done before it moves the list.
    refresh();
    scrollToCurrent();
}

void PlaylistPanel::closeDrawer()
{
    m_drawer->close();
}

void PlaylistPanel::togglePanel()
{
    if (isOpen())
        closeDrawer();
    else
        openDrawer();
}

// ---- Look

void PlaylistPanel::applyPanelChrome()
{
    // Every colour below derives from this one value, so the method is run again on a theme
    // change, on entering or leaving the full-player look, and from retranslate.
    const bool dark = isDark();
    const QString ink = ThemePalette::pageText(dark);
    const QString rest = dark ? QStringLiteral("8") : QStringLiteral("12");
    const QString hover = dark ? QStringLiteral("14") : QStringLiteral("20");
    setStyleSheetIfChanged(m_titleLabel,
                           QStringLiteral("QLabel { font-size: 16px; font-weight: 700; color: %1; }").arg(ink));
    setStyleSheetIfChanged(
        m_countLabel,
        QStringLiteral("QLabel { font-size: 12px; color: %1; margin-top: 2px; }").arg(ThemePalette::rowDetail(dark)));
    const QString footerSheet =
        QStringLiteral("QPushButton { background: rgba(255,255,255,%1); border: none; border-radius: 8px;"
                       " color: %2; font-size: 14px; font-weight: 500; min-height: 40px; padding: 0 12px; }"
                       "QPushButton:hover { background: rgba(255,255,255,%3); }")
            .arg(rest, ink, hover);
    setStyleSheetIfChanged(m_footerListButton, footerSheet);
    setStyleSheetIfChanged(m_footerLocateButton, footerSheet);

    const QColor iconInk = dark ? QColor(244, 246, 255) : QColor(33, 37, 41);
    QColor batchInk = iconInk;
    batchInk.setAlpha(200);
    // As with the footer, icon colours are part of the picture and have to be rendered again next
    // to the sheets that colour the text.
    m_batchManageButton->setIcon(QIcon(Icons::renderNamed("Batch", 16, batchInk)));
    m_batchManageButton->setIconSize(QSize(16, 16));
    setStyleSheetIfChanged(
        m_batchManageButton,
        QStringLiteral("QPushButton { background: rgba(255,255,255,%1); border: none; border-radius: 8px;"
                       " color: %2; font-size: 13px; font-weight: 500; min-height: 32px; padding: 0 14px; }"
                       "QPushButton:hover:enabled { background: rgba(255,255,255,%3); }"
                       "QPushButton:disabled { color: rgba(128,128,128,0.8); }")
            .arg(rest, ink, hover));
    m_batchBar->applyTheme();

    QColor closeInk = iconInk;
    closeInk.setAlpha(180);
    m_closeButton->setIcon(QIcon(Icons::renderNamed("Close", 18, closeInk)));
    m_closeButton->setIconSize(QSize(18, 18));
    setStyleSheetIfChanged(m_closeButton,
                           QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px;"
                                          " min-width: 32px; min-height: 32px; }"
                                          "QPushButton:hover { background: rgba(255,255,255,0.08); }"));
    // The look's colours go on the scroll bar alone: a sheet on the scroll
    // area would restyle every row inside it.
    setStyleSheetIfChanged(m_scroll, QStringLiteral("QScrollArea#ppScroll { border: none; background: transparent; }"));
    setStyleSheetIfChanged(
        m_scroll->verticalScrollBar(),
        QStringLiteral("QScrollBar:vertical { width: 5px; background: transparent; margin: 2px 0 4px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(22, 119, 184,%1); border-radius: 3px;"
                       " min-height: 40px; }"
                       "QScrollBar::handle:vertical:hover { background: rgba(22, 119, 184,%2); }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(dark ? QStringLiteral("70") : QStringLiteral("82"),
                 dark ? QStringLiteral("108") : QStringLiteral("125")));
    updateFooterButtonIcons();
}

void PlaylistPanel::setFullPlayerMode(bool fullPlayer)
{
    if (fullPlayer == m_fullPlayerMode)
        return;
    // Set before applyPanelChrome, which asks isDark and would otherwise style for the mode being
    // left. The shadow is switched off over the now-playing page, where no solid panel is painted
    // that could cast it.
    m_fullPlayerMode = fullPlayer;
    setAttribute(Qt::WA_TranslucentBackground, fullPlayer);
    m_shadow->setEnabled(!fullPlayer);
    m_batchBar->setOnDarkBackdrop(fullPlayer);
    // Pooled cards take it when they are bound to a row.
    for (PlaylistItemCard* card : std::as_const(m_visibleCards))
        card->setOnDarkBackdrop(fullPlayer);
    applyPanelChrome();
    update();
}

void PlaylistPanel::setLiquidGlassBackdrop(const QImage& image, const QRect& region)
{
    m_backdrop.setImage(image, region);
    // The glass can keep its rendering just when it was made from the picture directly before this
    // one. If there is no such predecessor or the glass was drawn from another picture, the
    // rendering is dropped and the whole panel repainted.
    if (m_backdrop.previousKey() == 0 || m_backdrop.previousKey() != m_glass.backdropKey()) {
        m_glass.clear();
        update();
        return;
    }
    // The same strip again, from a page that moves behind the drawer: the
    // glass keeps its rendering and repaints where the strip changed.
    const QRectF band = LiquidGlass::changedBand(m_backdrop, QRectF(geometry()));
    if (!band.isEmpty())
        update(band.toAlignedRect());
}

// Chooses between glass, plain panel and a blend of the two by the progress g. Full glass ends the
// painting at once; if the glass could not be drawn, the code falls through to the plain panel.
void PlaylistPanel::paintEvent(QPaintEvent*)
{
    const bool dark = isDark();
    const double r = m_drawer->reveal();
    const double g = AppearanceSettings::instance()->liquidGlassProgress();
    // The glass corners tighten as the drawer slides in: radius 30 when closed, 24 half way and 18
    // when fully open.
    const double radius = 18 + 12 * (1 - r);
    QPainter p(this);
    const auto paintGlass = [&] {
        return m_glass.paint(p, QRectF(rect()), m_backdrop, QRectF(geometry()), radius, dark);
    };
    if (g >= 1.0 && paintGlass())
        return;
    // Over the now-playing page no solid background is drawn: the glass is faded in by g, and at g
    // = 0 the page shows through untouched.
    if (m_fullPlayerMode) {
        if (g > 0.0) {
            p.setOpacity(g);
            paintGlass();
        }
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = RightEdgeDrawer::outline(size());
    p.fillPath(path, dark ? QColor(22, 32, 50, 248) : QColor(246, 250, 255, 248));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 30), 1));
    p.drawPath(path);
    // Lays the glass over the solid panel at opacity g, so 0.5 shows an even mix. A g of 1 is left
    // out because the glass was already tried above and did not draw.
    if (g > 0.0 && g < 1.0) {
        p.setOpacity(g);
        paintGlass();
    }
}

// ---- Song menu

void PlaylistPanel::showSongMenu(const MusicInfo& song, const QPoint& globalPos)
{
    // A device's queue is read-only, and a song the menu builder cannot address has nothing to act
    // on, so neither gets a menu.
    if (m_remoteMode || !SongMenuBuilder::isAddressable(song))
        return;
    SongMenuBuilder::State state;
    state.favorited = isFavoriteHook ? isFavoriteHook(song.id) : false;
    state.inQueue = true;
    state.downloaded = MusicDownloadManager::instance()->isDownloaded(song.id);
    // Favourite and download entries depend on the window having set the matching hook; without it
    // neither the entry's flag nor its handler is set.
    state.showFavorite = bool(favoriteToggleHook);
    state.showQueue = song.id > 0;
    state.showDownload = bool(downloadHook);

    // The popup is shown on the window, not on the panel, and can outlast it. The handlers
    // therefore hold a guarded pointer and their own copy of the song.
    const QPointer<PlaylistPanel> self(this);
    SongMenuBuilder::Handlers handlers;
    handlers.playNext = [song] { SongMenuBuilder::playNextNow(song); };
    if (favoriteToggleHook) {
        handlers.toggleFavorite = [self, song] {
            // The hook is tested again when the entry is chosen, because it may have been emptied
            // while the menu was up, and calling an empty std::function throws.
            if (self && self->favoriteToggleHook)
                self->favoriteToggleHook(song);
        };
    }
    handlers.toggleQueue = [song] { PlaylistManager::instance()->removeFromPlaylist(song.id); };
    if (downloadHook) {
        handlers.download = [self, song] {
            if (self && self->downloadHook)
                self->downloadHook(song);
        };
    }
    const QList<SongContextMenuPopup::Entry> entries = SongMenuBuilder::buildStandard(song, state, handlers);
    if (!entries.isEmpty())
        SongContextMenuPopup::showAt(window(), globalPos, entries);
}

// ---- Batch mode

void PlaylistPanel::enterBatchMode()
{
    if (m_remoteMode || m_batchMode || m_rows.isEmpty())
        return;
    // The flag comes first, since syncBatchToVisibleRows reads it. Starting with an empty
    // selection means the bar begins at 0 whatever was ticked the last time.
    m_batchMode = true;
    m_selectedIds.clear();
    for (PlaylistItemCard* card : std::as_const(m_visibleCards))
        card->setBatchMode(true);
    syncBatchToVisibleRows();
    refreshBatchBar();
    m_headerActions->setCurrentWidget(m_batchBar);
}

// May be called whether or not the mode is on; refresh, setTogetherState and the menu actions rely
// on that. It clears the selection, so anything that needs the ticked songs must collect them
// beforehand.
void PlaylistPanel::exitBatchMode()
{
    if (!m_batchMode)
        return;
    m_batchMode = false;
    m_selectedIds.clear();
    if (m_batchPopup && m_batchPopup->isVisible())
        m_batchPopup->close();
    for (PlaylistItemCard* card : std::as_const(m_visibleCards)) {
        card->setBatchMode(false);
        // Rows of a device's queue keep the arrow cursor that bindRowCard gives them.
        if (m_remoteMode)
            card->setCursor(Qt::ArrowCursor);
        if (card->selected) {
            card->selected = false;
            card->update();
        }
    }
    m_batchBar->setSelectedCount(0);
    m_batchBar->setAllSelected(false);
    m_headerActions->setCurrentWidget(m_batchPage);
}

void PlaylistPanel::toggleSelection(const MusicInfo& song)
{
    if (!m_batchMode)
        return;
    if (m_selectedIds.contains(song.id))
        m_selectedIds.remove(song.id);
    else
        m_selectedIds.insert(song.id);
    syncBatchToVisibleRows();
    refreshBatchBar();
}

// Compares each visible card with the id set and touches just those that differ, so ticking one
// song does not restyle the whole view.
void PlaylistPanel::syncBatchToVisibleRows()
{
    for (PlaylistItemCard* card : std::as_const(m_visibleCards)) {
        const bool selected = m_batchMode && m_selectedIds.contains(card->song.id);
        if (card->selected == selected)
            continue;
        card->selected = selected;
        card->restyle();
        card->update();
    }
}

void PlaylistPanel::refreshBatchBar()
{
    m_batchBar->setSelectedCount(int(m_selectedIds.size()));
    m_batchBar->setAllSelected(!m_rows.isEmpty() && m_selectedIds.size() >= m_rows.size());
}

// Returns the ticked songs in list order, not in the order they were ticked, and as copies, which
// remain valid after the selection or the rows change.
QList<MusicInfo> PlaylistPanel::batchSelectedSongs() const
{
    QList<MusicInfo> songs;
    if (m_selectedIds.isEmpty())
        return songs;
    for (const MusicInfo& song : m_rows) {
        if (m_selectedIds.contains(song.id))
            songs.append(song);
    }
    return songs;
}

void PlaylistPanel::toggleSelectAll()
{
    // One action for both directions: with everything ticked it clears, otherwise it adds the
    // rest. With 2 of 5 ticked it goes to 5, and the next call goes to 0.
    if (m_selectedIds.size() >= m_rows.size()) {
        m_selectedIds.clear();
    } else {
        for (const MusicInfo& song : std::as_const(m_rows))
            m_selectedIds.insert(song.id);
    }
    syncBatchToVisibleRows();
    refreshBatchBar();
    // The open menu was built for the former count. New entries give it the right number, the
    // right select-all wording and the right enabled states.
    if (m_batchPopup)
        m_batchPopup->setEntries(buildBatchMenuEntries());
}

// Builds the menu for the selection of this moment; the counts are fixed in the entries, so a
// later change needs new ones. With nothing ticked, just select-all and exit can be used.
QList<SongContextMenuPopup::Entry> PlaylistPanel::buildBatchMenuEntries()
{
    const int n = int(m_selectedIds.size());
    const int total = int(m_rows.size());
    const QPointer<PlaylistPanel> self(this);
    // Wraps a member function so that choosing the entry does nothing once the panel is gone.
    const auto guarded = [self](void (PlaylistPanel::*op)()) {
        return [self, op] {
            if (self)
                (self.data()->*op)();
        };
    };
    const auto entry = [n](const char* icon, const QString& text, bool disabledWhenEmpty,
                           std::function<void()> action) {
        SongContextMenuPopup::Entry e;
        e.icon = icon;
        e.text = text;
        e.disabled = disabledWhenEmpty && n == 0;
        // A disabled entry gets no action at all, so it has nothing to run even if it were
        // triggered.
        if (!e.disabled)
            e.action = std::move(action);
        return e;
    };

    QList<SongContextMenuPopup::Entry> entries;
    SongContextMenuPopup::Entry header;
    header.text = withCount("batchSelected", n);
    header.disabled = true;
    entries.append(header);
    entries.append(entry("PlaylistAddCheck", I18n::text(n < total ? "batchSelectAll" : "batchCancelSelectAll"), false,
                         guarded(&PlaylistPanel::toggleSelectAll)));
    entries.append(entry("PlaylistAdd", I18n::text("batchAddToPlaylist"), true, [self] {
        if (!self)
            return;
        // The songs are collected before exitBatchMode empties the selection. The pointer is
        // tested again after the signal, because a receiver may have deleted the panel.
        const QList<MusicInfo> songs = self->batchSelectedSongs();
        if (!songs.isEmpty())
            Q_EMIT self->batchAddToPlaylistRequested(songs);
        if (self)
            self->exitBatchMode();
    }));
    entries.append(entry("Download", I18n::text("batchDownload"), true, [self] {
        if (!self)
            return;
        const QList<MusicInfo> songs = self->batchSelectedSongs();
        if (!songs.isEmpty())
            Q_EMIT self->batchDownloadRequested(songs);
        if (self)
            self->exitBatchMode();
    }));
    entries.append(entry("HeartBroken", I18n::text("batchUnfavorite"), true, [self] {
        if (!self)
            return;
        QList<int> ids;
        for (const MusicInfo& song : self->batchSelectedSongs())
            ids.append(song.id);
        if (!ids.isEmpty())
            Q_EMIT self->batchUnfavoriteRequested(ids);
        if (self)
            self->exitBatchMode();
    }));
    entries.append(entry("Delete", I18n::text("batchRemoveFromQueue"), true, guarded(&PlaylistPanel::removeSelectedFromQueue)));
    entries.append(entry("Close", I18n::text("batchExit"), false, guarded(&PlaylistPanel::exitBatchMode)));
    return entries;
}

QPoint PlaylistPanel::batchMenuAnchorPos() const
{
    // Opens 4 px below the bar's button. If that is not on screen, a point near the drawer's upper
    // right corner serves instead: 16 px in and 60 px down.
    const QPushButton* trigger = m_batchBar->actionsButton();
    if (trigger && trigger->isVisible())
        return trigger->mapToGlobal(QPoint(0, trigger->height() + 4));
    return mapToGlobal(QPoint(width() - 16, 60));
}

void PlaylistPanel::showBatchActionsMenu()
{
    if (m_remoteMode || !m_batchMode)
        return;
    const QList<SongContextMenuPopup::Entry> entries = buildBatchMenuEntries();
    if (entries.isEmpty())
        return;
    // A menu still open is closed first, so that m_batchPopup, which exitBatchMode and
    // toggleSelectAll go through, stays the one on screen.
    if (m_batchPopup)
        m_batchPopup->close();
    m_batchPopup = SongContextMenuPopup::showAt(window(), batchMenuAnchorPos(), entries, true);
}

void PlaylistPanel::removeSelectedFromQueue()
{
    // Taken before the removal, as a refresh set off by it prunes m_selectedIds; the count in the
    // message comes from this list. On a refusal the method leaves early, with batch mode and
    // ticks kept for another try.
    const QList<MusicInfo> songs = batchSelectedSongs();
    if (songs.isEmpty())
        return;
    QList<int> ids;
    ids.reserve(songs.size());
    for (const MusicInfo& song : songs)
        ids.append(song.id);
    // One step: one write of the queue and one refresh of every listener. A
    // removal the library refused is told by the window, not as done here.
    if (!PlaylistManager::instance()->removeAllFromPlaylist(ids))
        return;
    Toast::show(this, withCount("batchQueueRemoved", int(songs.size())), Toast::Success, 3000);
    exitBatchMode();
    refresh();
}

// ---- Footer list action

void PlaylistPanel::runFooterListAction()
{
    // The room and device cases are handed to the window as requests, while the local queue is
    // changed right here. The order of the tests matches the labels set in
    // updateFooterButtonIcons.
    if (m_inRoom) {
        Q_EMIT togetherClearRequested();
        return;
    }
    if (m_remoteMode) {
        Q_EMIT remoteReplaceRequested(false);
        return;
    }
    // Clearing keeps the current track, if any; the queue keeps its mode.
    PlaylistManager* queue = PlaylistManager::instance();
    queue->clearPlaylist(queue->currentIndex());
    refresh();
}
