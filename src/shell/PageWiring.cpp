/*
 * Connects the pages' request signals to operations of the main window, and the sidebar, title bar
 * and navigator to the pages. registerPages gives the registry, for each page index, broadcast
 * flags, a factory lambda and a callback into the matching wire method, so a page's connections
 * are made along with the page. connectNavigation works on objects that must exist already. A
 * navigation click prepares its target where needed (favourite ids, then a refresh or load) and
 * calls switchPage last; the navigator's enteringPage then comes back and moves the sidebar
 * highlight. m_sidebarKey, the one value that changes here, links those two handlers.
 */
#include "shell/PageWiring.h"

#include "account/LoginDialog.h"
#include "account/SettingsPage.h"
#include "account/VipPage.h"
#include "pages/browse/ArtistDetailPage.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/MusicListPage.h"
#include "pages/browse/SearchPage.h"
#include "pages/library/DownloadPage.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/PlaylistDetailPage.h"
#include "pages/library/RecentPage.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerBar.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/AccountMenu.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/PageRegistry.h"
#include "shell/RoomFollower.h"
#include "shell/Sidebar.h"
#include "shell/TitleBar.h"

PageWiring::PageWiring(MainWindow* window, PageRegistry* pages, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_pages(pages)
{
}

void PageWiring::registerPages()
{
    using R = PageRegistry;
    // The lambdas below run after this method has returned, so they capture w and api by value; a
    // reference to either local would dangle by then.
    MainWindow* w = m_window;
    // Read once, at registration: pages built much later still get this pointer, so the window
    // must have its client before registerPages is called and must keep the same one.
    ApiClient* api = w->apiClient();
    // Every row of the favourites page is a favourite, and the downloads page
    // follows the download manager itself.
    const int favoritesPage = R::Retranslation | R::PlaybackState | R::DownloadState;
    // The two masks differ in one flag: the favourites page takes DownloadState but not
    // FavoriteIds, the downloads page the reverse.
    const int downloadPage = R::Retranslation | R::FavoriteIds | R::PlaybackState;

    // The third callback of each registration captures this, so the wiring object has to live as
    // long as the registry can still build a page.
    m_pages->add<HomePage>(MainWindow::HomeIndex, QStringLiteral("HomePage"), R::Retranslation,
                           [w, api] { return new HomePage(api, w); },
                           [this](HomePage* page) { wireHomePage(page); });
    // The settings page applies its own texts when the language changes.
    m_pages->add<SettingsPage>(MainWindow::SettingsIndex, QStringLiteral("SettingsPage"), R::NoBroadcast,
                               [w, api] { return new SettingsPage(api, w); },
                               [this](SettingsPage* page) { wireSettingsPage(page); });
    m_pages->add<FavoritesPage>(MainWindow::FavoritesIndex, QStringLiteral("FavoritesPage"), favoritesPage,
                                [w, api] { return new FavoritesPage(api, w); },
                                [this](FavoritesPage* page) { wireFavoritesPage(page); });
    m_pages->add<RecentPage>(MainWindow::RecentIndex, QStringLiteral("RecentPage"), R::SongPage,
                             [w] { return new RecentPage(w); },
                             [this](RecentPage* page) { wireRecentPage(page); });
    m_pages->add<DownloadPage>(MainWindow::DownloadIndex, QStringLiteral("DownloadPage"), downloadPage,
                               [w] { return new DownloadPage(w); },
                               [this](DownloadPage* page) { wireDownloadPage(page); });
    // Three indexes share the class MusicListPage and differ in the type given to the constructor.
    // Since the class alone can't tell them apart, connectNavigation goes by the index when it
    // decides which list drops its data.
    const struct
    {
        int index;
        MusicListPage::Type type;
        // A plain character pointer, because QStringLiteral accepts a literal only, not a field of
        // a table; it is converted when the row is registered.
        const char* logName;
    } lists[] = {{MainWindow::HotIndex, MusicListPage::Hot, "HotMusicPage"},
                 {MainWindow::LatestIndex, MusicListPage::Latest, "LatestMusicPage"},
                 {MainWindow::DailyIndex, MusicListPage::Daily, "DailyMusicPage"}};
    for (const auto& list : lists) {
        // The factory copies the type out of the row. Capturing list itself by reference would
        // leave it pointing into an array that ends with this method.
        m_pages->add<MusicListPage>(list.index, QString::fromLatin1(list.logName), R::SongPage,
                                    [w, type = list.type] { return new MusicListPage(type, w); },
                                    [this](MusicListPage* page) { wireMusicListPage(page); });
    }
    m_pages->add<PlaylistDetailPage>(MainWindow::PlaylistDetailIndex, QStringLiteral("PlaylistDetailPage"),
                                     R::SongPage, [w, api] { return new PlaylistDetailPage(api, w); },
                                     [this](PlaylistDetailPage* page) { wirePlaylistDetailPage(page); });
    m_pages->add<SearchPage>(MainWindow::SearchIndex, QStringLiteral("SearchPage"), R::SongPage,
                             [w, api] { return new SearchPage(api, w); },
                             [this](SearchPage* page) { wireSearchPage(page); });
    m_pages->add<ArtistDetailPage>(MainWindow::ArtistIndex, QStringLiteral("ArtistDetailPage"), R::SongPage,
                                   [w] { return new ArtistDetailPage(w); },
                                   [this](ArtistDetailPage* page) { wireArtistPage(page); });
    m_pages->add<VipPage>(MainWindow::VipIndex, QStringLiteral("VipPage"), R::Retranslation,
                          [w, api] { return new VipPage(api, w); },
                          [this](VipPage* page) { wireVipPage(page); });
}

void PageWiring::wireHomePage(HomePage* page)
{
    MainWindow* w = m_window;
    connect(page, &HomePage::navigateToMusicList, w, &MainWindow::showMusicListPage);
    connect(page, &HomePage::navigateToDailyRecommendations, w, &MainWindow::showDailyRecommendationsPage);
    connect(page, &HomePage::navigateToPlaylist, w, &MainWindow::showPlaylistDetailPage);
    // Unlike navigateToPlaylist above, this passes true to loadPlaylist, where the search page's
    // openPlaylist passes false. The favourite ids are brought up to date before the load, and the
    // switch comes last. The detail page is asked for when the signal arrives, so wiring the home
    // page doesn't depend on it.
    connect(page, &HomePage::playPlaylist, w, [w](int playlistId) {
        w->syncListPageFavoriteIds();
        PlaylistDetailPage* detail = w->playlistDetailPage();
        detail->loadPlaylist(playlistId, true);
        w->switchPage(detail);
    });
}

void PageWiring::wireSettingsPage(SettingsPage* page)
{
    MainWindow* w = m_window;
    connect(page, &SettingsPage::languageChanged, w, &MainWindow::retranslate);
    connect(page, &SettingsPage::checkForUpdatesRequested, w, [w] { w->checkForUpdates(true); });
    // The server is optional. This is decided once, when the page is built: without a server the
    // page gets none attached and its mcpSettingsChanged has no receiver.
    if (w->mcpServer()) {
        page->attachMcpServer(w->mcpServer());
        connect(page, &SettingsPage::mcpSettingsChanged, w, &MainWindow::applyMcpSettings);
    }
}

// Page is resolved at compile time, so a page passed here must declare the four signals connected
// below under exactly these names; a missing one stops the build instead of failing silently at
// run time. The definition stands ahead of its callers in this source file, which is where it is
// instantiated.
template <class Page>
void PageWiring::wireSongActions(Page* page)
{
    MainWindow* w = m_window;
    connect(page, &Page::playAllRequested, w, [w](const QList<MusicInfo>& l) { w->playAllMusic(l, 0); });
    connect(page, &Page::playPauseRequested, w, &MainWindow::togglePlaybackForSystemUi);
    connect(page, &Page::batchFavoriteToggleRequested, w, &MainWindow::unfavoriteMusicBatch);
    connect(page, &Page::batchAddToPlaylistRequested, w,
            [w](const QList<MusicInfo>& l) { w->showAddToPlaylistDialogForSongs(l); });
    // The branch is compiled only for pages that declare downloadAllRequested. Such a page must
    // then also have downloadRequested and batchDownloadRequested, as those two are not tested for
    // separately.
    if constexpr (requires { &Page::downloadAllRequested; }) {
        connect(page, &Page::downloadRequested, w, &MainWindow::downloadMusic);
        connect(page, &Page::downloadAllRequested, w, [w](const QList<MusicInfo>& l) { w->downloadAllMusic(l); });
        connect(page, &Page::batchDownloadRequested, w, [w](const QList<MusicInfo>& l) { w->downloadMusicBatch(l); });
    }
}

void PageWiring::wireFavoritesPage(FavoritesPage* page)
{
    wireSongActions(page);
    // This page goes to playMusicById where the other song pages go to playMusicFromInfo. The
    // connect checks the signal's parameters against the slot at compile time, so changing the
    // target means checking what the signal carries.
    connect(page, &FavoritesPage::playRequested, m_window, &MainWindow::playMusicById);
    connect(page, &FavoritesPage::unfavoriteRequested, m_window, &MainWindow::toggleFavorite);
}

void PageWiring::wireRecentPage(RecentPage* page)
{
    wireSongActions(page);
    connect(page, &RecentPage::playRequested, m_window, &MainWindow::playMusicFromInfo);
    connect(page, &RecentPage::favoriteRequested, m_window, &MainWindow::toggleFavorite);
}

void PageWiring::wireDownloadPage(DownloadPage* page)
{
    wireSongActions(page);
    connect(page, &DownloadPage::playRequested, m_window, &MainWindow::playMusicFromInfo);
    connect(page, &DownloadPage::favoriteRequested, m_window, &MainWindow::toggleFavorite);
}

void PageWiring::wireMusicListPage(MusicListPage* page)
{
    MainWindow* w = m_window;
    wireSongActions(page);
    // Back leads to the home page however this page was reached; the title bar's back button goes
    // through navigateBack instead.
    connect(page, &MusicListPage::backRequested, w, [w] { w->switchPage(w->homePage()); });
    connect(page, &MusicListPage::playMusic, w, &MainWindow::playMusicFromInfo);
    // The room is looked up at each click, since one may begin or end after the page was wired. A
    // shared room takes just the track's id, while the local queue takes the whole record.
    connect(page, &MusicListPage::addToQueue, w, [w](const MusicInfo& track) {
        if (TogetherRoomClient* room = w->roomFollower()->activeRoom())
            room->addTrack(track.id);
        else
            PlaylistManager::instance()->addToPlaylist(track);
    });
    connect(page, &MusicListPage::favoriteRequested, w, &MainWindow::toggleFavorite);
    connect(page, &MusicListPage::addToPlaylist, w, &MainWindow::showAddToPlaylistDialog);
}

void PageWiring::wirePlaylistDetailPage(PlaylistDetailPage* page)
{
    MainWindow* w = m_window;
    // Its batch favourite goes the same way as the other pages'; its batch
    // removal is the page's own work and stays unrouted.
    wireSongActions(page);
    connect(page, &PlaylistDetailPage::backRequested, w, [w] { w->switchPage(w->homePage()); });
    connect(page, &PlaylistDetailPage::playMusic, w, &MainWindow::playMusicFromInfo);
    connect(page, &PlaylistDetailPage::playNextRequested, w, &MainWindow::queueAsNextTrack);
    // The sidebar is the receiver here, not the window, so it must exist by the time this page is
    // built.
    connect(page, &PlaylistDetailPage::refreshSidebarPlaylists, w->sidebar(), &Sidebar::refreshPlaylists);
    connect(page, &PlaylistDetailPage::favoriteRequested, w, &MainWindow::toggleFavorite);
}

void PageWiring::wireSearchPage(SearchPage* page)
{
    MainWindow* w = m_window;
    wireSongActions(page);
    // The playlist is loaded before the switch, so the page comes into view already set to the
    // chosen one.
    connect(page, &SearchPage::openPlaylist, w, [w](int playlistId) {
        w->playlistDetailPage()->loadPlaylist(playlistId, false);
        w->switchPage(w->playlistDetailPage());
    });
    // The order matters: favourite ids first, so that loading the artist's songs starts from
    // current ids, then the load, then the switch.
    connect(page, &SearchPage::openArtist, w, [w](const QVariantMap& artist) {
        w->syncListPageFavoriteIds();
        w->artistDetailPage()->loadArtist(artist);
        w->switchPage(w->artistDetailPage());
    });
    connect(page, &SearchPage::playMusic, w, &MainWindow::playMusicFromInfo);
    connect(page, &SearchPage::playNextRequested, w, &MainWindow::queueAsNextTrack);
    connect(page, &SearchPage::addAllToQueueRequested, w, &MainWindow::addSearchResultsToQueue);
    connect(page, &SearchPage::favoriteRequested, w, &MainWindow::toggleFavorite);
}

void PageWiring::wireArtistPage(ArtistDetailPage* page)
{
    MainWindow* w = m_window;
    wireSongActions(page);
    // Back goes to the search page, which is where the openArtist route wired above starts from.
    connect(page, &ArtistDetailPage::backRequested, w, [w] { w->switchPage(w->searchPage()); });
    connect(page, &ArtistDetailPage::playMusic, w, &MainWindow::playMusicFromInfo);
    connect(page, &ArtistDetailPage::favoriteRequested, w, &MainWindow::toggleFavorite);
}

void PageWiring::wireVipPage(VipPage* page)
{
    MainWindow* w = m_window;
    // The page is both the sender of this signal and the receiver of the dialog's accepted, so it
    // exists whenever the lambda runs. UniqueConnection keeps a repeated request on the same
    // dialog object from refreshing the page twice; Qt supports it for member functions, not for
    // lambdas, hence the direct slot.
    connect(page, &VipPage::loginRequested, w, [w, page] {
        connect(LoginDialog::present(w), &QDialog::accepted, page, &VipPage::refresh, Qt::UniqueConnection);
    });
}

// A second call would double the lambda connections, and one click would then refresh and switch
// twice. The navigator, sidebar, title bar and player bar are used at once, so all four must
// exist.
void PageWiring::connectNavigation()
{
    MainWindow* w = m_window;
    PageNavigator* navigator = w->navigator();
    Sidebar* sidebar = w->sidebar();
    TitleBar* titleBar = w->titleBar();
    connect(navigator, &PageNavigator::backEnabledChanged, titleBar, &TitleBar::setBackEnabled);
    connect(navigator, &PageNavigator::leavingPage, w, [pages = m_pages](QWidget* page) {
        // The daily list keeps its rows; the other two lists refetch when shown.
        const int index = pages->indexOf(page);
        // The index is what makes the cast below valid: registerPages puts a MusicListPage under
        // both of these. Registering another class there would need a change here too.
        if (index == MainWindow::HotIndex || index == MainWindow::LatestIndex)
            static_cast<MusicListPage*>(page)->releaseCachedData();
    });
    connect(navigator, &PageNavigator::transitionFinished, w->playerBar(), &PlayerBar::refreshGlassBackdrop);
    // The navigator's signal reports changes, so the button's first state has to be set by hand.
    titleBar->setBackEnabled(false);

    // The sidebar highlights the page shown, whichever road led to it, and
    // none for a page it has no entry for.
    connect(navigator, &PageNavigator::enteringPage, this, [this, sidebar](QWidget* page) {
        // Rows pair a page index with the key the sidebar knows. The search page has no row,
        // although the click handler below accepts a "search" key, so showing it clears the
        // highlight.
        static const QList<std::pair<int, const char*>> entries{{MainWindow::HomeIndex, "home"},
                                                                {MainWindow::FavoritesIndex, "favorites"},
                                                                {MainWindow::RecentIndex, "recent"},
                                                                {MainWindow::DownloadIndex, "downloads"},
                                                                {MainWindow::SettingsIndex, "settings"}};
        const int index = m_pages->indexOf(page);
        // Cleared before the lookup, so a page without a row ends with an empty key.
        // FavoritesIndex gives "favorites"; ArtistIndex matches nothing and leaves it empty.
        m_sidebarKey.clear();
        for (const auto& [entryIndex, key] : entries) {
            if (entryIndex == index)
                m_sidebarKey = QString::fromLatin1(key);
        }
        sidebar->setActiveNav(m_sidebarKey);
    });
    // A click the navigator drops during a fade must not leave the highlight
    // on a page that never came.
    connect(sidebar, &Sidebar::navigationRequested, this, [this, w, navigator, sidebar](const QString& key) {
        // m_sidebarKey still names the entry of the page last entered, because only enteringPage
        // writes it; setting it again undoes the highlight of the dropped click.
        if (navigator->isSwitching()) {
            sidebar->setActiveNav(m_sidebarKey);
            return;
        }
        if (key == QLatin1String("home")) {
            w->switchPage(w->homePage());
        } else if (key == QLatin1String("favorites")) {
            // No id synchronisation here, unlike the recent and downloads branches: each row of
            // this page is a favourite anyway. The refresh is requested before the switch.
            FavoritesPage* page = w->favoritesPage();
            page->refresh();
            w->switchPage(page);
        } else if (key == QLatin1String("recent")) {
            // The ids are brought up to date before the refresh, so the refresh runs with the
            // current ones.
            w->syncListPageFavoriteIds();
            RecentPage* page = w->recentPage();
            page->refresh();
            w->switchPage(page);
        } else if (key == QLatin1String("downloads")) {
            w->syncListPageFavoriteIds();
            DownloadPage* page = w->downloadPage();
            page->refresh();
            w->switchPage(page);
        } else if (key == QLatin1String("search")) {
            w->switchPage(w->searchPage());
        } else if (key == QLatin1String("settings")) {
            w->switchPage(w->settingsPage());
        }
    });
    connect(sidebar, &Sidebar::playlistClicked, w, &MainWindow::showPlaylistDetailPage);

    connect(titleBar, &TitleBar::backRequested, w, &MainWindow::navigateBack);
    // The search is started before the page is shown, and it also works when the search page is
    // already the current one.
    connect(titleBar, &TitleBar::searchRequested, w, [w](const QString& query) {
        w->syncListPageFavoriteIds();
        SearchPage* page = w->searchPage();
        page->search(query);
        w->switchPage(page);
    });
    connect(titleBar, &TitleBar::settingsClicked, w, [w] { w->switchPage(w->settingsPage()); });
    connect(titleBar, &TitleBar::vipClicked, w, [w] {
        // Signed out, the click ends here, before the page is even asked for.
        if (!w->signedIn())
            return;
        VipPage* page = w->vipPage();
        page->refresh();
        w->switchPage(page);
    });
    connect(titleBar, &TitleBar::avatarClicked, w, [w, titleBar] { AccountMenu::open(w, titleBar, w->apiClient()); });
    connect(titleBar, &TitleBar::notificationsClicked, w, &MainWindow::toggleNotificationDrawer);
}
