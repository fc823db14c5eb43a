/*
 * Searches an online music service by keyword and shows the results in three tabs: songs,
 * playlists and artists. search() stores the trimmed keyword, draws a new ticket from m_searches,
 * empties the results and starts three independent requests. Each reply is dropped if its ticket
 * is out of date; otherwise it clears its own outstanding flag and has its tab rebuilt or an empty
 * text shown. Songs arrive in pages and are displayed by the shared SongPageScaffold.
 * syncSongChrome must run after a change of tab, hint, songs or batch mode, since it decides on
 * the action row and batch bar.
 */
#include "pages/browse/SearchPage.h"

#include "app/ApiBase.h"
#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/CoverGridHost.h"
#include "pages/browse/CoverListCard.h"
#include "pages/browse/GlassBody.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongMenuBuilder.h"
#include "pages/browse/SongPageScaffold.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Builds the cover address from a song's id, so id 7 ends in "/cover/7". Song rows use it
// directly; playlist cards use it with their first song's id when the service sends no cover.
QString coverAddressOf(int id)
{
    return QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(id);
}

// An empty block: an icon above a word-wrapped plain text, centred.
QWidget* makeEmptyBlock(QWidget* parent, QLabel** icon, QLabel** text)
{
    // The two labels go back through the out parameters, so that the caller can set their text and
    // icon later. They are children of the block, which in turn belongs to the given parent.
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setAlignment(Qt::AlignVCenter);
    layout->setSpacing(12);
    *icon = new QLabel(block);
    (*icon)->setAlignment(Qt::AlignCenter);
    *text = new QLabel(block);
    (*text)->setTextFormat(Qt::PlainText);
    (*text)->setAlignment(Qt::AlignCenter);
    (*text)->setWordWrap(true);
    layout->addWidget(*icon, 0, Qt::AlignCenter);
    // The whole width, the text centred in it: a word-wrapped label squeezed
    // to its own size hint breaks a short line a character early.
    layout->addWidget(*text);
    // Starts hidden: at this point no search has run, and the show...Empty methods bring the block
    // up when a reply has no results.
    block->hide();
    return block;
}

QScrollArea* makeResultScroll(QWidget* parent)
{
    // The scroll area and its viewport are both kept from filling their background, so what lies
    // behind the page shows between the cards. The caller has to do the same for the widget it
    // puts inside, because setWidget turns auto-fill on for it.
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("searchScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground);
    return scroll;
}

// The artist name in the page's text colour (the window sets no palette for
// labels, so an uncoloured name would vanish on the dark look).
void styleName(QLabel* name, bool dark)
{
    name->setStyleSheet(
        QStringLiteral("QLabel { font-size: 13px; font-weight: 600; color: %1; }").arg(ThemePalette::pageText(dark)));
}

// One artist of the artist tab: a round placeholder, the name and, when the
// service gives one, the song count. Acts on a left press.
class SearchArtistTile : public QWidget
{
public:
    // Called with the whole artist map, as received from the service. May be left empty, in which
    // case a press does nothing here.
    std::function<void(const QVariantMap&)> onClicked;

    SearchArtistTile(const QVariantMap& artist, QWidget* parent)
        : QWidget(parent)
        , m_artist(artist)
    {
        setObjectName(QStringLiteral("searchArtistTile"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(120, 160);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 12, 8, 8);
        layout->setSpacing(8);
        layout->setAlignment(Qt::AlignHCenter);

        m_avatar = new QLabel(this);
        m_avatar->setFixedSize(96, 96);
        m_avatar->setAlignment(Qt::AlignCenter);
        QPixmap avatar(96, 96);
        avatar.fill(Qt::transparent);
        {
            // The extra scope ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied or shown while a painter is still active on it.
            QPainter p(&avatar);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(QRectF(0, 0, 96, 96));
            p.fillPath(circle, QColor(128, 128, 128, 50));
            p.setClipPath(circle);
            // Centres the 24 px icon in the 96 px circle: (96 - 24) / 2 = 36 on both axes.
            p.drawPixmap(36, 36, Icons::renderNamed("Artist", 24, QColor(255, 255, 255, 160)));
        }
        m_avatar->setPixmap(avatar);
        layout->addWidget(m_avatar, 0, Qt::AlignHCenter);

        auto* name = new QLabel(artist.value(QStringLiteral("name")).toString(), this);
        // applyPageStyle looks this label up by its object name to recolour it when the look
        // changes. Change the name in both places, or existing tiles keep the colour of the old
        // look.
        name->setObjectName(QStringLiteral("searchArtistName"));
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignCenter);
        name->setWordWrap(true);
        // Of the 160 px of the tile, 20 go to the margins, 96 to the avatar and 8 to the gap below
        // it, which leaves 36 for the name when there is no count label.
        name->setMaximumHeight(36);
        styleName(name, Theme::ThemeManager::instance()->isDarkMode());
        layout->addWidget(name);

        const int count = artist.value(QStringLiteral("musicCount")).toInt();
        // A missing key reads as 0, so an artist with no count and one with a count of 0 look the
        // same: neither gets the label.
        if (count > 0) {
            auto* countLabel =
                new QLabel(I18n::count("favoritePageSongCount", count), this);
            countLabel->setObjectName(QStringLiteral("searchArtistCount"));
            countLabel->setTextFormat(Qt::PlainText);
            countLabel->setAlignment(Qt::AlignCenter);
            countLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; color: rgba(128,128,128,0.9); }"));
            layout->addWidget(countLabel);
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The handler runs before the base class sees the event, so this tile must still exist
        // when the handler returns. applyArtistResults removes tiles with deleteLater, which keeps
        // that true even if the handler starts a rebuild.
        if (event->button() == Qt::LeftButton && onClicked)
            onClicked(m_artist);
        QWidget::mousePressEvent(event);
    }

    void enterEvent(QEnterEvent* event) override
    {
        m_hovered = true;
        update();
        QWidget::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        m_hovered = false;
        update();
        QWidget::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0.5, 0.5, width() - 1, height() - 1);
        int hoverAlpha = 28;
        // The glass body is painted first and the hover tint goes over it. When m_glass reports
        // that it painted, the tint is a little weaker, alpha 20 instead of 28.
        if (m_glass.paint(p, 12, Theme::ThemeManager::instance()->isDarkMode()))
            hoverAlpha = 20;
        if (m_hovered) {
            QPainterPath path;
            path.addRoundedRect(r, 12, 12);
            p.fillPath(path, QColor(22, 119, 184, hoverAlpha));
        }
    }

private:
    QVariantMap m_artist;
    QLabel* m_avatar = nullptr;
    bool m_hovered = false;
    GlassBody m_glass{this};
};

} // namespace

SearchPage::SearchPage(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_api(apiClient)
{
    setObjectName(QStringLiteral("searchPage"));
    setupUi();
}

QLabel* SearchPage::titleLabel() const
{
    return m_scaffold->titleLabel();
}

void SearchPage::setupUi()
{
    // The scaffold builds the header, the action row, the list and its status display on this
    // page. What follows rearranges those parts for the search instead of making new ones.
    SongPageScaffold::Options options;
    options.playAllKey = "playAll";
    options.statusIconAlpha = 110;
    m_scaffold = new SongPageScaffold(this, options);
    // Relies on the scaffold having installed a QVBoxLayout on this page. The cast is unchecked,
    // so another layout type there would be undefined behaviour.
    auto* root = static_cast<QVBoxLayout*>(layout());
    root->setContentsMargins(24, 16, 24, 24);
    root->setSpacing(14);

    // Title row: the keyword and the "related" suffix; no song count here.
    m_scaffold->countLabel()->hide();
    m_suffix = new QLabel(I18n::text("searchRelatedSuffix"), m_scaffold->header());
    m_suffix->setTextFormat(Qt::PlainText);
    // If the first item of the title column is not a horizontal layout, the cast gives null and
    // the suffix stays a plain child of the header, outside its layout.
    if (auto* titleRow = qobject_cast<QHBoxLayout*>(m_scaffold->titleColumn()->itemAt(0)->layout()))
        titleRow->insertWidget(2, m_suffix, 0, Qt::AlignBottom);

    // Tabs.
    m_tabBar = new QWidget(this);
    m_tabBar->setObjectName(QStringLiteral("searchTabBar"));
    m_tabBar->setAttribute(Qt::WA_StyledBackground, true);
    // Maximum keeps the bar from growing beyond its size hint; together with the left alignment
    // below, its frame hugs the three buttons instead of spanning the header.
    m_tabBar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* tabLayout = new QHBoxLayout(m_tabBar);
    tabLayout->setContentsMargins(4, 4, 4, 4);
    tabLayout->setSpacing(3);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    // The position in this array is the Tab value that the button passes to setActiveTab. It must
    // match the order of the pages in m_stack and the copy of the array in retranslate().
    const char* tabKeys[3] = {"searchMusic", "searchPlaylist", "searchArtist"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(I18n::text(tabKeys[i]), m_tabBar);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(68);
        button->setFixedHeight(34);
        m_tabGroup->addButton(button);
        tabLayout->addWidget(button);
        m_tabButtons[i] = button;
        connect(button, &QPushButton::clicked, this, [this, i] { setActiveTab(Tab(i)); });
    }
    m_tabButtons[Songs]->setChecked(true);
    m_scaffold->addHeaderWidget(m_tabBar);
    m_scaffold->header()->layout()->setAlignment(m_tabBar, Qt::AlignLeft);

    // Action row: play all, download all, add all to queue, batch manage.
    QWidget* row = m_scaffold->actionRow();
    row->setObjectName(QStringLiteral("searchActionRow"));
    auto* rowLayout = static_cast<QHBoxLayout*>(row->layout());
    rowLayout->setContentsMargins(0, 0, 0, 10);
    rowLayout->setSpacing(8);
    m_scaffold->moreButton()->hide();
    m_scaffold->playAllButton()->setFixedHeight(34);
    auto makeRowButton = [row](const char* key) {
        auto* button = new QPushButton(I18n::text(key), row);
        button->setFixedHeight(34);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(18, 18));
        return button;
    };
    m_downloadAll = makeRowButton("downloadAll");
    m_addAllToQueue = makeRowButton("addAllToQueue");
    m_batchManage = makeRowButton("batchManage");
    rowLayout->insertWidget(2, m_downloadAll);
    rowLayout->insertWidget(3, m_addAllToQueue);
    rowLayout->insertWidget(4, m_batchManage);
    // Hidden until there are songs to act on; syncSongChrome shows it once a reply has filled
    // m_songs.
    row->hide();

    // The stack of the three tabs; the songs tab holds the scaffold's body.
    m_stack = new QStackedWidget(this);
    auto* songsPage = new QWidget(m_stack);
    auto* songsLayout = new QVBoxLayout(songsPage);
    songsLayout->setContentsMargins(0, 0, 0, 0);
    songsLayout->setSpacing(0);
    QStackedWidget* body = m_scaffold->body();
    // The scaffold had put its body straight into the page's root layout. It is taken out there
    // before it moves into the songs tab, so that one widget is not managed by two layouts and the
    // list disappears along with its tab.
    root->removeWidget(body);
    body->setParent(songsPage);
    songsLayout->addWidget(body, 1);
    m_loadMore = new QPushButton(I18n::text("loadMore"), songsPage);
    m_loadMore->setCursor(Qt::PointingHandCursor);
    m_loadMore->setFixedHeight(40);
    m_loadMore->hide();
    songsLayout->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    // The pages go in by Tab value, because setActiveTab uses that value as the stack index: songs
    // first, then playlists, then artists.
    m_stack->addWidget(songsPage);
    m_stack->addWidget(buildPlaylistsPage());
    m_stack->addWidget(buildArtistsPage());
    root->addWidget(m_stack, 1);

    m_hint = new QWidget(this);
    auto* hintLayout = new QVBoxLayout(m_hint);
    hintLayout->setAlignment(Qt::AlignVCenter);
    m_hintLabel = new QLabel(m_hint);
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setWordWrap(true);
    hintLayout->addWidget(m_hintLabel);
    root->addWidget(m_hint, 0);

    // The list: the scaffold's row actions stand; the menu is the page's.
    SongListWidget* list = m_scaffold->list();
    list->onFavorite = nullptr;
    // The menu is built here rather than in the list because its actions end in this page's
    // signals and its state comes from the scaffold.
    list->onContextMenu = [this](const MusicInfo& info, const QPoint& pos) { showSongContextMenu(info, pos); };
    connect(list, &SongListWidget::scrolled, this, &SearchPage::onSongListScrolled);

    // The scaffold's requests are mostly passed on as they come, signal to signal; the page itself
    // plays, downloads and stores nothing.
    connect(m_scaffold, &SongPageScaffold::playRequested, this, &SearchPage::playMusic);
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &SearchPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &SearchPage::favoriteRequested);
    connect(m_scaffold, &SongPageScaffold::downloadRequested, this, &SearchPage::downloadRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &SearchPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this, &SearchPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchDownloadRequested, this, &SearchPage::batchDownloadRequested);
    connect(m_scaffold, &SongPageScaffold::batchFavoriteToggleRequested, this,
            &SearchPage::batchFavoriteToggleRequested);
    // Batch mode works on song rows, so the scaffold is told to allow it just while the songs tab
    // is the active one.
    m_scaffold->canEnterBatch = [this] { return m_activeTab == Songs; };
    // The bar's exit and a finished batch action end batch mode in the scaffold.
    connect(list, &SongListWidget::batchModeChanged, this, [this] { syncSongChrome(); }, Qt::QueuedConnection);

    connect(m_downloadAll, &QPushButton::clicked, this, [this] {
        if (!m_songs.isEmpty())
            Q_EMIT downloadAllRequested(m_songs);
    });
    connect(m_addAllToQueue, &QPushButton::clicked, this, &SearchPage::addAllToQueue);
    connect(m_batchManage, &QPushButton::clicked, this, &SearchPage::enterBatchMode);
    // The button and the scroll handler share this path. The outstanding flag in fetchMusicResults
    // keeps the two from asking for the same page twice.
    connect(m_loadMore, &QPushButton::clicked, this, [this] { fetchMusicResults(true); });

    // applyPageStyle dereferences the labels, tabs and buttons made above without null checks, so
    // the hook is set and the style applied after they all exist.
    m_scaffold->styleExtra = [this](bool dark) { applyPageStyle(dark); };
    m_scaffold->applyStyle();
    showHintState(true);
    updateTitleRow();
}

QWidget* SearchPage::buildPlaylistsPage()
{
    auto* page = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_playlistScroll = makeResultScroll(page);
    m_gridHost = new CoverGridHost(m_playlistScroll);
    // The host calls this hook to have the cards arranged again; the column count depends on the
    // viewport's width, so a fixed grid would not do.
    m_gridHost->relayout = [this] { relayoutPlaylistGrid(); };
    // The host follows the viewport's width (the cards' grid would otherwise
    // hold it at its widest), so a narrower window gets fewer columns.
    m_gridHost->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* hostLayout = new QVBoxLayout(m_gridHost);
    hostLayout->setContentsMargins(4, 20, 4, 20);
    hostLayout->setSpacing(0);
    // The grid sits on an inner widget of its own so that relayoutPlaylistGrid can throw away and
    // replace that widget's layout while the host's margins and stretch stay. The stretch keeps a
    // few rows of cards at the top.
    m_gridInner = new QWidget(m_gridHost);
    m_gridInner->setObjectName(QStringLiteral("searchCoverGridInner"));
    hostLayout->addWidget(m_gridInner);
    hostLayout->addStretch();
    m_playlistScroll->setWidget(m_gridHost);
    m_gridHost->setAutoFillBackground(false); // setWidget turned it on
    layout->addWidget(m_playlistScroll, 1);
    m_playlistEmpty = makeEmptyBlock(page, &m_playlistEmptyIcon, &m_playlistEmptyText);
    layout->addWidget(m_playlistEmpty);
    return page;
}

QWidget* SearchPage::buildArtistsPage()
{
    auto* page = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_artistEmpty = makeEmptyBlock(page, &m_artistEmptyIcon, &m_artistEmptyText);
    layout->addWidget(m_artistEmpty);
    m_artistScroll = makeResultScroll(page);
    m_artistGrid = new QWidget(m_artistScroll);
    m_artistLayout = new QGridLayout(m_artistGrid);
    m_artistLayout->setContentsMargins(4, 20, 4, 20);
    m_artistLayout->setSpacing(20);
    m_artistLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_artistScroll->setWidget(m_artistGrid);
    m_artistGrid->setAutoFillBackground(false);
    layout->addWidget(m_artistScroll, 1);
    return page;
}

// --- state calls of the main window ------------------------------------------

void SearchPage::setFavoritedMusicIds(const QSet<int>& ids)
{
    m_scaffold->setFavoritedMusicIds(ids);
}

void SearchPage::refreshDownloadDisplay()
{
    m_scaffold->refreshDownloadDisplay();
}

void SearchPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void SearchPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

int SearchPage::currentPlayingMusicId() const
{
    return SongPageScaffold::currentPlayingMusicId();
}

// --- the search ---------------------------------------------------------------

void SearchPage::search(const QString& query)
{
    // A keyword of nothing but spaces counts as empty: the page goes back to the start hint and
    // sends no request.
    m_keyword = query.trimmed();
    updateTitleRow();
    // Must come before syncSongChrome, which reads the hint's visibility to tell whether the songs
    // are on show.
    showHintState(m_keyword.isEmpty());
    if (m_keyword.isEmpty()) {
        syncSongChrome();
        return;
    }

    // A new search supersedes whatever an older one still waits for.
    m_searches.next();
    // A reply to an older search is turned away before it can reset its flag, so the flags are
    // reset here. If one stayed set, the matching fetch below would return at once and its tab
    // would get no results for the new keyword.
    m_songRequestOutstanding = false;
    m_playlistRequestOutstanding = false;
    m_artistRequestOutstanding = false;

    m_currentPage = 1;
    m_total = 0;
    m_moreSongs = false;
    m_songs.clear();
    m_playlistResults.clear();
    m_artistResults.clear();
    // Empties the list at once, so songs of the previous keyword are not offered under the new
    // title while the request runs.
    m_scaffold->list()->setSongs({});
    hideSongsEmpty();
    hidePlaylistEmpty();
    hideArtistEmpty();
    syncSongChrome();

    fetchMusicResults(false);
    fetchPlaylistResults();
    fetchArtistResults();
}

void SearchPage::updateTitleRow()
{
    // The dash keeps the title from being blank when there is no keyword; the suffix makes sense
    // only behind a real one and is hidden then.
    titleLabel()->setText(m_keyword.isEmpty() ? QStringLiteral("—") : m_keyword);
    m_suffix->setVisible(!m_keyword.isEmpty());
}

void SearchPage::showHintState(bool hint)
{
    // The hint and the tabs' stack share the root layout and exactly one of them is visible. The
    // text is set again whenever the hint is shown, which lets retranslate() call this to change
    // its language.
    m_hint->setVisible(hint);
    m_stack->setVisible(!hint);
    if (hint)
        m_hintLabel->setText(I18n::text("searchStartHint"));
}

QString SearchPage::emptyText(const char* key) const
{
    // The translated text needs a %1 for the keyword; without one, QString::arg leaves the text as
    // it is and logs a warning.
    return I18n::text(key).arg(m_keyword);
}

void SearchPage::syncSongChrome()
{
    // isVisibleTo(this) asks whether the hint would be visible if the page were. isVisible() would
    // be false whenever the page itself is not on screen, and the hint state would then be misread
    // as a song list.
    const bool songsShown = !m_hint->isVisibleTo(this) && m_activeTab == Songs;
    const bool batch = m_scaffold->isBatchMode();
    // The action row and the batch bar exclude each other: the row needs songs and no batch mode,
    // the bar needs batch mode. On the other tabs, or with the hint up, both are hidden.
    m_scaffold->actionRow()->setVisible(songsShown && !m_songs.isEmpty() && !batch);
    if (BatchActionBar* bar = m_scaffold->batchBar())
        bar->setVisible(songsShown && batch);
}

void SearchPage::setActiveTab(Tab tab)
{
    m_activeTab = tab;
    m_stack->setCurrentIndex(int(tab));
    // The group is exclusive, so unchecking the current button has no effect by itself; checking
    // the new one releases it. The loop matters when the tab is changed by code, since a click has
    // already checked its button.
    for (int i = 0; i < 3; ++i)
        m_tabButtons[i]->setChecked(i == int(tab));
    syncSongChrome();
}

// --- songs ----------------------------------------------------------------------

void SearchPage::fetchMusicResults(bool append)
{
    // At most one song request per search is under way. Scrolling calls this repeatedly near the
    // end, and without the flag each of those calls would fetch the same page.
    if (!m_api || m_keyword.isEmpty() || m_songRequestOutstanding)
        return;
    // Set before the call, so that a reply delivered at once would still find the flag set and
    // clear it, instead of having it set again afterwards.
    m_songRequestOutstanding = true;
    m_loadMore->setEnabled(false);
    m_loadMore->setText(I18n::text("loading"));
    // m_currentPage moves on when a page has arrived, not when it is asked for. With page 2
    // loaded, append asks for page 3; if that fails, the next attempt asks for page 3 again.
    const int page = append ? m_currentPage + 1 : 1;
    const ReplyGeneration::Ticket generation = m_searches.current();
    // The reply may come after the page is destroyed; the QPointer is null then and the callback
    // leaves before touching any member.
    QPointer<SearchPage> self(this);
    m_api->searchMusic(m_keyword, page, kPageSize,
                       [self, generation, append, page](bool ok, int total, int, int, const QList<QVariantMap>& results) {
        if (!self)
            return;
        // A late reply to a superseded search stops here, before the flag is cleared, because the
        // flag now belongs to the newer search's request.
        if (!self->m_searches.admit(generation))
            return;
        SearchPage* p = self.data();
        p->m_songRequestOutstanding = false;
        // On failure, a first page shows the same empty text as a search with no matches. A
        // further page leaves the loaded songs and m_moreSongs alone, so another scroll near the
        // end can try again even though the button is gone.
        if (!ok) {
            if (!append)
                p->showSongsEmpty(p->emptyText("searchEmptySongs"));
            p->m_loadMore->hide();
            return;
        }
        p->m_currentPage = page;
        // Without a usable total, the size of this page stands in for it, which ends paging. With
        // 30 songs loaded and a second page of 30 with total 0, m_total becomes 30, and 60 < 30 is
        // false.
        p->m_total = total >= 1 ? total : int(results.size());
        if (!append)
            p->m_songs.clear();
        for (const QVariantMap& map : results)
            p->m_songs.append(musicFromMap(map));
        // A further page that brings nothing ends paging, whatever the total says.
        p->m_moreSongs = p->m_songs.size() < p->m_total && !(append && results.isEmpty());
        p->applyMusicResults();
    });
}

void SearchPage::applyMusicResults()
{
    if (!m_songs.isEmpty()) {
        hideSongsEmpty();
        m_scaffold->playAllButton()->setEnabled(true);
        m_downloadAll->setEnabled(true);
        m_addAllToQueue->setEnabled(true);
        // The list gets the whole collection on each page, not just the new songs, so m_songs
        // stays the single source for the list, play-all texts aside, and for the download and
        // queue actions.
        m_scaffold->setSongs(m_songs);
        m_loadMore->setVisible(m_moreSongs);
        m_loadMore->setEnabled(true);
        m_loadMore->setText(I18n::text("loadMore"));
    } else {
        // Batch mode has nothing to select in an empty list, and its bar would otherwise stay up,
        // as syncSongChrome shows it whenever the mode is on.
        if (m_scaffold->isBatchMode())
            exitBatchMode();
        m_scaffold->clearSongs();
        showSongsEmpty(emptyText("searchEmptySongs"));
        m_loadMore->hide();
    }
    syncSongChrome();
}

void SearchPage::showSongsEmpty(const QString& text)
{
    m_scaffold->showStatus(text, "SearchOff");
}

void SearchPage::hideSongsEmpty()
{
    m_scaffold->hideStatus();
}

void SearchPage::onSongListScrolled(int scrollTop)
{
    if (m_activeTab != Songs || m_songRequestOutstanding || !m_moreSongs)
        return;
    // A list without a height has not been laid out yet; its scroll position says nothing about
    // how near the end is.
    const int h = m_scaffold->list()->height();
    if (h <= 0)
        return;
    // Compares the bottom edge of the visible part with the full height of the loaded rows, less
    // kLoadAheadPx, so the next page is asked for before the user reaches the end. The 64-bit sums
    // avoid int overflow with very long lists.
    if (qint64(scrollTop) + h >= qint64(m_songs.size()) * kRowPitch - kLoadAheadPx)
        fetchMusicResults(true);
}

MusicInfo SearchPage::musicFromMap(const QVariantMap& map)
{
    MusicInfo info;
    info.id = map.value(QStringLiteral("id")).toInt();
    info.title = map.value(QStringLiteral("title")).toString();
    info.artist = map.value(QStringLiteral("artist")).toString();
    info.album = map.value(QStringLiteral("album")).toString();
    info.duration = map.value(QStringLiteral("duration")).toInt();
    info.coverUrl = coverAddressOf(info.id);
    info.hasLyrics = map.value(QStringLiteral("lrc")).toBool();
    info.maxQuality = map.value(QStringLiteral("maxQuality")).toString();
    // A missing key would read as false and mark the song unplayable, so absence is taken as
    // playable and just an explicit value can say otherwise.
    info.playable = map.contains(QStringLiteral("playable")) ? map.value(QStringLiteral("playable")).toBool() : true;
    return info;
}

void SearchPage::showSongContextMenu(const MusicInfo& info, const QPoint& globalPos)
{
    // A song with neither a positive id nor a local path cannot be identified by the actions
    // below, so it gets no menu.
    if (info.id <= 0 && info.localPath.isEmpty())
        return;
    const SongMenuBuilder::State state = m_scaffold->menuState(info);
    SongMenuBuilder::Handlers handlers;
    // The handlers hold their own copy of the song, because the reference passed in need not
    // outlive this call. Queue toggling goes straight to SongMenuBuilder; the other three become
    // signals of this page.
    handlers.playNext = [this, info] { Q_EMIT playNextRequested(info); };
    handlers.toggleFavorite = [this, info] { Q_EMIT favoriteRequested(info.id); };
    handlers.toggleQueue = [info] { SongMenuBuilder::toggleQueue(info); };
    handlers.download = [this, info] { Q_EMIT downloadRequested(info); };
    SongContextMenuPopup::showAt(window(), globalPos, SongMenuBuilder::buildStandard(info, state, handlers));
}

void SearchPage::addAllToQueue()
{
    // An empty list is answered with a message instead of a signal, unlike download-all, which
    // stays silent in that case.
    if (m_songs.isEmpty()) {
        Toast::show(this, I18n::text("queueAddAllEmpty"), Toast::Info, SongPageScaffold::kToastMs);
        return;
    }
    Q_EMIT addAllToQueueRequested(m_songs);
}

void SearchPage::enterBatchMode()
{
    m_scaffold->enterBatchMode();
    // The mode is read back from the scaffold rather than assumed, so if canEnterBatch refuses,
    // the action row simply stays.
    syncSongChrome();
}

void SearchPage::exitBatchMode()
{
    m_scaffold->exitBatchMode();
    syncSongChrome();
}

// --- playlists --------------------------------------------------------------------

void SearchPage::fetchPlaylistResults()
{
    if (!m_api || m_playlistRequestOutstanding)
        return;
    m_playlistRequestOutstanding = true;
    const ReplyGeneration::Ticket generation = m_searches.current();
    QPointer<SearchPage> self(this);
    m_api->fetchPlaylists(m_keyword, [self, generation](bool ok, const QList<QVariantMap>& playlists) {
        if (!self)
            return;
        if (!self->m_searches.admit(generation))
            return;
        self->m_playlistRequestOutstanding = false;
        // A failed request is treated as an empty result, so the tab shows its "nothing found"
        // text rather than the playlists of an earlier search.
        self->m_playlistResults = ok ? playlists : QList<QVariantMap>();
        self->applyPlaylistResults();
    });
}

void SearchPage::applyPlaylistResults()
{
    // deleteLater lets a card finish a signal handler it may be in. m_cards is cleared at once, so
    // the layout and theme loops no longer reach the cards that wait for deletion.
    for (CoverListCard* card : std::as_const(m_cards))
        card->deleteLater();
    m_cards.clear();
    if (m_playlistResults.isEmpty()) {
        m_playlistScroll->hide();
        showPlaylistEmpty(emptyText("searchEmptyPlaylists"));
        return;
    }
    hidePlaylistEmpty();
    m_playlistScroll->show();
    for (const QVariantMap& map : std::as_const(m_playlistResults)) {
        CoverListItemData data;
        data.id = map.value(QStringLiteral("id")).toInt();
        data.title = map.value(QStringLiteral("name")).toString();
        data.description = map.value(QStringLiteral("description")).toString();
        // The card's playCount field carries the number of songs here, not a number of plays.
        data.playCount = map.value(QStringLiteral("musicCount")).toInt();
        const QString cover = map.value(QStringLiteral("firstMusicCover")).toString();
        const int firstId = map.value(QStringLiteral("firstMusicId")).toInt();
        // The service's own cover comes first, then the cover of the first song. With neither,
        // coverUrl keeps its default.
        if (!cover.isEmpty())
            data.coverUrl = CoverCache::resolveCoverUrl(cover);
        else if (firstId >= 1)
            data.coverUrl = coverAddressOf(firstId);
        auto* card = new CoverListCard(data, m_gridInner);
        connect(card, &CoverListCard::clicked, this, &SearchPage::openPlaylist);
        // The play disc leads to the same place as the card: both open the playlist.
        connect(card, &CoverListCard::playClicked, this, &SearchPage::openPlaylist);
        m_cards.append(card);
    }
    relayoutPlaylistGrid();
}

int SearchPage::gridColumns(int viewportWidth, int* cellWidth)
{
    // The 8 px are the host's side margins of 4 each. The floor of 160 guarantees one column, so
    // the division below cannot be by zero.
    const int available = std::max(160, viewportWidth - 8);
    // Columns are at least 160 wide with gaps of 20, so n of them need 180n - 20. A viewport of
    // 1000 leaves 992: (992 + 20) / 180 = 5 columns, and (992 - 80) / 5 = 182 for each cell.
    const int columns = (available + 20) / 180;
    if (cellWidth)
        *cellWidth = (available - 20 * (columns - 1)) / columns;
    return columns;
}

void SearchPage::relayoutPlaylistGrid()
{
    if (!m_gridInner || m_cards.isEmpty())
        return;
    // A widget takes no second layout while it has one, so the old grid must go first. Deleting
    // its items frees just the layout entries; the cards are children of m_gridInner and live on
    // to be placed again.
    if (QLayout* old = m_gridInner->layout()) {
        while (QLayoutItem* item = old->takeAt(0))
            delete item;
        delete old;
    }
    auto* grid = new QGridLayout(m_gridInner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(20);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The viewport's width is what the user sees; the host's own width may still be that of the
    // previous arrangement.
    const int width = m_playlistScroll ? m_playlistScroll->viewport()->width() : m_gridHost->width();
    int cellWidth = 0;
    const int columns = gridColumns(width, &cellWidth);
    int row = 0;
    int column = 0;
    for (CoverListCard* card : std::as_const(m_cards)) {
        card->setCellWidth(cellWidth);
        card->applyTheme();
        grid->addWidget(card, row, column);
        if (++column == columns) {
            column = 0;
            ++row;
        }
    }
}

void SearchPage::showPlaylistEmpty(const QString& text)
{
    m_playlistScroll->hide();
    m_playlistEmptyText->setText(text);
    m_playlistEmpty->show();
}

void SearchPage::hidePlaylistEmpty()
{
    // Leaves the scroll area as it is; applyPlaylistResults shows it again once there are cards to
    // put in.
    m_playlistEmpty->hide();
}

// --- artists -----------------------------------------------------------------------

void SearchPage::fetchArtistResults()
{
    if (!m_api || m_artistRequestOutstanding)
        return;
    m_artistRequestOutstanding = true;
    const ReplyGeneration::Ticket generation = m_searches.current();
    QPointer<SearchPage> self(this);
    m_api->searchArtists(m_keyword, [self, generation](bool ok, const QVariantMap& artist) {
        if (!self)
            return;
        if (!self->m_searches.admit(generation))
            return;
        self->m_artistRequestOutstanding = false;
        self->m_artistResults.clear();
        // The service answers with one artist map, so the list holds one entry or none. A failure
        // and an empty map both end in the empty text.
        if (ok && !artist.isEmpty())
            self->m_artistResults.append(artist);
        self->applyArtistResults();
    });
}

QList<QWidget*> SearchPage::artistTiles() const
{
    QList<QWidget*> tiles;
    // Goes by the layout rather than by child widgets: tiles already taken out but still waiting
    // for deleteLater are children of the grid and must not be counted.
    for (int i = 0; i < m_artistLayout->count(); ++i) {
        if (QWidget* w = m_artistLayout->itemAt(i)->widget())
            tiles.append(w);
    }
    return tiles;
}

void SearchPage::applyArtistResults()
{
    // The layout is emptied from the front until takeAt returns null. Deleting an item does not
    // delete its widget, so the tile is released separately.
    while (QLayoutItem* item = m_artistLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (m_artistResults.isEmpty()) {
        m_artistScroll->hide();
        showArtistEmpty(emptyText("searchEmptyArtists"));
        return;
    }
    hideArtistEmpty();
    m_artistScroll->show();
    // A grid narrower than 130 px would give 0 columns; the counter below would then never match
    // and the tiles would all land in one row. The minimum of 1 prevents that.
    const int columns = std::max(1, m_artistGrid->width() / 130);
    int row = 0;
    int column = 0;
    for (const QVariantMap& artist : std::as_const(m_artistResults)) {
        auto* tile = new SearchArtistTile(artist, m_artistGrid);
        tile->onClicked = [this](const QVariantMap& map) { Q_EMIT openArtist(map); };
        m_artistLayout->addWidget(tile, row, column);
        if (++column == columns) {
            column = 0;
            ++row;
        }
    }
}

void SearchPage::showArtistEmpty(const QString& text)
{
    m_artistScroll->hide();
    m_artistEmptyText->setText(text);
    m_artistEmpty->show();
}

void SearchPage::hideArtistEmpty()
{
    m_artistEmpty->hide();
}

// --- language and look -----------------------------------------------------------------

void SearchPage::retranslate()
{
    m_suffix->setText(I18n::text("searchRelatedSuffix"));
    const char* tabKeys[3] = {"searchMusic", "searchPlaylist", "searchArtist"};
    for (int i = 0; i < 3; ++i)
        m_tabButtons[i]->setText(I18n::text(tabKeys[i]));
    // A disabled button is showing the "loading" text, which must not be replaced while the
    // request runs. A button skipped here gets its label in applyMusicResults before it is shown
    // again.
    if (m_loadMore->isVisibleTo(this) && m_loadMore->isEnabled())
        m_loadMore->setText(I18n::text("loadMore"));
    m_downloadAll->setText(I18n::text("downloadAll"));
    m_batchManage->setText(I18n::text("batchManage"));
    m_addAllToQueue->setText(I18n::text("addAllToQueue"));
    m_scaffold->retranslate(); // play all, the bar, the list, then the look
    if (m_hint->isVisibleTo(this))
        showHintState(true);
    updateTitleRow();
    syncSongChrome();
}

void SearchPage::applyPageStyle(bool dark)
{
    const QString text = ThemePalette::pageText(dark);
    const QString secondary = ThemePalette::subtitle(dark);
    const QString hint = ThemePalette::hint(dark);

    m_suffix->setStyleSheet(
        QStringLiteral("QLabel { font-size: 16px; color: %1; padding-bottom: 5px; background: transparent; }").arg(secondary));
    m_tabBar->setStyleSheet(
        QStringLiteral("QWidget#searchTabBar { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QPushButton { background: transparent; border: 1px solid transparent; border-radius: 9px;"
                       " font-size: 13px; font-weight: 600; padding: 0px 15px; color: %3; }"
                       "QPushButton:checked { background: %4; border-color: %5; color: %6; }"
                       "QPushButton:hover:!checked { background: %7; color: %6; }"
                       "QPushButton:focus { border-color: %5; }")
            .arg(dark ? QStringLiteral("rgba(20,34,55,170)") : QStringLiteral("rgba(255,255,255,155)"),
                 dark ? QStringLiteral("rgba(168,211,242,42)") : QStringLiteral("rgba(66,105,148,45)"), secondary,
                 ThemePalette::selectedTab(dark),
                 dark ? QStringLiteral("rgba(138,223,245,90)") : QStringLiteral("rgba(22,119,184,80)"), text,
                 dark ? QStringLiteral("rgba(255,255,255,12)") : QStringLiteral("rgba(22,119,184,12)")));

    // One style serves the start hint and both empty texts, so the three look alike whichever of
    // them is up.
    const QString blockText =
        QStringLiteral("QLabel { font-size: 14px; color: %1; padding: 60px 24px; background: transparent; }").arg(hint);
    m_hintLabel->setStyleSheet(blockText);
    m_playlistEmptyText->setStyleSheet(blockText);
    m_artistEmptyText->setStyleSheet(blockText);
    const QPixmap emptyIcon =
        Icons::renderNamed("SearchOff", 64, dark ? QColor(244, 246, 255, 120) : QColor(33, 37, 41, 100));
    m_playlistEmptyIcon->setPixmap(emptyIcon);
    m_artistEmptyIcon->setPixmap(emptyIcon);

    m_loadMore->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                       " font-size: 14px; font-weight: 500; padding: 0px 24px; }"
                       "QPushButton:hover { background: rgba(22, 119, 184,0.15); }"
                       "QPushButton:disabled { color: rgba(128,128,128,0.8); }")
            .arg(ThemePalette::secondaryButton(dark), text));

    QPushButton* playAll = m_scaffold->playAllButton();
    // The focus ring follows the buttons' corners.
    for (QPushButton* button : {playAll, m_downloadAll, m_batchManage, m_addAllToQueue})
        button->setProperty("veskFocusRadius", 10);
    playAll->setIcon(QIcon(Icons::renderNamed("Play", 18, Qt::white)));
    playAll->setIconSize(QSize(18, 18));
    playAll->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: 1px solid rgba(138,223,245,110); border-radius: 10px;"
            " font-size: 13px; font-weight: 600; padding: 0px 16px; }"
            "QPushButton:hover { background: %3; }"
            "QPushButton:pressed { background: #126497; }"
            "QPushButton:disabled { background: rgba(22,119,184,90); color: rgba(255,255,255,0.6); }")
            .arg(ThemePalette::kButton, ThemePalette::kButtonText, ThemePalette::kButtonHover));

    const QColor iconColour = dark ? QColor(244, 246, 255, 200) : QColor(33, 37, 41, 200);
    const QString hoverBorder = dark ? QStringLiteral("rgba(138,223,245,90)") : QStringLiteral("rgba(22,119,184,90)");
    const QString hoverBackground = dark ? QStringLiteral("rgba(55,90,125,190)") : QStringLiteral("rgba(22,119,184,18)");
    // A template filled in once per button below. %4 sits directly behind ":hover", so ":enabled"
    // turns the rule into "QPushButton:hover:enabled" and a disabled button shows no hover effect;
    // an empty string leaves plain hover.
    const QString secondaryButton =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                       " font-size: 13px; font-weight: 600; padding: 0px 14px; }"
                       "QPushButton:hover%4 { background: %5; border-color: %6; }"
                       "QPushButton:pressed { background: %7; }"
                       "QPushButton:disabled { color: rgba(128,128,128,0.8); }");
    const struct
    {
        QPushButton* button;
        const char* icon;
        const char* hoverState;
    } buttons[] = {{m_downloadAll, "Download", ""}, {m_batchManage, "Batch", ""}, {m_addAllToQueue, "MusicList", ":enabled"}};
    for (const auto& b : buttons) {
        b.button->setIcon(QIcon(Icons::renderNamed(b.icon, 18, iconColour)));
        b.button->setStyleSheet(secondaryButton.arg(
            dark ? QStringLiteral("rgba(24,42,67,175)") : QStringLiteral("rgba(255,255,255,155)"), text,
            dark ? QStringLiteral("rgba(168,211,242,55)") : QStringLiteral("rgba(66,105,148,55)"),
            QLatin1String(b.hoverState), hoverBackground, hoverBorder,
            dark ? QStringLiteral("rgba(22,119,184,120)") : QStringLiteral("rgba(22,119,184,28)")));
    }
    // Cards and tiles take their look when they are made or laid out, so those already on screen
    // have to be updated here when the look changes.
    for (CoverListCard* card : std::as_const(m_cards))
        card->applyTheme();
    for (QWidget* tile : artistTiles()) {
        if (auto* name = tile->findChild<QLabel*>(QStringLiteral("searchArtistName")))
            styleName(name, dark);
    }
}
