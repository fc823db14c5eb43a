/*
 * Shows a song list of any length with a small set of recycled cards: only the rows in view and a
 * few around them have one. updateVisibleRows is the central pass: it returns cards that left the
 * range to m_pool, takes cards for new rows into m_active, and binds, styles and places them.
 * Scrolling and resizing only schedule that pass, while cover requests wait for a second timer
 * until the rows rest. Selection is held by song id, the keyboard's place by row, and both are put
 * back on a card when its row is bound. Modes and the look are pushed to the cards as they change.
 */
#include "pages/browse/SongListWidget.h"

#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "pages/browse/SongCardWidget.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/browse/SongMenuBuilder.h"
#include "shell/KeyboardFocus.h"
#include "shell/MainWindow.h"
#include "shell/ShellBackdropBuilder.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTopFadeMax = 24;
constexpr int kBottomFadeMax = 32;
// A fade appears only when more than this many pixels lie beyond its edge.
constexpr int kFadeThreshold = 4;

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

// The window-sized backdrop the main window keeps for painting behind its
// pages; null outside the program's own main window. A foreign QMainWindow is
// never read as ours.
QPixmap windowBackdrop(QWidget* window)
{
    // The cast is by real type, so any other window gives a null pixmap, and the overlay then
    // paints nothing.
    auto* main = qobject_cast<MainWindow*>(window);
    if (!main)
        return {};
    if (ShellBackdropBuilder* builder = main->backdropBuilder()) {
        const QPixmap source = builder->source();
        if (!source.isNull())
            return source;
    }
    return main->shellBackdropPixmapForSize(window->size());
}

} // namespace

// Repaints the window's own backdrop in two bands along the top and bottom
// edges of the list's viewport, opaque at the edge, so rows fade into the
// window background. Never takes mouse input.
class EdgeFadeOverlay : public QWidget
{
public:
    explicit EdgeFadeOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
        setAttribute(Qt::WA_TranslucentBackground, true);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    ~EdgeFadeOverlay() override = default;

    // Set by updateEdgeFade, which also schedules the repaint; writing them alone changes nothing
    // on screen.
    bool topFade = false;
    bool bottomFade = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if ((!topFade && !bottomFade) || width() < 1 || height() < 1)
            return;
        QWidget* win = window();
        if (!win)
            return;
        const QPixmap source = windowBackdrop(win);
        if (source.isNull())
            return;
        const QSize winSize = win->size();
        // The backdrop in the size of the window, kept between paints, since a fade is repainted
        // as rows move under it. It is made again when the source pixmap or the window size
        // differs.
        if (m_cache.isNull() || source.cacheKey() != m_sourceKey || winSize != m_windowSize) {
            if (source.deviceIndependentSize().toSize() == winSize) {
                m_cache = source;
            } else {
                const qreal dpr = source.devicePixelRatio();
                // Scaled in device pixels: for a window of 1200 by 800 and a ratio of 2 the cache
                // is 2400 by 1600, and the ratio set next makes it count as 1200 by 800 again.
                m_cache = source.scaled(winSize * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                m_cache.setDevicePixelRatio(dpr);
            }
            // The key of the source, not of the cache: a scaled copy has a key of its own, and
            // comparing that one would rebuild the cache at every paint.
            m_sourceKey = source.cacheKey();
            m_windowSize = winSize;
        }
        const int h = height();
        if (h <= 1)
            return;
        // Each band gets at most half of the height, so the two never overlap: at a height of 40
        // both are 20 px, not 24 and 32.
        const int half = h / 2;
        // Where the overlay lies in the window; the bands are cut from the backdrop at that place,
        // so they line up with the background around the list.
        const QPoint o = mapTo(win, QPoint(0, 0));
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (topFade)
            paintBand(painter, o, 0, std::min(half, kTopFadeMax), true);
        if (bottomFade) {
            const int b = std::min(half, kBottomFadeMax);
            paintBand(painter, o, h - b, b, false);
        }
    }

private:
    void paintBand(QPainter& painter, const QPoint& o, int y, int b, bool top)
    {
        if (b < 1)
            return;
        const int w = width();
        const qreal dpr = devicePixelRatioF();
        // The band is put together in a pixmap of its own because the mask below works on the
        // alpha of its target; on the widget's painter it would also cut into what is painted
        // already.
        QPixmap band(QSize(w, b) * dpr);
        band.setDevicePixelRatio(dpr);
        band.fill(Qt::transparent);
        {
            QPainter p(&band);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            const qreal cdpr = m_cache.devicePixelRatio();
            // The source rectangle counts in the pixmap's device pixels, while the target counts
            // in logical ones: with a ratio of 2, a band 100 px down the window is read from 200.
            const QRectF sourceRect(o.x() * cdpr, (o.y() + y) * cdpr, w * cdpr, b * cdpr);
            p.drawPixmap(QRectF(0, 0, w, b), m_cache, sourceRect);
            // Keeps the backdrop's colours and multiplies their alpha by the gradient's, opaque at
            // the list's edge and clear towards its middle.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient gradient(0, 0, 0, b);
            gradient.setColorAt(0.0, QColor(0, 0, 0, top ? 255 : 0));
            gradient.setColorAt(1.0, QColor(0, 0, 0, top ? 0 : 255));
            p.fillRect(QRect(0, 0, w, b), gradient);
        }
        painter.drawPixmap(0, y, band);
    }

    QPixmap m_cache;
    qint64 m_sourceKey = 0;
    QSize m_windowSize{-1, -1};
};

SongListWidget::SongListWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SongListWidget"));
    // The list takes the focus as a whole (Tab, a click on a row); the arrow
    // keys move the current row, which wears the focus ring.
    setFocusPolicy(Qt::StrongFocus);
    setProperty("veskOwnFocusRing", true);
    setupUi();
}

SongListWidget::~SongListWidget() = default;

void SongListWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("songListHeader"));
    m_header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(m_header);
    // The header's columns end where the rows' do, short of the floating
    // buttons' column.
    headerLayout->setContentsMargins(12, 8, 12 + kFloatingColumn, 8);
    headerLayout->setSpacing(0);

    m_indexHeader = new QLabel(QStringLiteral("#"), m_header);
    m_indexHeader->setFixedWidth(40);
    m_indexHeader->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(m_indexHeader);
    headerLayout->addSpacing(12);

    auto* titleBox = new QWidget(m_header);
    auto* titleLayout = new QHBoxLayout(titleBox);
    titleLayout->setContentsMargins(0, 0, 20, 0);
    titleLayout->setSpacing(0);
    auto* coverGap = new QWidget(titleBox);
    coverGap->setFixedWidth(62);
    titleLayout->addWidget(coverGap);
    m_titleHeader = new QLabel(titleBox);
    titleLayout->addWidget(m_titleHeader, 1);
    // Shared by stretch alone, as the rows' columns are.
    titleBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The gap of 62, the right margin of 20 and 60 px left for the title text: 142 in all.
    titleBox->setMinimumWidth(62 + 20 + 60);
    headerLayout->addWidget(titleBox, 1);

    m_secondaryHeader = new QLabel(m_header);
    m_secondaryHeader->setMinimumWidth(80);
    m_secondaryHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerLayout->addWidget(m_secondaryHeader, 1);
    m_actionsHeader = new QLabel(m_header);
    m_actionsHeader->setAlignment(Qt::AlignCenter);
    m_actionsHeader->setFixedWidth(40);
    headerLayout->addWidget(m_actionsHeader);
    m_durationHeader = new QLabel(m_header);
    m_durationHeader->setAlignment(Qt::AlignCenter);
    m_durationHeader->setFixedWidth(m_durationWidth);
    headerLayout->addWidget(m_durationHeader);
    headerLayout->addSpacing(40);
    layout->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("favoritesSongScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMinimumHeight(0);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The height of the content is ignored, so a long list does not push its page taller; it takes
    // the space it is given.
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);

    // Made without a parent: setWidget hands it to the scroll area, which owns it from then on.
    // The cards are its children.
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("songListContainer"));
    m_scroll->setWidget(m_container);
    layout->addWidget(m_scroll, 1);

    m_fade = new EdgeFadeOverlay(m_scroll->viewport());
    // The viewport narrows and widens with the scroll bar while the list
    // keeps its size: the container and the rows follow it.
    m_scroll->viewport()->installEventFilter(this);

    m_toPlaying = new QPushButton(this);
    m_toTop = new QPushButton(this);
    for (QPushButton* button : {m_toPlaying, m_toTop}) {
        button->setFlat(true);
        button->setFixedSize(kFloatingButtonSide, kFloatingButtonSide);
        button->setCursor(Qt::PointingHandCursor);
        // A click on these buttons does not take the focus away from the list; they are still
        // reached with Tab.
        button->setFocusPolicy(Qt::TabFocus);
        button->hide();
    }
    connect(m_toPlaying, &QPushButton::clicked, this, &SongListWidget::scrollToPlaying);
    connect(m_toTop, &QPushButton::clicked, this, &SongListWidget::scrollToTop);

    // Limits the passes during a scroll. scheduleVisibleUpdate leaves a running timer alone, so
    // rows are still filled at this interval while the scrolling goes on.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(kUpdateIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, &SongListWidget::updateVisibleRows);

    // The opposite of the timer above: a pass with covers to fetch starts it anew, so it fires
    // only after such passes have paused for the whole interval.
    m_coverTimer = new QTimer(this);
    m_coverTimer->setSingleShot(true);
    m_coverTimer->setInterval(kDefaultCoverSettleMs);
    connect(m_coverTimer, &QTimer::timeout, this, &SongListWidget::requestSettledCovers);

    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &SongListWidget::onScrollValueChanged);
    // The bottom fade depends on the bar's maximum, which changes with the content even when the
    // value stays.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { updateEdgeFade(); });

    // Last, because both write to the labels, buttons, scroll bar and container made above.
    retranslate();
    applyTheme();
}

void SongListWidget::setCoverSettleMs(int ms)
{
    m_coverTimer->setInterval(qMax(0, ms));
}

QWidget* SongListWidget::edgeFadeOverlay() const
{
    return m_fade;
}

bool SongListWidget::topFadeShown() const
{
    return m_fade && m_fade->topFade;
}

bool SongListWidget::bottomFadeShown() const
{
    return m_fade && m_fade->bottomFade;
}

QList<int> SongListWidget::boundRows() const
{
    // Sorted here, so the caller gets the rows from top to bottom.
    QList<int> rows = m_active.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- rows ------------------------------------------------------------------

void SongListWidget::scheduleVisibleUpdate()
{
    // A request while one is pending joins it instead of pushing it back, so steady scrolling
    // cannot hold off the pass for ever.
    if (!m_updateTimer->isActive())
        m_updateTimer->start();
}

// Gives the container the height of all rows although few have a card, so that the scroll bar
// spans the whole list. Call it whenever the songs or the size of the viewport change.
void SongListWidget::syncContainerHeight()
{
    if (!m_scroll || !m_container)
        return;
    QWidget* viewport = m_scroll->viewport();
    const int n = int(m_songs.size());
    // Counted in 64 bits, since the number of songs times the pitch may exceed an int; the result
    // is then held to Qt's largest widget size. An empty list gets no bottom room and just fills
    // the viewport.
    const qint64 rows = n == 0 ? 0 : qint64(n) * kRowPitch + kBottomRoom;
    const int height = int(std::min<qint64>(std::max<qint64>(viewport->height(), rows), QWIDGETSIZE_MAX));
    // Set only on a change, as each call makes the scroll area lay out again.
    if (m_container->minimumHeight() != height)
        m_container->setMinimumHeight(height);
    if (m_container->width() != viewport->width() || m_container->minimumWidth() != viewport->width())
        m_container->setFixedWidth(viewport->width());
}

// Safe to repeat at any time: a row that already has the right card is only brought up to date. An
// empty list needs no pass, because setSongs has released the cards by then.
void SongListWidget::updateVisibleRows()
{
    if (m_songs.isEmpty() || !m_scroll)
        return;
    QWidget* viewport = m_scroll->viewport();
    // A viewport this narrow has not been laid out yet. The pass asks for another one and comes
    // back until there is a usable width.
    if (!viewport || viewport->width() <= 80) {
        scheduleVisibleUpdate();
        return;
    }
    const int v = m_scroll->verticalScrollBar()->value();
    const int h = viewport->height();
    const int n = int(m_songs.size());
    // Were the pitch 80 and the extra rows 2, an offset of 800 in a viewport 400 high would give
    // rows 8 to 17. The extra rows are ready before they scroll into view.
    const int first = std::max(0, v / kRowPitch - kExtraRows);
    const int last = std::min(n - 1, (v + h) / kRowPitch + kExtraRows);

    // Releasing comes before acquiring, so the cards of rows that left serve the rows that came,
    // and new ones are made only when the pool runs dry.
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (it.key() < first || it.key() > last) {
            m_checkedRows.remove(it.key());
            // Taken out before the erase, which ends the iterator's hold on the entry.
            SongCardWidget* card = it.value();
            it = m_active.erase(it);
            releaseCard(card);
        } else {
            ++it;
        }
    }

    const int width = rowWidth();
    bool newCovers = false;
    for (int r = first; r <= last; ++r) {
        const MusicInfo& s = m_songs.at(r);
        SongCardWidget* card = m_active.value(r);
        // True when the card shows a song it did not show before. Only then are the favourite and
        // downloaded callbacks asked; later changes to a bound row come through
        // refreshFavoriteDisplay and refreshDownloadDisplay.
        bool fresh = false;
        if (card) {
            fresh = card->boundMusicId() != s.id;
        } else {
            card = acquireCard();
            m_active.insert(r, card);
            // Copies, made when the card is taken: a callback set on the list afterwards does not
            // reach the cards already in use, so set the callbacks before the songs.
            card->onPlay = onPlay;
            card->onPlayButton = onPlayButton;
            // The menu and the batch click go through the list instead, which picks the menu and
            // holds the selection.
            card->onContextMenu = [this](const MusicInfo& song, const QPoint& pos) { dispatchContextMenu(song, pos); };
            card->onHeartClicked = onHeartClicked;
            card->onDownload = onDownload;
            card->onCancelDownload = onCancelDownload;
            card->onPlayPause = onPlayPause;
            card->onBatchToggle = [this](const MusicInfo& song) { toggleBatchSelection(song); };
            // releaseCard cleared some of these modes, and others may have changed while the card
            // was in the pool, so each is set again before the song is bound.
            card->setRemoveMode(m_removeMode);
            card->setShowDownloadButton(m_showDownloadActions);
            card->setDownloadTaskMode(m_downloadTaskMode);
            card->setBatchMode(m_batchMode);
            card->setDisplayMode(SongCardWidget::DisplayMode(int(m_displayMode)));
            fresh = true;
        }
        // Called for unchanged rows too, so new data under the same id still reaches the card.
        card->bind(s, r);
        if (card->hasHeldCover())
            newCovers = true;
        if (fresh) {
            card->setFavorited(isFavorited ? isFavorited(s.id) : false);
            card->setDownloaded(isDownloaded ? isDownloaded(s.id) : false);
        }
        // m_checkedRows holds the rows that show a tick. Outside batch mode only those are
        // touched, to take the tick away.
        if (m_batchMode || m_checkedRows.contains(r)) {
            if (m_batchMode && m_selectedIds.contains(s.id)) {
                m_checkedRows.insert(r);
                card->setBatchChecked(true);
            } else {
                m_checkedRows.remove(r);
                card->setBatchChecked(false);
            }
        }
        if (m_downloadTaskMode) {
            // Any of the callbacks may be empty; the row then counts as idle, with no bytes and no
            // failure.
            card->setDownloadTaskState(isDownloadActive ? isDownloadActive(s.id) : false,
                                       downloadReceived ? downloadReceived(s.id) : 0,
                                       downloadTotal ? downloadTotal(s.id) : 0,
                                       downloadFailure ? downloadFailure(s.id) : QString());
        }
        if (card->width() != width || card->height() != kRowHeight)
            card->setFixedSize(width, kRowHeight);
        const QPoint pos(0, r * kRowPitch);
        if (card->pos() != pos)
            card->move(pos);
        const bool playing = s.id == m_playingId;
        card->setPlaying(playing);
        card->setPaused(playing ? m_paused : false);
        card->setKeyboardCurrent(r == m_currentRow && showsCurrentRow());
        // isHidden(), not !isVisible(): inside a list that is not on screen itself, each card
        // would count as not visible and be shown again at every pass.
        if (card->isHidden())
            card->show();
    }
    // Every pass restarts the wait: covers go out once the rows settle.
    if (newCovers)
        m_coverTimer->start();
}

// Leaves the floating buttons' column free at the right, and follows the viewport when the scroll
// bar makes it narrower than that. Never negative, even for a list narrower than the column.
int SongListWidget::rowWidth() const
{
    const int viewportWidth = m_scroll ? m_scroll->viewport()->width() : width();
    return std::max(0, std::min(viewportWidth, width() - kFloatingColumn));
}

// Asks only for rows that have a card now. A card that went back to the pool in the meantime has
// lost its wait, so rows that merely flew past send no request.
void SongListWidget::requestSettledCovers()
{
    for (SongCardWidget* card : std::as_const(m_active))
        card->requestHeldCover();
}

SongCardWidget* SongListWidget::acquireCard()
{
    SongCardWidget* card = nullptr;
    if (!m_pool.isEmpty()) {
        card = m_pool.takeLast();
    } else {
        card = new SongCardWidget(m_container);
        // Held for the whole life of the card: binding never sends a request by itself,
        // requestSettledCovers does.
        card->setCoverFetchHeld(true);
        // Lets eventFilter see presses on the card, which make its row the current one.
        card->installEventFilter(this);
        ++m_created;
    }
    card->setDurationColumnWidth(m_durationWidth);
    return card;
}

// Makes a card ready for any other row, then puts it in the pool. It does not touch m_active: the
// caller removes the entry, or the same card would be in use and free at once.
void SongListWidget::releaseCard(SongCardWidget* card)
{
    if (!card)
        return;
    card->prepareForPool();
    card->setKeyboardCurrent(false);
    card->hide();
    // Emptied so that a pooled card holds on to nothing the callbacks captured and can no longer
    // reach the page.
    card->onPlay = nullptr;
    card->onPlayButton = nullptr;
    card->onContextMenu = nullptr;
    card->onHeartClicked = nullptr;
    card->onDownload = nullptr;
    card->onCancelDownload = nullptr;
    card->onPlayPause = nullptr;
    card->onBatchToggle = nullptr;
    card->setDownloadTaskMode(false);
    card->setBatchChecked(false);
    m_pool.append(card);
}

// Replaces the whole list. The cards go back first, then the state that depends on the songs is
// brought in line, and only then are rows bound again.
void SongListWidget::setSongs(const QList<MusicInfo>& songs)
{
    for (SongCardWidget* card : std::as_const(m_active))
        releaseCard(card);
    m_active.clear();
    m_songs = songs;
    // A shorter list pulls the current row to its last one: row 8 of a list cut to 4 songs becomes
    // 3. For an empty list it becomes -1, no row.
    if (m_currentRow >= m_songs.size())
        m_currentRow = int(m_songs.size()) - 1;
    rebuildCurrentRowCache();
    const qsizetype before = m_selectedIds.size();
    pruneBatchSelection();
    m_checkedRows.clear();
    // Pruning only ever takes ids away, so an equal count means an equal selection and no signal
    // is due.
    if (m_selectedIds.size() != before)
        Q_EMIT batchSelectionChanged(int(m_selectedIds.size()));
    syncContainerHeight();
    // Short lists are bound at once, so they appear without a gap; longer ones wait for the timer.
    if (m_songs.size() <= kImmediateLayoutMax)
        updateVisibleRows();
    else
        scheduleVisibleUpdate();
    updateEdgeFade();
}

// Finds the row of the playing song, not the keyboard's row. Kept as a number so that scrolling
// need not search the list. A negative id means nothing is playing; if the song is listed twice,
// the first row counts.
void SongListWidget::rebuildCurrentRowCache()
{
    m_playingRow = -1;
    if (m_playingId < 0)
        return;
    for (int r = 0; r < m_songs.size(); ++r) {
        if (m_songs.at(r).id == m_playingId) {
            m_playingRow = r;
            return;
        }
    }
}

void SongListWidget::setListDisplayMode(ListDisplayMode mode)
{
    if (mode == m_displayMode)
        return;
    m_displayMode = mode;
    // The titles of the index and secondary columns depend on the mode.
    retranslate();
    const auto cardMode = SongCardWidget::DisplayMode(int(mode));
    for (SongCardWidget* card : std::as_const(m_active))
        card->setDisplayMode(cardMode);
    for (SongCardWidget* card : std::as_const(m_pool))
        card->setDisplayMode(cardMode);
}

// The row is looked up before the button is shown, because the button appears only if the playing
// song is in this list.
void SongListWidget::setCurrentPlayingId(int id)
{
    if (id == m_playingId)
        return;
    m_playingId = id;
    rebuildCurrentRowCache();
    refreshPlayingState();
    m_toPlaying->setVisible(m_playingRow >= 0);
}

void SongListWidget::refreshPlayingState()
{
    for (SongCardWidget* card : std::as_const(m_active)) {
        // Compared by id, so a song listed twice is marked in both rows. A row that is not playing
        // never shows as paused, whatever the player does.
        const bool playing = card->boundMusicId() == m_playingId;
        card->setPlaying(playing);
        card->setPaused(playing ? m_paused : false);
    }
}

void SongListWidget::setPlaybackPaused(bool paused)
{
    m_paused = paused;
    refreshPlayingState();
}

// For a page to call after its favourites changed. Only bound rows are asked about; the others are
// asked about when they get a card.
void SongListWidget::refreshFavoriteDisplay()
{
    for (SongCardWidget* card : std::as_const(m_active))
        card->setFavorited(isFavorited ? isFavorited(card->boundMusicId()) : false);
}

void SongListWidget::refreshDownloadDisplay()
{
    for (SongCardWidget* card : std::as_const(m_active))
        card->setDownloaded(isDownloaded ? isDownloaded(card->boundMusicId()) : false);
}

void SongListWidget::setShowDownloadActions(bool show)
{
    if (show == m_showDownloadActions)
        return;
    m_showDownloadActions = show;
    for (SongCardWidget* card : std::as_const(m_active))
        card->setShowDownloadButton(show);
    // The actions column is wider with the download button than without it.
    updateHeaderColumnWidths();
}

void SongListWidget::setDownloadTaskMode(bool on)
{
    if (on == m_downloadTaskMode)
        return;
    m_downloadTaskMode = on;
    for (SongCardWidget* card : std::as_const(m_active))
        card->setDownloadTaskMode(on);
    for (SongCardWidget* card : std::as_const(m_pool))
        card->setDownloadTaskMode(on);
    // Binds the progress of the visible rows at once, so the new display does not start out with
    // old numbers.
    updateVisibleRows();
}

// Passes the current figures to the bound rows without a full pass: nothing is rebound, moved or
// resized.
void SongListWidget::refreshDownloadProgress()
{
    for (SongCardWidget* card : std::as_const(m_active)) {
        const int id = card->boundMusicId();
        card->setDownloadTaskState(isDownloadActive ? isDownloadActive(id) : false,
                                   downloadReceived ? downloadReceived(id) : 0, downloadTotal ? downloadTotal(id) : 0,
                                   downloadFailure ? downloadFailure(id) : QString());
    }
}

void SongListWidget::setRemoveMode(bool on)
{
    if (on == m_removeMode)
        return;
    m_removeMode = on;
    for (SongCardWidget* card : std::as_const(m_active))
        card->setRemoveMode(on);
    for (SongCardWidget* card : std::as_const(m_pool))
        card->setRemoveMode(on);
}

// ---- batch selection ------------------------------------------------------------

void SongListWidget::setBatchMode(bool on)
{
    if (on == m_batchMode)
        return;
    m_batchMode = on;
    // Leaving batch mode drops the selection, so the next one starts empty.
    if (!on)
        m_selectedIds.clear();
    m_checkedRows.clear();
    for (SongCardWidget* card : std::as_const(m_active))
        card->setBatchMode(on);
    for (SongCardWidget* card : std::as_const(m_pool))
        card->setBatchMode(on);
    // After the cards have their new mode, so the ticks are set on cards that are already in it.
    // The signals follow when list and cards agree.
    syncBatchToVisibleRows();
    Q_EMIT batchModeChanged(on);
    Q_EMIT batchSelectionChanged(int(m_selectedIds.size()));
}

void SongListWidget::toggleBatchSelection(const MusicInfo& song)
{
    if (!m_batchMode)
        return;
    // remove() tells whether the id was selected, so one call both tests and unticks. Selection
    // goes by id: two rows of the same song are ticked together.
    if (!m_selectedIds.remove(song.id))
        m_selectedIds.insert(song.id);
    syncBatchToVisibleRows();
    Q_EMIT batchSelectionChanged(int(m_selectedIds.size()));
}

// The count sent is that of distinct ids: for a list holding the ids 5, 5 and 7 it is 2, while
// batchSelectedSongs returns three songs.
void SongListWidget::setBatchSelectAll(bool all)
{
    m_selectedIds.clear();
    if (all) {
        for (const MusicInfo& song : std::as_const(m_songs))
            m_selectedIds.insert(song.id);
    }
    m_checkedRows.clear();
    syncBatchToVisibleRows();
    Q_EMIT batchSelectionChanged(int(m_selectedIds.size()));
}

void SongListWidget::clearBatchSelection()
{
    if (m_selectedIds.isEmpty())
        return;
    m_selectedIds.clear();
    m_checkedRows.clear();
    syncBatchToVisibleRows();
    Q_EMIT batchSelectionChanged(0);
}

// Keeps the selected ids that are still in the list. It sends no signal; setSongs compares the
// counts and does.
void SongListWidget::pruneBatchSelection()
{
    if (m_selectedIds.isEmpty())
        return;
    QSet<int> present;
    for (const MusicInfo& song : std::as_const(m_songs)) {
        if (m_selectedIds.contains(song.id))
            present.insert(song.id);
    }
    m_selectedIds = present;
}

// Reaches only rows that have a card. Rows further off get their tick from updateVisibleRows when
// they are bound.
void SongListWidget::syncBatchToVisibleRows()
{
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        const bool checked = m_batchMode && m_selectedIds.contains(it.value()->boundMusicId());
        if (checked)
            m_checkedRows.insert(it.key());
        else
            m_checkedRows.remove(it.key());
        it.value()->setBatchChecked(checked);
    }
}

// Walks the list, not the set of ids, so the songs come out in the order shown.
QList<MusicInfo> SongListWidget::batchSelectedSongs() const
{
    QList<MusicInfo> out;
    for (const MusicInfo& song : std::as_const(m_songs)) {
        if (m_selectedIds.contains(song.id))
            out.append(song);
    }
    return out;
}

bool SongListWidget::batchAllSelected() const
{
    if (m_songs.isEmpty())
        return false;
    // Against the distinct ids: a list holding one id twice can still read
    // "all selected", so select-all can be toggled off again.
    QSet<int> distinct;
    distinct.reserve(m_songs.size());
    for (const MusicInfo& song : std::as_const(m_songs))
        distinct.insert(song.id);
    // With the ids 5, 5 and 7 there are two distinct ones; the two selected ids are then enough,
    // although the list has three rows.
    return m_selectedIds.size() >= distinct.size();
}

// ---- scrolling -----------------------------------------------------------------

int SongListWidget::scrollOffset() const
{
    return m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
}

void SongListWidget::onScrollValueChanged(int value)
{
    Q_EMIT scrolled(value);
    // Rows follow through the timer, while the buttons and fades are updated at once since they
    // cost little.
    scheduleVisibleUpdate();
    m_toTop->setVisible(value > 100);
    m_toPlaying->setVisible(m_playingRow >= 0);
    updateEdgeFade();
}

void SongListWidget::scrollToPlaying()
{
    if (m_playingRow < 0 || !m_scroll)
        return;
    scrollRowIntoView(m_playingRow);
    scheduleVisibleUpdate();
}

void SongListWidget::scrollRowIntoView(int row)
{
    if (!m_scroll)
        return;
    // As little as needed: up to the row's top, or down to its bottom.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The row's top in the container, on the same scale as the scroll bar's value. A row already
    // in full view matches neither test below, and the list stays still.
    const int top = row * kRowPitch;
    const int v = bar->value();
    const int h = m_scroll->viewport()->height();
    if (top < v)
        bar->setValue(top);
    else if (v + h < top + kRowHeight)
        bar->setValue(top + kRowHeight - h);
}

void SongListWidget::scrollToTop()
{
    if (m_scroll)
        m_scroll->verticalScrollBar()->setValue(0);
}

void SongListWidget::scrollToOffset(int offset)
{
    if (!m_scroll)
        return;
    const int value = offset < 1 ? 0 : offset;
    m_scroll->verticalScrollBar()->setValue(value);
    scheduleVisibleUpdate();
    // The bar cuts a value to its present maximum, which may still be too small just after new
    // songs were set. The second try comes when the event loop has had a chance to lay out; it is
    // dropped if the list is deleted first.
    QTimer::singleShot(0, this, [this, value] {
        if (m_scroll)
            m_scroll->verticalScrollBar()->setValue(value);
    });
}

void SongListWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncContainerHeight();
    scheduleVisibleUpdate();
    updateEdgeFade();
    // Both buttons hang on the lower right corner, 150 and 100 px above the bottom edge, and have
    // to be placed by hand, as they are in no layout.
    const int x = width() - kFloatingButtonInset - kFloatingButtonSide;
    m_toPlaying->move(x, height() - 150);
    m_toTop->move(x, height() - 100);
}

bool SongListWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A pressed row becomes the current row; the press gives the list focus.
    if (event->type() == QEvent::MouseButtonPress) {
        // A card counts only if m_active has it under the row it reports; a card in the pool may
        // still carry an old number.
        if (auto* card = qobject_cast<SongCardWidget*>(watched); card && m_active.value(card->row()) == card) {
            m_currentRow = card->row();
            // The pressed row is where the arrow keys go on from, but it wears no ring until a key
            // is used.
            m_keyboardCurrent = false;
            refreshCurrentRowMarks();
        }
    }
    if (event->type() == QEvent::Resize && m_scroll && watched == m_scroll->viewport()) {
        syncContainerHeight();
        scheduleVisibleUpdate();
        updateEdgeFade();
    }
    // The event is only watched, never kept back, so the card still handles its own click.
    return QWidget::eventFilter(watched, event);
}

void SongListWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncContainerHeight();
    updateVisibleRows();
    updateEdgeFade();
    // Once more after the event loop has turned: the layouts around the list may settle only after
    // the show event, and the sizes read above can still be old.
    QTimer::singleShot(0, this, [this] {
        syncContainerHeight();
        updateVisibleRows();
        updateEdgeFade();
    });
}

void SongListWidget::updateEdgeFade()
{
    if (!m_fade || !m_scroll || !m_scroll->viewport())
        return;
    // Moved from the viewport to the list on the first call, so its geometry is in the list's
    // coordinates and it can be raised above the scroll area. setParent hides a widget, so the
    // visibility is set at the end.
    if (m_fade->parentWidget() != this)
        m_fade->setParent(this);
    QWidget* viewport = m_scroll->viewport();
    const QRect target =
        QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size()).intersected(rect());
    if (target.isEmpty()) {
        m_fade->hide();
        return;
    }
    if (m_fade->geometry() != target)
        m_fade->setGeometry(target);
    m_fade->raise();
    // The floating buttons stay above the fades.
    m_toPlaying->raise();
    m_toTop->raise();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int v = bar ? bar->value() : 0;
    const int m = bar ? bar->maximum() : 0;
    const bool top = v > kFadeThreshold;
    // With a maximum of 1000, an offset of 995 leaves 5 px and shows the fade; 996 leaves 4 and
    // does not.
    const bool bottom = m - v > kFadeThreshold;
    if (top != m_fade->topFade || bottom != m_fade->bottomFade) {
        m_fade->topFade = top;
        m_fade->bottomFade = bottom;
        m_fade->update();
    }
    m_fade->setVisible(top || bottom);
}

// ---- texts and look --------------------------------------------------------------

void SongListWidget::retranslate()
{
    I18n* i18n = I18n::instance();
    m_indexHeader->setText(m_displayMode == PlayCount ? i18n->tr(QStringLiteral("listColRank")) : QStringLiteral("#"));
    m_titleHeader->setText(i18n->tr(QStringLiteral("listColTitle")));
    switch (m_displayMode) {
    case PlayCount:
        m_secondaryHeader->setText(i18n->tr(QStringLiteral("listColPlayCount")));
        break;
    case UploadTime:
        m_secondaryHeader->setText(i18n->tr(QStringLiteral("listColUploaded")));
        break;
    default:
        m_secondaryHeader->setText(i18n->tr(QStringLiteral("listColAlbum")));
        break;
    }
    m_actionsHeader->setText(i18n->tr(QStringLiteral("listColActions")));
    m_durationHeader->setText(i18n->tr(QStringLiteral("duration")));
    // The columns are fitted to the new texts, which differ in length from one language to
    // another.
    updateHeaderColumnWidths();
}

// Fits the actions and duration columns to their titles, with a least width for what the rows show
// there, and hands the duration width to the cards so that titles and values line up.
void SongListWidget::updateHeaderColumnWidths()
{
    auto textWidth = [](QLabel* label, int pad) {
        const QString text = label->text();
        return text.isEmpty() ? 0 : QFontMetrics(label->font()).horizontalAdvance(text) + pad;
    };
    m_actionsHeader->setFixedWidth(std::max(textWidth(m_actionsHeader, 12), m_showDownloadActions ? 80 : 40));
    // A title of 30 px would need 46 and gets 50; one of 48 px gets 64.
    const int d = std::max(textWidth(m_durationHeader, 16), 50);
    m_durationHeader->setFixedWidth(d);
    // Kept for cards made or taken from the pool later; acquireCard passes it on.
    m_durationWidth = d;
    for (SongCardWidget* card : std::as_const(m_active))
        card->setDurationColumnWidth(d);
    for (SongCardWidget* card : std::as_const(m_pool))
        card->setDurationColumnWidth(d);
}

void SongListWidget::applyFloatingButtonsLook(bool dark)
{
    const QString sheet =
        QStringLiteral("QPushButton { background: %1; border: 1px solid rgba(22, 119, 184, 0.28);"
                       " border-radius: 21px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(ThemePalette::raisedSurface(dark), dark ? QStringLiteral("#333333") : QStringLiteral("#f5f5f5"));
    const QColor ink = dark ? QColor(244, 246, 255, 210) : QColor(33, 37, 41, 210);
    setStyleSheetIfChanged(m_toPlaying, sheet);
    setStyleSheetIfChanged(m_toTop, sheet);
    // The icon's colour is part of the pixmap, so it is rendered again for each look.
    m_toPlaying->setIcon(QIcon(Icons::renderNamed("Location", 22, ink)));
    m_toTop->setIcon(QIcon(Icons::renderNamed("Up", 22, ink)));
    m_toPlaying->setIconSize(QSize(22, 22));
    m_toTop->setIconSize(QSize(22, 22));
}

void SongListWidget::applyTheme()
{
    const bool dark = isDark();
    // The column names: a faint ink, made to read on the page.
    const QColor faint = dark ? QColor(244, 246, 255, 105) : QColor(33, 37, 41, 140);
    const QString labelSheet = QStringLiteral("QLabel { font-size: 13px; font-weight: 700; color: %1;"
                                              " background: transparent; }")
                                   .arg(ReadableColour::sheetText(
                                       ReadableColour::on(faint, QColor(ThemePalette::pageSurface(dark)))));
    for (QLabel* label : {m_indexHeader, m_titleHeader, m_secondaryHeader, m_actionsHeader, m_durationHeader})
        setStyleSheetIfChanged(label, labelSheet);
    // A sheet set on a widget restyles everything inside it: the header, the
    // scroll area and the container (every card is inside the last two) keep
    // sheets that are the same in both looks, and the look's handle colours go
    // on the scroll bar alone.
    setStyleSheetIfChanged(
        m_header, QStringLiteral("#songListHeader { background: transparent; border: 1px solid transparent; }"));
    applyFloatingButtonsLook(dark);
    setStyleSheetIfChanged(
        m_scroll, QStringLiteral("QScrollArea#favoritesSongScroll { border: none; background: transparent; }"));
    const int handle = dark ? 70 : 82;
    const int hover = dark ? 108 : 125;
    setStyleSheetIfChanged(
        m_scroll->verticalScrollBar(),
        QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0 2px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(22, 119, 184, %1); border-radius: 3px;"
                       " min-height: 40px; }"
                       "QScrollBar::handle:vertical:hover { background: rgba(22, 119, 184, %2); }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(handle)
            .arg(hover));
    setStyleSheetIfChanged(m_container, QStringLiteral("#songListContainer { background: transparent; }"));
    for (SongCardWidget* card : std::as_const(m_active))
        card->applyTheme();
    // Cards in the pool are restyled as well, or one would come back later in the old look.
    for (SongCardWidget* card : std::as_const(m_pool))
        card->applyTheme();
    // Measured last, because the sheet set above gives the labels their font size and weight.
    updateHeaderColumnWidths();
}

// ---- context menu ----------------------------------------------------------------

void SongListWidget::dispatchContextMenu(const MusicInfo& song, const QPoint& globalPos)
{
    // A page's own handler replaces the standard menu altogether. Both a right click on a card and
    // the menu keys come through here.
    if (onContextMenu)
        onContextMenu(song, globalPos);
    else
        showStandardContextMenu(song, globalPos);
}

void SongListWidget::showStandardContextMenu(const MusicInfo& song, const QPoint& globalPos)
{
    // With neither an id nor a local file there is nothing an entry could act on.
    if (song.id <= 0 && song.localPath.isEmpty())
        return;
    const int id = song.id;
    SongMenuBuilder::State state;
    state.favorited = isFavorited ? isFavorited(id) : false;
    // The page's answer goes first; without that callback the builder looks in the queue itself.
    state.inQueue = isInQueue ? isInQueue(id) : SongMenuBuilder::queueContains(id);
    state.downloaded = isDownloaded ? isDownloaded(id) : false;

    SongMenuBuilder::Handlers handlers;
    handlers.playNext = [song] { SongMenuBuilder::playNextNow(song); };
    // Handlers that reach a list callback read it when chosen: a page that
    // cleared it meanwhile gets nothing. The list may be gone by then.
    QPointer<SongListWidget> self(this);
    // onFavorite can switch both ways. Without it the heart callback stands in, but only for a
    // song that is a favourite already; otherwise the entry is left out.
    if (onFavorite) {
        handlers.toggleFavorite = [self, song] {
            if (self && self->onFavorite)
                self->onFavorite(song);
        };
    } else if (onHeartClicked && state.favorited) {
        handlers.toggleFavorite = [self, id] {
            if (self && self->onHeartClicked)
                self->onHeartClicked(id);
        };
    }
    // The page's toggle is used only if the page can also tell whether the song is in the queue;
    // otherwise the builder's own toggle is.
    if (onToggleQueue && isInQueue) {
        handlers.toggleQueue = [self, song] {
            if (self && self->onToggleQueue)
                self->onToggleQueue(song);
        };
    } else {
        handlers.toggleQueue = [song] { SongMenuBuilder::toggleQueue(song); };
    }
    if (onDownload && !state.downloaded) {
        handlers.download = [self, song] {
            if (self && self->onDownload)
                self->onDownload(song);
        };
    }
    // Read off the handlers, so these lines must follow them: an entry is offered exactly when
    // there is something to run.
    state.showFavorite = bool(handlers.toggleFavorite);
    state.showQueue = bool(handlers.toggleQueue);
    state.showDownload = bool(handlers.download);

    const QList<SongContextMenuPopup::Entry> entries = SongMenuBuilder::buildStandard(song, state, handlers);
    if (entries.isEmpty())
        return;
    // The popup belongs to the window, not to the list, and may therefore outlive the list; that
    // is why the handlers hold it through a QPointer.
    QWidget* host = window() ? window() : this;
    SongContextMenuPopup::showAt(host, globalPos, entries);
}

// ---- keyboard --------------------------------------------------------------

bool SongListWidget::showsCurrentRow() const
{
    // The ring depends on these three values. Whoever changes one of them calls
    // refreshCurrentRowMarks, or an old ring stays on screen.
    return m_keyboardCurrent && hasFocus() && m_currentRow >= 0;
}

void SongListWidget::refreshCurrentRowMarks()
{
    const bool shown = showsCurrentRow();
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it)
        it.value()->setKeyboardCurrent(shown && it.key() == m_currentRow);
}

int SongListWidget::firstRowInView() const
{
    if (!m_scroll)
        return 0;
    const int v = m_scroll->verticalScrollBar()->value();
    // The first row whose top is in view.
    return std::min(int(m_songs.size()) - 1, (v + kRowPitch - 1) / kRowPitch);
}

void SongListWidget::setCurrentRow(int row)
{
    if (m_songs.isEmpty())
        return;
    // Held to the list's ends, so Down on the last row and Page Up near the top stop there instead
    // of going round.
    m_currentRow = std::clamp(row, 0, int(m_songs.size()) - 1);
    m_keyboardCurrent = true;
    // Scroll the row into view and bind it at once.
    scrollRowIntoView(m_currentRow);
    // Not left to the timer: keyPressEvent looks up the card of this row straight after the call.
    updateVisibleRows();
    refreshCurrentRowMarks();
}

void SongListWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // A row becomes the keyboard's (where Space and Enter act) only when the
    // keyboard brought the focus here, never for a page shown or a control
    // hidden elsewhere.
    const Qt::FocusReason reason = event->reason();
    const KeyboardFocus* keys = KeyboardFocus::instance();
    // Without a KeyboardFocus object the reason alone decides, and only Tab, Shift+Tab and
    // shortcuts count.
    const bool byKeyboard = keys ? keys->keyboardInUse() && reason != Qt::MouseFocusReason
                                       && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
                                 : reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                                       || reason == Qt::ShortcutFocusReason;
    if (byKeyboard) {
        // Set but never cleared here: when the window becomes active again, a ring that was shown
        // before comes back, and none appears that was not.
        m_keyboardCurrent = true;
        if (m_currentRow < 0 && !m_songs.isEmpty())
            m_currentRow = firstRowInView();
    }
    refreshCurrentRowMarks();
}

void SongListWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The ring goes with the focus, but the row is remembered, so the arrow keys go on from it
    // later.
    refreshCurrentRowMarks();
}

void SongListWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Keys of the number pad carry a modifier of their own, which must not make its Enter or
    // arrows count as a combination.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Tested before the list is checked for songs, so batch mode can be left from an empty list
    // too. The list only asks; the mode changes when setBatchMode is called.
    if (key == Qt::Key_Escape && m_batchMode) {
        Q_EMIT batchExitRequested();
        return;
    }
    // Shift+F10, the usual key for a context menu, is the one combination taken here. Others go on
    // to the parent.
    if (m_songs.isEmpty() || !(plain || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int n = int(m_songs.size());
    // The number of rows that fit in the view, at least 1, so that Page Down moves even in a very
    // low list.
    const int page = std::max(1, (m_scroll ? m_scroll->viewport()->height() : kRowPitch) / kRowPitch);
    const int current = m_currentRow;
    switch (key) {
    // With no current row yet, the first press only lands on the first row in view and does not
    // move past it.
    case Qt::Key_Down: setCurrentRow(current < 0 ? firstRowInView() : current + 1); return;
    case Qt::Key_Up: setCurrentRow(current < 0 ? firstRowInView() : current - 1); return;
    case Qt::Key_PageDown: setCurrentRow(current < 0 ? firstRowInView() : current + page); return;
    case Qt::Key_PageUp: setCurrentRow(current < 0 ? firstRowInView() : current - page); return;
    case Qt::Key_Home: setCurrentRow(0); return;
    case Qt::Key_End: setCurrentRow(n - 1); return;
    default: break;
    }
    if (current < 0 || current >= n) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The row may have been scrolled out of view with the mouse since; this brings it back and
    // binds its card before the key acts on it.
    setCurrentRow(current);
    SongCardWidget* card = m_active.value(current);
    // A copy, because the action may lead the page to replace the songs while this one is still in
    // use.
    const MusicInfo song = m_songs.at(current);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter plays the row as a double-click does; in batch mode it ticks
        // the row as a click does.
        if (m_batchMode)
            toggleBatchSelection(song);
        else if (card)
            card->activate();
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if (!m_batchMode) {
            // The keyboard has no pointer position, so the menu opens at the middle of the row, or
            // of the list if the row has no card.
            const QPoint at = card ? card->mapToGlobal(QPoint(card->width() / 2, card->height() / 2))
                                   : mapToGlobal(rect().center());
            dispatchContextMenu(song, at);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}
