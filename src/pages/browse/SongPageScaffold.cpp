/*
 * Lays out the common frame of a song page and keeps its parts in step: a header with title, count
 * and actions over a body that shows either the song list or a status message. Songs come in
 * through setSongs and go on to the list; most user actions leave as signals for the page to act
 * on. Batch mode swaps the action row for the batch bar, and runBatch hands the selection to one
 * action before it leaves the mode. Additions to the queue are done here and answered with a
 * toast.
 */
#include "pages/browse/SongPageScaffold.h"

#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/DownloadedIdSet.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/HeaderActionMenu.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongMenuBuilder.h"
#include "playback/PlaylistManager.h"
#include "shell/Toast.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// The page is the parent, so the scaffold lives no longer than it. The order of the calls matters:
// the later steps use the widgets that buildWidgets creates, and the bar must exist before
// applyStyle so that it gets its theme too. The styleExtra hook cannot be set yet during this
// first applyStyle.
SongPageScaffold::SongPageScaffold(QWidget* page, const Options& options)
    : QObject(page)
    , m_page(page)
    , m_options(options)
{
    buildWidgets();
    wireList();
    setupBatchBar();
    applyStyle();
    updateHeaderMeta();

    page->installEventFilter(this);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] { applyStyle(); });
    PlaylistManager* queue = PlaylistManager::instance();
    // The playing song depends on both the queue and the index. If the queue is replaced while the
    // index stays 2, the song at 2 may be another one, so the index signal alone would not do.
    connect(queue, &PlaylistManager::playlistChanged, this, &SongPageScaffold::updatePlayingHighlight);
    connect(queue, &PlaylistManager::currentIndexChanged, this, &SongPageScaffold::updatePlayingHighlight);
}

void SongPageScaffold::buildWidgets()
{
    auto* root = new QVBoxLayout(m_page);
    root->setContentsMargins(24, 12, 24, 24);
    root->setSpacing(0);

    m_header = new QWidget(m_page);
    // The header keeps the height its visible rows need, and the body, added with stretch 1, takes
    // the rest. Swapping the action row for the batch bar therefore needs no size handling.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(12);

    m_topRow = new QHBoxLayout;
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_topRow->setSpacing(12);
    m_titleColumn = new QVBoxLayout;
    m_titleColumn->setContentsMargins(0, 0, 0, 0);
    m_titleColumn->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    // Title and count have different font sizes (30 px and 15 px in applyStyle), so both are
    // aligned to the bottom to read as one line.
    titleRow->setAlignment(Qt::AlignBottom);
    m_title = new QLabel(m_header);
    m_title->setTextFormat(Qt::PlainText);
    // Without a key the label is left alone, here and in retranslate, so a title set by other
    // means survives a language change.
    if (m_options.titleKey)
        m_title->setText(I18n::text(m_options.titleKey));
    m_count = new QLabel(m_header);
    m_count->setTextFormat(Qt::PlainText);
    titleRow->addWidget(m_title, 0, Qt::AlignBottom);
    titleRow->addWidget(m_count, 0, Qt::AlignBottom);
    titleRow->addStretch();
    m_titleColumn->addLayout(titleRow);
    m_topRow->addLayout(m_titleColumn, 1);
    m_headerLayout->addLayout(m_topRow);

    m_actionRow = new QWidget(m_header);
    m_actionRow->setFixedHeight(40);
    auto* actions = new QHBoxLayout(m_actionRow);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    m_playAll = new QPushButton(I18n::text(m_options.playAllKey), m_actionRow);
    m_playAll->setCursor(Qt::PointingHandCursor);
    m_playAll->setFixedHeight(40);
    // A pill (its sheet's radius is half its height): the focus ring follows it.
    m_playAll->setProperty("veskFocusRadius", 20);
    m_playAll->setIconSize(QSize(18, 18));
    m_more = new QPushButton(m_actionRow);
    m_more->setFlat(true);
    m_more->setFixedSize(40, 40);
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setIconSize(QSize(20, 20));
    m_more->setToolTip(I18n::text("moreActions"));
    actions->addWidget(m_playAll);
    actions->addWidget(m_more);
    actions->addStretch();
    m_headerLayout->addWidget(m_actionRow);
    root->addWidget(m_header, 0);

    m_body = new QStackedWidget(m_page);
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_list = new SongListWidget(m_body);
    m_status = new QWidget(m_body);
    auto* statusLayout = new QVBoxLayout(m_status);
    statusLayout->setAlignment(Qt::AlignVCenter);
    statusLayout->setSpacing(12);
    m_statusIcon = new QLabel(m_status);
    m_statusIcon->setAlignment(Qt::AlignCenter);
    m_statusIcon->hide();
    m_statusText = new QLabel(m_status);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setAlignment(Qt::AlignCenter);
    m_statusText->setWordWrap(true);
    m_statusText->hide();
    statusLayout->addWidget(m_statusIcon, 0, Qt::AlignCenter);
    // The whole width, the text centred in it: a word-wrapped label squeezed
    // to its own size hint breaks a short line a character early.
    statusLayout->addWidget(m_statusText);
    m_body->addWidget(m_list);
    m_body->addWidget(m_status);
    root->addWidget(m_body, 1);

    // The songs are read at the time of the click, so the signal carries the current list, not the
    // one present when the button was made.
    connect(m_playAll, &QPushButton::clicked, this, [this] {
        if (!m_songs.isEmpty())
            Q_EMIT playAllRequested(m_songs);
    });
}

// Connects the list's callbacks to the page's signals. They are set during construction, ahead of
// the first setSongs, as the list requires. The lookups run at every bind of a row, so they are
// plain set membership tests; they read the live sets, which means a changed set shows only once
// the list is told to refresh.
void SongPageScaffold::wireList()
{
    m_list->onPlay = [this](const MusicInfo& s) { Q_EMIT playRequested(s); };
    m_list->onPlayButton = [this](const MusicInfo& s) { Q_EMIT playRequested(s); };
    m_list->onHeartClicked = [this](int id) { Q_EMIT favoriteRequested(id); };
    m_list->onFavorite = [this](const MusicInfo& s) { Q_EMIT favoriteRequested(s.id); };
    m_list->onDownload = [this](const MusicInfo& s) { Q_EMIT downloadRequested(s); };
    m_list->onPlayPause = [this] { Q_EMIT playPauseRequested(); };
    m_list->isFavorited = [this](int id) { return m_favorites.contains(id); };
    m_list->isDownloaded = [](int id) { return DownloadedIdSet::shared()->contains(id); };
}

// Creates the bar only when at least one batch action is enabled. Otherwise m_bar stays null,
// enterBatchMode refuses to start, and the other users of the bar test for it first.
void SongPageScaffold::setupBatchBar()
{
    const Options& o = m_options;
    if (!(o.batchAddToPlaylist || o.batchAddToQueue || o.batchDownload || o.batchUnfavorite
          || o.batchRemoveFromPlaylist))
        return;
    m_bar = new BatchActionBar(m_header);
    m_bar->setCapabilities(o.batchAddToPlaylist, o.batchAddToQueue, o.batchDownload, o.batchUnfavorite,
                           o.batchRemoveFromPlaylist);
    m_bar->setActionMenuMode(true);
    m_bar->hide();
    // The bar goes directly above the action row, so whichever of the two is visible takes the
    // same place in the header.
    m_headerLayout->insertWidget(m_headerLayout->indexOf(m_actionRow), m_bar);

    connect(m_bar, &BatchActionBar::exitRequested, this, &SongPageScaffold::exitBatchMode);
    connect(m_list, &SongListWidget::batchExitRequested, this, &SongPageScaffold::exitBatchMode);
    // The new state is derived from the list and not from the bar: if every song is selected the
    // click clears the selection, otherwise it completes it.
    connect(m_bar, &BatchActionBar::selectAllToggled, this,
            [this] { m_list->setBatchSelectAll(!m_list->batchAllSelected()); });
    connect(m_bar, &BatchActionBar::addToPlaylistRequested, this,
            [this] { runBatch([this](const QList<MusicInfo>& s) { Q_EMIT batchAddToPlaylistRequested(s); }); });
    connect(m_bar, &BatchActionBar::downloadRequested, this,
            [this] { runBatch([this](const QList<MusicInfo>& s) { Q_EMIT batchDownloadRequested(s); }); });
    connect(m_bar, &BatchActionBar::removeFromPlaylistRequested, this, [this] {
        runBatch([this](const QList<MusicInfo>& s) { Q_EMIT batchRemoveFromPlaylistRequested(s); });
    });
    // Unlike the other batch requests, this one carries only ids, in the order of the selected
    // songs.
    connect(m_bar, &BatchActionBar::unfavoriteRequested, this, [this] {
        runBatch([this](const QList<MusicInfo>& s) {
            QList<int> ids;
            ids.reserve(s.size());
            for (const MusicInfo& m : s)
                ids.append(m.id);
            Q_EMIT batchFavoriteToggleRequested(ids);
        });
    });
    connect(m_bar, &BatchActionBar::addToQueueRequested, this,
            [this] { runBatch([this](const QList<MusicInfo>& s) { batchAddToQueue(s); }); });
    connect(m_list, &SongListWidget::batchSelectionChanged, this, &SongPageScaffold::onBatchSelectionChanged);
}

// Inserts above the batch bar, or above the action row when there is no bar. Several widgets keep
// the order in which they were added: with the bar at index 1 the first widget takes 1 and pushes
// the bar to 2, where the next one goes.
void SongPageScaffold::addHeaderWidget(QWidget* widget)
{
    const int before = m_bar ? m_headerLayout->indexOf(m_bar) : m_headerLayout->indexOf(m_actionRow);
    widget->setParent(m_header);
    m_headerLayout->insertWidget(before, widget);
}

// Replaces the songs and brings the list to the front, even when the new list is empty; a page
// that wants an empty message must call showStatus afterwards. The header is updated first, so an
// empty list ends batch mode before the rows are replaced. The favourite, download and playing
// marks are applied last, to the new rows.
void SongPageScaffold::setSongs(const QList<MusicInfo>& songs)
{
    ++m_setSongsCount;
    m_songs = songs;
    updateHeaderMeta();
    hideStatus();
    m_list->setSongs(m_songs);
    m_list->refreshFavoriteDisplay();
    m_list->refreshDownloadDisplay();
    m_list->setCurrentPlayingId(currentPlayingMusicId());
}

// Unlike setSongs, this leaves the body as it is, so a status message on display stays there. An
// active batch mode ends through updateHeaderMeta.
void SongPageScaffold::clearSongs()
{
    m_songs = QList<MusicInfo>();
    m_list->setSongs({});
    updateHeaderMeta();
}

// Shows a message in place of the list. A null or empty icon name means text only. The name is
// remembered because the icon is a pixmap drawn in the theme's colour, which applyStyle has to
// draw again after a theme change.
void SongPageScaffold::showStatus(const QString& text, const char* iconName)
{
    m_statusIconName = (iconName && *iconName) ? iconName : nullptr;
    if (m_statusIconName) {
        const bool dark = Theme::ThemeManager::instance()->isDarkMode();
        const QColor colour = dark ? QColor(244, 246, 255, m_options.statusIconAlpha)
                                   : QColor(33, 37, 41, m_options.statusIconAlpha);
        m_statusIcon->setPixmap(Icons::renderNamed(m_statusIconName, m_options.statusIconSize, colour));
        m_statusIcon->show();
    } else {
        m_statusIcon->hide();
    }
    m_statusText->setText(text);
    m_statusText->show();
    m_body->setCurrentWidget(m_status);
}

void SongPageScaffold::hideStatus()
{
    m_statusIcon->hide();
    m_statusText->hide();
    // Forgetting the name also keeps the next applyStyle from calling showStatus and covering the
    // list again.
    m_statusIconName = nullptr;
    m_body->setCurrentWidget(m_list);
}

bool SongPageScaffold::isStatusShown() const
{
    return m_body->currentWidget() == m_status;
}

void SongPageScaffold::updateHeaderMeta()
{
    const qsizetype songs = m_songs.size();
    m_count->setText(I18n::count("favoritePageSongCount", songs));
    m_playAll->setEnabled(!m_songs.isEmpty());
    // A batch mode without songs would have nothing to select, so it ends here. With songs left,
    // the action row is kept hidden because the batch bar stands in its place.
    if (m_list->isBatchMode()) {
        if (m_songs.isEmpty())
            exitBatchMode();
        else
            m_actionRow->hide();
    }
}

void SongPageScaffold::setFavoritedMusicIds(const QSet<int>& ids)
{
    m_favorites = ids;
    m_list->refreshFavoriteDisplay();
}

void SongPageScaffold::refreshDownloadDisplay()
{
    m_list->refreshDownloadDisplay();
}

void SongPageScaffold::setPlaybackPaused(bool paused)
{
    m_list->setPlaybackPaused(paused);
}

void SongPageScaffold::updatePlayingHighlight()
{
    m_list->setCurrentPlayingId(currentPlayingMusicId());
}

// Returns -1 when the index points at no entry, for example -1 in an empty queue or 3 in a queue
// of three songs. SongListWidget starts with the same value for no playing song.
int SongPageScaffold::currentPlayingMusicId()
{
    const PlaylistManager* queue = PlaylistManager::instance();
    const int index = queue->currentIndex();
    const QList<MusicInfo>& entries = queue->playlist();
    if (index < 0 || index >= entries.size())
        return -1;
    return entries.at(index).id;
}

void SongPageScaffold::retranslate()
{
    if (m_options.titleKey)
        m_title->setText(I18n::text(m_options.titleKey));
    m_playAll->setText(I18n::text(m_options.playAllKey));
    m_more->setToolTip(I18n::text("moreActions"));
    if (m_bar)
        m_bar->retranslate();
    m_list->retranslate();
    // The count is a translated phrase built from the number of songs, so it has to be rebuilt,
    // not just looked up again.
    updateHeaderMeta();
    applyStyle();
}

// Sets every colour of the frame from the current theme. It runs at construction, on a theme
// change and on a language change, so each step must be repeatable. The pixmaps are drawn again
// because a style sheet cannot recolour them.
void SongPageScaffold::applyStyle()
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const QString titleColour = ThemePalette::pageText(dark);
    const QString countColour = ThemePalette::subtitle(dark);
    const QString statusColour = ThemePalette::hint(dark);
    const QString secondary = ThemePalette::secondaryButton(dark);
    const QColor iconColour = dark ? QColor(244, 246, 255, 200) : QColor(33, 37, 41, 200);

    m_title->setStyleSheet(
        QStringLiteral("QLabel { font-size: 30px; font-weight: 700; color: %1; background: transparent; }").arg(titleColour));
    m_count->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: 400; color: %1; padding-bottom: 2px;"
                                          " background: transparent; }")
                               .arg(countColour));
    m_statusText->setStyleSheet(
        QStringLiteral("QLabel { font-size: 14px; color: %1; padding: 60px 24px; background: transparent; }")
            .arg(statusColour));
    // The faded button's text and icon still read (3:1) on its pale face over
    // the light page.
    const QColor disabledFace = ReadableColour::over(QColor(22, 119, 184, 89), dark ? QColor(16, 20, 24) : QColor(238, 243, 248));
    const QColor disabledText = ReadableColour::on(QColor(255, 255, 255, 153), disabledFace, ReadableColour::kDisabledText);
    QIcon playIcon(Icons::renderNamed("Play", 18, Qt::white));
    // The disabled look gets its own pixmap; without it Qt would derive one from the white icon,
    // and it would not match the disabled text.
    playIcon.addPixmap(Icons::renderNamed("Play", 18, disabledText), QIcon::Disabled);
    m_playAll->setIcon(playIcon);
    // The disabled background must stay equal to the face that disabledText was computed for:
    // alpha 89 of 255 is about 0.35, the value given in the sheet. Change both together, or the
    // contrast is worked out for the wrong colour.
    m_playAll->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
            " font-size: 14px; font-weight: 500; padding: 0px 20px; }"
            "QPushButton:hover { background: %3; }"
            "QPushButton:disabled { background: %4; color: %5; }")
            .arg(ThemePalette::kButton, ThemePalette::kButtonText, ThemePalette::kButtonHover,
                 QStringLiteral("rgba(22, 119, 184, 0.35)"),
                 ReadableColour::sheetText(disabledText)));
    m_more->setIcon(QIcon(Icons::renderNamed("More", 20, iconColour)));
    m_more->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 20px; }"
                                         "QPushButton:hover { background: rgba(22, 119, 184, 0.15); }")
                              .arg(secondary));
    // Showing the status again with its own text only redraws the icon. A status without an icon
    // needs no redraw, since its label already follows the sheet set above.
    if (m_statusIconName)
        showStatus(m_statusText->text(), m_statusIconName);
    if (styleExtra)
        styleExtra(dark);
    if (m_bar)
        m_bar->applyTheme();
    m_list->applyTheme();
}

bool SongPageScaffold::isBatchMode() const
{
    return m_list->isBatchMode();
}

// Does nothing without a bar, without songs, or when canEnterBatch answers false; an unset
// canEnterBatch counts as consent. The selection is cleared and the bar reset before the bar is
// shown, so each batch starts from zero.
void SongPageScaffold::enterBatchMode()
{
    if (!m_bar || m_songs.isEmpty() || (canEnterBatch && !canEnterBatch()))
        return;
    m_list->clearBatchSelection();
    m_list->setBatchMode(true);
    m_bar->setSelectedCount(0);
    m_bar->setAllSelected(false);
    m_actionRow->hide();
    m_bar->show();
}

// The common way out, used by the bar's exit button, Escape in the list, a finished batch action
// and a list that became empty. It also works without a bar and may be called when batch mode is
// already off.
void SongPageScaffold::exitBatchMode()
{
    m_list->setBatchMode(false);
    if (m_bar) {
        m_bar->setSelectedCount(0);
        m_bar->setAllSelected(false);
        m_bar->hide();
    }
    m_actionRow->show();
}

// Connected only in setupBatchBar after the bar is made, so m_bar needs no test here.
void SongPageScaffold::onBatchSelectionChanged(int count)
{
    m_bar->setSelectedCount(count);
    m_bar->setAllSelected(m_list->batchAllSelected());
}

// Runs one action on the selected songs and then leaves batch mode. With nothing selected the mode
// stays on, so the user can still choose. The selection is copied before the action runs, so the
// action keeps a stable list even if it makes the page replace its songs.
void SongPageScaffold::runBatch(const std::function<void(const QList<MusicInfo>&)>& act)
{
    const QList<MusicInfo> selected = m_list->batchSelectedSongs();
    if (selected.isEmpty())
        return;
    act(selected);
    exitBatchMode();
}

void SongPageScaffold::batchAddToQueue(const QList<MusicInfo>& songs)
{
    queueWithToast(songs, "batchQueueAdded");
}

void SongPageScaffold::addAllToQueue()
{
    addAllToQueue(m_songs);
}

void SongPageScaffold::addAllToQueue(const QList<MusicInfo>& songs)
{
    // An empty list gets its own message, different from the one for songs that were all queued
    // already.
    if (songs.isEmpty()) {
        Toast::show(m_page, I18n::text("queueAddAllEmpty"), Toast::Info, kToastMs);
        return;
    }
    queueWithToast(songs, "addAllToQueueDone");
}

void SongPageScaffold::queueWithToast(const QList<MusicInfo>& songs, const char* doneKey)
{
    // In a room the count is what the room was sent; locally it is the
    // queue's growth, so songs already queued are not counted as added.
    const auto done = [doneKey](qsizetype n) { return I18n::count(doneKey, n); };
    int sent = 0;
    // True means the room has taken the request, so the local queue must not be touched. Of 250
    // distinct online songs 200 are sent, and the toast says 200.
    if (SongMenuBuilder::addManyToTogetherQueue(songs, &sent)) {
        Toast::show(m_page, done(sent), Toast::Success, kToastMs);
        return;
    }
    PlaylistManager* queue = PlaylistManager::instance();
    // The size has to be read before the call. If the queue grows from 10 to 13 after five songs
    // were passed, the toast reports 3.
    const qsizetype before = queue->playlist().size();
    if (!queue->addAllToPlaylist(songs))
        return; // the window tells why nothing was added
    const qsizetype grown = queue->playlist().size() - before;
    if (grown < 1)
        Toast::show(m_page, I18n::text("queueAddAllNone"), Toast::Info, kToastMs);
    else
        Toast::show(m_page, done(grown), Toast::Success, kToastMs);
}

// Opens the menu under the "more" button and runs the chosen entry. An entry with a null key
// becomes a separator. Each action is stored beside its function, since exec returns only the
// action; the function runs after the menu has closed, and dismissing the menu runs nothing.
void SongPageScaffold::showMenu(const QList<MenuEntry>& entries)
{
    HeaderActionMenu menu(m_page);
    QList<QPair<QAction*, std::function<void()>>> runs;
    for (const MenuEntry& e : entries) {
        if (!e.key) {
            menu.addSeparator();
            continue;
        }
        runs.append({menu.addHeaderAction(I18n::text(e.key), e.icon, e.enabled), e.run});
    }
    QAction* chosen = menu.exec(m_more->mapToGlobal(QPoint(0, m_more->height())));
    if (!chosen)
        return;
    for (const auto& [action, run] : runs) {
        if (action == chosen && run) {
            run();
            return;
        }
    }
}

// Reads the playing song again each time the page is shown. The event is only observed and goes on
// to the page as usual.
bool SongPageScaffold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && event->type() == QEvent::Show)
        updatePlayingHighlight();
    return QObject::eventFilter(watched, event);
}

// Takes a fresh snapshot for one song, so it should be asked for when the menu opens. The show
// flags only permit an entry: buildStandard still leaves it out when its handler is empty, and
// drops the download for a song that is local or already downloaded.
SongMenuBuilder::State SongPageScaffold::menuState(const MusicInfo& song) const
{
    SongMenuBuilder::State state;
    state.favorited = m_favorites.contains(song.id);
    state.inQueue = SongMenuBuilder::queueContains(song.id);
    state.downloaded = DownloadedIdSet::shared()->contains(song.id);
    state.showFavorite = true;
    state.showQueue = true;
    state.showDownload = true;
    return state;
}
