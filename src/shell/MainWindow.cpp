#include "shell/MainWindow.h"

#include "account/LoginDialog.h"
#include "account/NotificationPanel.h"
#include "account/PendingSsoSignOn.h"
#include "account/SettingsPage.h"
#include "account/VipPage.h"
#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/AppShortcuts.h"
#include "app/AppearanceSettings.h"
#include "app/DeepLink.h"
#include "app/GlobalShortcutController.h"
#include "app/ShellBackdropSettings.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "library/MusicDownloader.h"
#include "lyrics/DesktopLrc.h"
#include "pages/browse/ArtistDetailPage.h"
#include "pages/browse/CommentPanel.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/MusicListPage.h"
#include "pages/browse/SearchPage.h"
#include "pages/library/DownloadPage.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/PlaylistDetailPage.h"
#include "pages/library/PlaylistPanel.h"
#include "pages/library/RecentPage.h"
#include "playback/PlayerEngine.h"
#include "playback/SystemNotifier.h"
#include "playback/PlaylistManager.h"
#include "playback/SystemMediaController.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/StemMixerDialog.h"
#include "service/ApiClient.h"
#include "service/NotificationCenter.h"
#include "sharing/LanDeviceManager.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/AccountMenu.h"
#include "shell/AppShellBackdrop.h"
#include "shell/DeepLinkHandler.h"
#include "shell/DefaultPlayerPrompt.h"
#include "shell/DownloadRequests.h"
#include "shell/FavoritesCache.h"
#include "shell/PlaylistRequests.h"
#include "shell/RoomFollower.h"
#include "shell/TrackShare.h"
#include "shell/UpdateCheckFlow.h"
#include "shell/DesktopLyricsSwitch.h"
#include "shell/DrawerHost.h"
#include "shell/KeyboardShortcutBinder.h"
#include "shell/McpWindowHooks.h"
#include "shell/PageNavigator.h"
#include "shell/PlaybackController.h"
#include "shell/PlayerPageOverlay.h"
#include "shell/PlaylistDrawerScrim.h"
#include "shell/ShellBackdropBuilder.h"
#include "shell/ShellTray.h"
#include "shell/Sidebar.h"
#include "shell/StartupStepLog.h"
#include "shell/TitleBar.h"
#include "shell/Toast.h"
#include "shell/WindowEventFilter.h"
#include "shell/glass/GlassWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QCloseEvent>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));

    QElapsedTimer clock;
    clock.start();

    m_engine = new PlayerEngine(this);
    // GStreamer loads only after the window has painted once: until then the
    // engine keeps every command that needs it.
    m_engine->holdBackend();
    m_musicDownloader = MusicDownloader::instance();
    m_togetherClient = TogetherRoomClient::instance();

    m_closePolicy.trayReachable = [this] { return m_tray && m_tray->isReachable(); };
    m_closePolicy.quitApplication = [] { QCoreApplication::quit(); };

    // The window's style sheet goes on before the widgets exist: each is then
    // polished once, by its first show, instead of being built with the plain
    // style and repolished. applyTheme() below finds it in place.
    setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());

    setupUi();
    if (StemMixerDialog::enabledPreference() && !m_stemMixerDialog)
        m_stemMixerDialog = new StemMixerDialog(m_apiClient, m_engine, this);
    StartupStepLog::windowStep(clock, QStringLiteral("setupUi"));

    setupMcpServer();
    StartupStepLog::windowStep(clock, QStringLiteral("setupMcpServer"));

    applyTheme();
    StartupStepLog::windowStep(clock, QStringLiteral("loadStyleSheet"));

    AppShortcuts::instance()->load();
    GlobalShortcutController::instance()->installFallback(this);
    StartupStepLog::windowStep(clock, QStringLiteral("快捷键"));

    setupKeyboardShortcuts();
    createTrayIcon();
    StartupStepLog::windowStep(clock, QStringLiteral("托盘/键盘"));

    setupSystemMedia();
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &MainWindow::applyTheme);
    connectShellBackdrop();

    setWindowTitle(QStringLiteral("VezoRivev"));
    resize(1200, 800);
    setMinimumSize(960, 640);

    m_backdrop->schedule(0);
    m_eventFilter = new WindowEventFilter(this, [this] { navigateBack(); }, this);
    qApp->installEventFilter(m_eventFilter);

    m_playback->startPlayabilityPoll();
    // A window that is not shown when the event loop starts, or never paints,
    // does not keep the media backend waiting.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            onFirstPaint();
    });
    QTimer::singleShot(kFirstPaintWaitMs, this, &MainWindow::onFirstPaint);
    QTimer::singleShot(1800, this, [this] { checkForUpdates(false); });
    QTimer::singleShot(6000, this, [this] { maybePromptDefaultMusicPlayer(); });
}

MainWindow::~MainWindow()
{
    // The assistant server goes before everything it could reach: its
    // connections end while the bridge and the views still exist.
    delete m_mcpServer;
    m_mcpServer = nullptr;
    // The play road goes first: it must not hear the engine's last signals
    // nor answer them through views that are being destroyed.
    delete m_playback;
    m_playback = nullptr;
    qApp->removeEventFilter(m_eventFilter);
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    delete m_stemMixerDialog;
    m_stemMixerDialog = nullptr;
    if (m_desktopLrc) {
        m_desktopLrc->hide();
        m_desktopLyricsSwitch->setViews(m_playerBar, m_playerPage, nullptr);
        delete m_desktopLrc;
        m_desktopLrc = nullptr;
    }
    if (m_tray && m_tray->icon()) {
        m_tray->icon()->setVisible(false);
        delete m_tray->icon();
    }
}

// ---- construction -------------------------------------------------------

void MainWindow::setupUi()
{
    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralWidget"));
    m_central->setAutoFillBackground(false);
    setCentralWidget(m_central);
    m_backdropWidget = new AppShellBackdrop(m_central);
    m_backdropWidget->lower();
    m_backdrop = new ShellBackdropBuilder(this, m_backdropWidget, this);
    m_backdropWidget->setBuilder(m_backdrop);
    auto* centralLayout = new QVBoxLayout(m_central);
    centralLayout->setContentsMargins(12, 12, 12, 12);
    centralLayout->setSpacing(14);

    m_midWidget = new QWidget(this);
    m_midWidget->setObjectName(QStringLiteral("midWidget"));
    m_midWidget->setAttribute(Qt::WA_StyledBackground, true);
    auto* midLayout = new QHBoxLayout(m_midWidget);
    midLayout->setContentsMargins(0, 0, 0, 0);
    midLayout->setSpacing(8);
    m_apiClient = new ApiClient(this);
    m_playback = new PlaybackController(m_engine, m_apiClient, this, this);
    m_favorites = new FavoritesCache(m_apiClient, this);
    m_downloads = new DownloadRequests(MusicDownloadManager::instance(), this);
    m_playlistRequests = new PlaylistRequests(m_apiClient, this, m_central, this);
    m_roomFollower = new RoomFollower(m_togetherClient, m_engine, m_playback, [this] { return shownMusicId(); }, this);
    m_deepLinks = new DeepLinkHandler(m_apiClient, m_togetherClient, this);
    m_updateFlow = new UpdateCheckFlow(QCoreApplication::applicationVersion(), this, this);
    m_defaultPlayerPrompt = new DefaultPlayerPrompt(this, this);
    m_sidebar = new Sidebar(m_apiClient, this);
    midLayout->addWidget(m_sidebar, 0);

    auto* contentColumn = new QWidget(m_midWidget);
    contentColumn->setObjectName(QStringLiteral("contentColumn"));
    auto* contentLayout = new QVBoxLayout(contentColumn);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_titleBar = new TitleBar(contentColumn);
    contentLayout->addWidget(m_titleBar, 0);
    m_pageStack = new QStackedWidget(contentColumn);
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    QElapsedTimer pageClock;
    pageClock.start();

    buildPages(pageClock);
    contentLayout->addWidget(m_pageStack, 1);
    midLayout->addWidget(contentColumn, 1);
    centralLayout->addWidget(m_midWidget, 1);
    m_navigator = new PageNavigator(m_pageStack, this);

    m_playerBar = new PlayerBar(m_engine, this);
    centralLayout->addWidget(m_playerBar, 0);
    StartupStepLog::pageBuildStep(pageClock, QStringLiteral("PlayerBar"));

    m_playerPage = new PlayerPage(m_engine, m_apiClient, m_midWidget);
    m_playerPage->hide();
    StartupStepLog::pageBuildStep(pageClock, QStringLiteral("PlayerPage"));

    m_commentPanel = new CommentPanel(m_apiClient, m_central);
    m_playlistPanel = new PlaylistPanel(m_central);
    m_scrim = new PlaylistDrawerScrim(m_central);
    StartupStepLog::pageBuildStep(pageClock, QStringLiteral("PlaylistPanel/Scrim"));
    m_notificationPanel = new NotificationPanel(m_apiClient, m_central);
    StartupStepLog::pageBuildStep(pageClock, QStringLiteral("NotificationPanel"));
    NotificationCenter::instance()->setApiClient(m_apiClient);
    connect(m_notificationPanel, &NotificationPanel::messageActivated, this, &MainWindow::openNotificationTarget);
    connect(NotificationCenter::instance(), &NotificationCenter::unreadChanged, m_titleBar, &TitleBar::setUnreadCount);
    connect(NotificationCenter::instance(), &NotificationCenter::messageReceived, this,
            &MainWindow::showSystemNotification);
    connect(NotificationCenter::instance(), &NotificationCenter::missedMessages, this,
            &MainWindow::showMissedNotifications);
    connect(SystemNotifier::instance(), &SystemNotifier::clicked, this, &MainWindow::onSystemNotificationClicked);

    m_overlay = new PlayerPageOverlay(this, m_central, m_midWidget, m_playerPage, m_playerBar, this);
    m_overlay->backdropForSize = [this](const QSize& size) { return shellBackdropPixmapForSize(size); };
    DrawerHost::Widgets drawers;
    drawers.central = m_central;
    drawers.playlist = m_playlistPanel;
    drawers.comment = m_commentPanel;
    drawers.notification = m_notificationPanel;
    drawers.scrim = m_scrim;
    drawers.playerBar = m_playerBar;
    drawers.engine = m_engine;
    drawers.overlay = m_overlay;
    m_drawers = new DrawerHost(drawers, this);
    m_drawers->signedIn = [this] { return signedIn(); };
    m_drawers->notifySignInNeeded = [this] {
        Toast::show(this, I18n::instance()->tr(QStringLiteral("notificationsLoginHint")), Toast::Info, 3000);
    };
    connect(m_overlay, &PlayerPageOverlay::aboutToOpen, m_drawers, &DrawerHost::onPlayerPageOpening);
    connect(m_overlay, &PlayerPageOverlay::aboutToClose, m_drawers, &DrawerHost::onPlayerPageClosing);
    connect(m_overlay, &PlayerPageOverlay::shown, m_drawers, &DrawerHost::onPlayerPageShown);
    connect(m_overlay, &PlayerPageOverlay::closed, m_drawers, &DrawerHost::onPlayerPageClosed);
    connect(m_overlay, &PlayerPageOverlay::shown, this, [this] {
        syncPlayModeUi();
        applyDesktopLyricsEnabled(DesktopLyricsSwitch::storedEnabled(), false);
    });
    connect(m_playlistPanel, &PlaylistPanel::hideRequested, this, &MainWindow::hidePlaylistDrawer);
    connect(m_playlistPanel, &PlaylistPanel::drawerClosed, m_drawers, &DrawerHost::onPlaylistDrawerClosed);
    connect(m_commentPanel, &CommentPanel::hideRequested, this, &MainWindow::hideCommentDrawer);
    connect(m_notificationPanel, &NotificationPanel::hideRequested, this, &MainWindow::hideNotificationDrawer);

    PlaylistManager::instance()->load();
    LanDeviceManager::instance()->setPlayerEngine(m_engine);
    LanDeviceManager::instance()->start();
    MusicDownloader::purgeLegacyMd5CacheFiles();
    connectPlaybackController();
    m_playback->restoreLastTrack();

    connectSession();
    connectNavigation();
    connectPlayerViews();
    connectPageRouting();
    connectFavorites();
    connectLibraryRequests();
    connectTogether();

    m_desktopLrc = new DesktopLrc(nullptr);
    m_desktopLyricsSwitch = std::make_unique<DesktopLyricsSwitch>(this);
    m_desktopLyricsSwitch->setViews(m_playerBar, m_playerPage, m_desktopLrc);
    connect(m_desktopLrc, &DesktopLrc::previousRequested, this, &MainWindow::playPrevious);
    connect(m_desktopLrc, &DesktopLrc::nextRequested, this, &MainWindow::playNext);
    connect(m_desktopLrc, &DesktopLrc::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_desktopLrc, &DesktopLrc::seekRequested, this, &MainWindow::seekPlaybackForUi);
    connect(m_desktopLrc, &DesktopLrc::closeRequested, this, [this] { applyDesktopLyricsEnabled(false, true); });
    connectEngineToLyrics();

    syncPlayModeUi();
    applyDesktopLyricsEnabled(DesktopLyricsSwitch::storedEnabled(), false);
}

void MainWindow::buildPages(QElapsedTimer& pageClock)
{
    // The home page is the one shown at start; every other page keeps its
    // index with a stand-in until its first use builds it.
    m_pageSlots = QList<QWidget*>(PageCount, nullptr);
    m_homePage = new HomePage(m_apiClient, this);
    StartupStepLog::pageBuildStep(pageClock, QStringLiteral("HomePage"));
    m_pageSlots[HomeIndex] = m_homePage;
    MusicDownloadManager::instance()->setApiClient(m_apiClient);
    m_pageStack->addWidget(m_homePage);
    for (int index = HomeIndex + 1; index < PageCount; ++index)
        m_pageStack->addWidget(new QWidget);
    m_pageStack->setCurrentWidget(m_homePage);
}

QWidget* MainWindow::builtPage(int index) const
{
    return index >= 0 && index < m_pageSlots.size() ? m_pageSlots.at(index) : nullptr;
}

QWidget* MainWindow::ensurePage(int index)
{
    if (index < 0 || index >= m_pageSlots.size() || !m_pageStack)
        return nullptr;
    if (QWidget* page = m_pageSlots.at(index))
        return page;
    QElapsedTimer clock;
    clock.start();
    QWidget* page = nullptr;
    QString name;
    switch (index) {
    case SettingsIndex:
        page = m_settingsPage = new SettingsPage(m_apiClient, this);
        name = QStringLiteral("SettingsPage");
        break;
    case FavoritesIndex:
        page = m_favoritesPage = new FavoritesPage(m_apiClient, this);
        name = QStringLiteral("FavoritesPage");
        break;
    case RecentIndex:
        page = m_recentPage = new RecentPage(this);
        name = QStringLiteral("RecentPage");
        break;
    case DownloadIndex:
        page = m_downloadPage = new DownloadPage(this);
        name = QStringLiteral("DownloadPage");
        break;
    case HotIndex:
        page = m_hotMusicPage = new MusicListPage(MusicListPage::Hot, this);
        name = QStringLiteral("HotMusicPage");
        break;
    case LatestIndex:
        page = m_latestMusicPage = new MusicListPage(MusicListPage::Latest, this);
        name = QStringLiteral("LatestMusicPage");
        break;
    case DailyIndex:
        page = m_dailyMusicPage = new MusicListPage(MusicListPage::Daily, this);
        name = QStringLiteral("DailyMusicPage");
        break;
    case PlaylistDetailIndex:
        page = m_playlistDetailPage = new PlaylistDetailPage(m_apiClient, this);
        name = QStringLiteral("PlaylistDetailPage");
        break;
    case SearchIndex:
        page = m_searchPage = new SearchPage(m_apiClient, this);
        name = QStringLiteral("SearchPage");
        break;
    case ArtistIndex:
        page = m_artistDetailPage = new ArtistDetailPage(this);
        name = QStringLiteral("ArtistDetailPage");
        break;
    case VipIndex:
        page = m_vipPage = new VipPage(m_apiClient, this);
        name = QStringLiteral("VipPage");
        break;
    default:
        return nullptr;
    }
    m_pageSlots[index] = page;
    QWidget* standIn = m_pageStack->widget(index);
    m_pageStack->insertWidget(index, page);
    if (standIn && standIn != page) {
        m_pageStack->removeWidget(standIn);
        delete standIn;
    }

    // A song page built late takes the favourites and playback state it missed.
    const auto catchUp = [this](auto& songPage) {
        songPage.setFavoritedMusicIds(m_favorites->idSet());
        songPage.setPlaybackPaused(m_pagesPaused);
        songPage.updatePlayingHighlight();
    };
    switch (index) {
    case SettingsIndex:
        wireSettingsPage();
        break;
    case FavoritesIndex:
        wireFavoritesPage();
        m_favoritesPage->setPlaybackPaused(m_pagesPaused);
        m_favoritesPage->updatePlayingHighlight();
        break;
    case RecentIndex:
        wireRecentPage();
        catchUp(*m_recentPage);
        break;
    case DownloadIndex:
        wireDownloadPage();
        catchUp(*m_downloadPage);
        break;
    case HotIndex:
    case LatestIndex:
    case DailyIndex: {
        auto* list = static_cast<MusicListPage*>(page);
        wireMusicListPage(list);
        catchUp(*list);
        break;
    }
    case PlaylistDetailIndex:
        wirePlaylistDetailPage();
        catchUp(*m_playlistDetailPage);
        break;
    case SearchIndex:
        wireSearchPage();
        catchUp(*m_searchPage);
        break;
    case ArtistIndex:
        wireArtistPage();
        catchUp(*m_artistDetailPage);
        break;
    case VipIndex:
        wireVipPage();
        break;
    default:
        break;
    }
    StartupStepLog::pageBuildStep(clock, name);
    return page;
}

SettingsPage* MainWindow::settingsPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(SettingsIndex);
    return m_settingsPage;
}

FavoritesPage* MainWindow::favoritesPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(FavoritesIndex);
    return m_favoritesPage;
}

RecentPage* MainWindow::recentPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(RecentIndex);
    return m_recentPage;
}

DownloadPage* MainWindow::downloadPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(DownloadIndex);
    return m_downloadPage;
}

MusicListPage* MainWindow::hotMusicPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(HotIndex);
    return m_hotMusicPage;
}

MusicListPage* MainWindow::latestMusicPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(LatestIndex);
    return m_latestMusicPage;
}

MusicListPage* MainWindow::dailyMusicPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(DailyIndex);
    return m_dailyMusicPage;
}

PlaylistDetailPage* MainWindow::playlistDetailPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(PlaylistDetailIndex);
    return m_playlistDetailPage;
}

SearchPage* MainWindow::searchPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(SearchIndex);
    return m_searchPage;
}

ArtistDetailPage* MainWindow::artistDetailPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(ArtistIndex);
    return m_artistDetailPage;
}

VipPage* MainWindow::vipPage() const
{
    const_cast<MainWindow*>(this)->ensurePage(VipIndex);
    return m_vipPage;
}

QList<MusicListPage*> MainWindow::builtMusicLists() const
{
    QList<MusicListPage*> lists;
    for (MusicListPage* list : {m_hotMusicPage, m_latestMusicPage, m_dailyMusicPage}) {
        if (list)
            lists.append(list);
    }
    return lists;
}

void MainWindow::wireSettingsPage()
{
    SettingsPage* page = m_settingsPage;
    connect(page, &SettingsPage::languageChanged, this, &MainWindow::retranslatePages);
    connect(page, &SettingsPage::checkForUpdatesRequested, this, [this] { checkForUpdates(true); });
    if (m_mcpServer) {
        page->attachMcpServer(m_mcpServer);
        connect(page, &SettingsPage::mcpSettingsChanged, this, &MainWindow::applyMcpSettings);
    }
}

template <class Page>
void MainWindow::wireSongActions(Page* page)
{
    connect(page, &Page::playAllRequested, this, [this](const QList<MusicInfo>& l) { playAllMusic(l, 0); });
    connect(page, &Page::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(page, &Page::batchFavoriteToggleRequested, this, &MainWindow::unfavoriteMusicBatch);
    connect(page, &Page::batchAddToPlaylistRequested, this,
            [this](const QList<MusicInfo>& l) { showAddToPlaylistDialogForSongs(l); });
    if constexpr (requires { &Page::downloadAllRequested; }) {
        connect(page, &Page::downloadRequested, this, &MainWindow::downloadMusic);
        connect(page, &Page::downloadAllRequested, this, [this](const QList<MusicInfo>& l) { downloadAllMusic(l); });
        connect(page, &Page::batchDownloadRequested, this, [this](const QList<MusicInfo>& l) { downloadMusicBatch(l); });
    }
}

void MainWindow::wireFavoritesPage()
{
    FavoritesPage* page = m_favoritesPage;
    wireSongActions(page);
    connect(page, &FavoritesPage::playRequested, this, &MainWindow::playMusicById);
    connect(page, &FavoritesPage::unfavoriteRequested, this, &MainWindow::toggleFavorite);
}

void MainWindow::wireRecentPage()
{
    RecentPage* page = m_recentPage;
    wireSongActions(page);
    connect(page, &RecentPage::playRequested, this, &MainWindow::playMusicFromInfo);
    connect(page, &RecentPage::favoriteRequested, this, &MainWindow::toggleFavorite);
}

void MainWindow::wireDownloadPage()
{
    DownloadPage* page = m_downloadPage;
    wireSongActions(page);
    connect(page, &DownloadPage::playRequested, this, &MainWindow::playMusicFromInfo);
    connect(page, &DownloadPage::favoriteRequested, this, &MainWindow::toggleFavorite);
}

void MainWindow::wireMusicListPage(MusicListPage* list)
{
    wireSongActions(list);
    connect(list, &MusicListPage::backRequested, this, [this] { switchPage(m_homePage); });
    connect(list, &MusicListPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(list, &MusicListPage::addToQueue, this, [](const MusicInfo& track) {
        auto* room = TogetherRoomClient::instance();
        if (!room->roomId().isEmpty())
            room->addTrack(track.id);
        else
            PlaylistManager::instance()->addToPlaylist(track);
    });
    connect(list, &MusicListPage::favoriteRequested, this, &MainWindow::toggleFavorite);
    connect(list, &MusicListPage::addToPlaylist, this, &MainWindow::showAddToPlaylistDialog);
}

void MainWindow::wirePlaylistDetailPage()
{
    PlaylistDetailPage* page = m_playlistDetailPage;
    // Its batch favourite goes the same way as the other pages'; its batch
    // removal is the page's own work and stays unrouted.
    wireSongActions(page);
    connect(page, &PlaylistDetailPage::backRequested, this, [this] { switchPage(m_homePage); });
    connect(page, &PlaylistDetailPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(page, &PlaylistDetailPage::playNextRequested, this, &MainWindow::queueAsNextTrack);
    connect(page, &PlaylistDetailPage::refreshSidebarPlaylists, m_sidebar, &Sidebar::refreshPlaylists);
    connect(page, &PlaylistDetailPage::favoriteRequested, this, &MainWindow::toggleFavorite);
}

void MainWindow::wireSearchPage()
{
    SearchPage* page = m_searchPage;
    wireSongActions(page);
    connect(page, &SearchPage::openPlaylist, this, [this](int playlistId) {
        playlistDetailPage()->loadPlaylist(playlistId, false);
        switchPage(playlistDetailPage());
    });
    connect(page, &SearchPage::openArtist, this, [this](const QVariantMap& artist) {
        syncListPageFavoriteIds();
        artistDetailPage()->loadArtist(artist);
        switchPage(artistDetailPage());
    });
    connect(page, &SearchPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(page, &SearchPage::playNextRequested, this, &MainWindow::queueAsNextTrack);
    connect(page, &SearchPage::addAllToQueueRequested, this, &MainWindow::addSearchResultsToQueue);
    connect(page, &SearchPage::favoriteRequested, this, &MainWindow::toggleFavorite);
}

void MainWindow::wireArtistPage()
{
    ArtistDetailPage* page = m_artistDetailPage;
    wireSongActions(page);
    connect(page, &ArtistDetailPage::backRequested, this, [this] { switchPage(searchPage()); });
    connect(page, &ArtistDetailPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(page, &ArtistDetailPage::favoriteRequested, this, &MainWindow::toggleFavorite);
}

void MainWindow::wireVipPage()
{
    connect(m_vipPage, &VipPage::loginRequested, this, [this] {
        LoginDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            m_vipPage->refresh();
    });
}

void MainWindow::retranslatePages()
{
    m_homePage->retranslate();
    m_sidebar->retranslate();
    m_titleBar->retranslate();
    m_playerBar->retranslate();
    m_playerPage->retranslate();
    if (m_favoritesPage)
        m_favoritesPage->retranslate();
    if (m_recentPage)
        m_recentPage->retranslate();
    if (m_downloadPage)
        m_downloadPage->retranslate();
    m_notificationPanel->retranslate();
    if (m_desktopLrc)
        m_desktopLrc->retranslate();
    // The queue drawer is not on every list of receivers, but a drawer
    // left in the previous language reads as broken.
    m_playlistPanel->retranslate();
    for (MusicListPage* list : builtMusicLists())
        list->retranslate();
    if (m_playlistDetailPage)
        m_playlistDetailPage->retranslate();
    if (m_searchPage)
        m_searchPage->retranslate();
    if (m_artistDetailPage)
        m_artistDetailPage->retranslate();
    if (m_vipPage)
        m_vipPage->retranslate();
}

void MainWindow::connectNavigation()
{
    connect(m_navigator, &PageNavigator::backEnabledChanged, m_titleBar, &TitleBar::setBackEnabled);
    connect(m_navigator, &PageNavigator::leavingPage, this, [this](QWidget* page) {
        // The daily list keeps its rows; the other two lists refetch when shown.
        if (page && (page == m_hotMusicPage || page == m_latestMusicPage))
            static_cast<MusicListPage*>(page)->releaseCachedData();
    });
    connect(m_navigator, &PageNavigator::transitionFinished, m_playerBar, &PlayerBar::refreshGlassBackdrop);
    m_titleBar->setBackEnabled(false);

    // The sidebar highlights the page shown, whichever road led to it, and
    // none for a page it has no entry for.
    connect(m_navigator, &PageNavigator::enteringPage, this, [this](QWidget* page) {
        const QList<std::pair<QWidget*, const char*>> entries{{m_homePage, "home"},
                                                               {m_favoritesPage, "favorites"},
                                                               {m_recentPage, "recent"},
                                                               {m_downloadPage, "downloads"},
                                                               {m_settingsPage, "settings"}};
        m_sidebarKey.clear();
        for (const auto& [entryPage, key] : entries) {
            if (entryPage && entryPage == page)
                m_sidebarKey = QString::fromLatin1(key);
        }
        m_sidebar->setActiveNav(m_sidebarKey);
    });
    // A click the navigator drops during a fade must not leave the highlight
    // on a page that never came.
    connect(m_sidebar, &Sidebar::navigationRequested, this, [this](const QString& key) {
        if (m_navigator->isSwitching()) {
            m_sidebar->setActiveNav(m_sidebarKey);
            return;
        }
        if (key == QLatin1String("home")) {
            switchPage(m_homePage);
        } else if (key == QLatin1String("favorites")) {
            favoritesPage()->refresh();
            switchPage(m_favoritesPage);
        } else if (key == QLatin1String("recent")) {
            syncListPageFavoriteIds();
            recentPage()->refresh();
            switchPage(m_recentPage);
        } else if (key == QLatin1String("downloads")) {
            syncListPageFavoriteIds();
            downloadPage()->refresh();
            switchPage(m_downloadPage);
        } else if (key == QLatin1String("search")) {
            switchPage(searchPage());
        } else if (key == QLatin1String("settings")) {
            switchPage(settingsPage());
        }
    });
    connect(m_sidebar, &Sidebar::playlistClicked, this, &MainWindow::showPlaylistDetailPage);

    connect(m_titleBar, &TitleBar::backRequested, this, &MainWindow::navigateBack);
    connect(m_titleBar, &TitleBar::searchRequested, this, [this](const QString& query) {
        syncListPageFavoriteIds();
        searchPage()->search(query);
        switchPage(m_searchPage);
    });
    connect(m_titleBar, &TitleBar::settingsClicked, this, [this] { switchPage(settingsPage()); });
    connect(m_titleBar, &TitleBar::vipClicked, this, [this] {
        if (!signedIn())
            return;
        vipPage()->refresh();
        switchPage(m_vipPage);
    });
    connect(m_titleBar, &TitleBar::avatarClicked, this, [this] { AccountMenu::open(this, m_titleBar, m_apiClient); });
    connect(m_titleBar, &TitleBar::notificationsClicked, this, &MainWindow::toggleNotificationDrawer);

    connect(m_homePage, &HomePage::navigateToMusicList, this, &MainWindow::showMusicListPage);
    connect(m_homePage, &HomePage::navigateToDailyRecommendations, this, &MainWindow::showDailyRecommendationsPage);
    connect(m_homePage, &HomePage::navigateToPlaylist, this, &MainWindow::showPlaylistDetailPage);
    connect(m_homePage, &HomePage::playPlaylist, this, [this](int playlistId) {
        syncListPageFavoriteIds();
        playlistDetailPage()->loadPlaylist(playlistId, true);
        switchPage(m_playlistDetailPage);
    });
}

void MainWindow::connectPlayerViews()
{
    connect(m_playerBar, &PlayerBar::coverClicked, this, &MainWindow::openPlayerPage);
    connect(m_playerBar, &PlayerBar::playlistClicked, this, &MainWindow::togglePlaylistPanel);
    connect(m_playerBar, &PlayerBar::desktopLyricsToggled, this,
            [this](bool enabled) { applyDesktopLyricsEnabled(enabled, true); });
    connect(m_playerBar, &PlayerBar::previousClicked, this, &MainWindow::playPrevious);
    connect(m_playerBar, &PlayerBar::nextClicked, this, &MainWindow::playNext);
    connect(m_playerBar, &PlayerBar::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_playerBar, &PlayerBar::seekRequested, this, &MainWindow::seekPlaybackForUi);
    connect(m_playerBar, &PlayerBar::playModeClicked, m_playback, &PlaybackController::togglePlayMode);
    connect(m_playerBar, &PlayerBar::audioQualityChanged, m_playback, &PlaybackController::switchAudioQuality);

    connect(m_playerPage, &PlayerPage::backRequested, this, &MainWindow::closePlayerPage);
    connect(m_playerPage, &PlayerPage::playlistClicked, this, &MainWindow::togglePlaylistPanel);
    connect(m_playerPage, &PlayerPage::commentsClicked, this, &MainWindow::toggleCommentDrawer);
    connect(m_playerPage, &PlayerPage::desktopLyricsToggled, this,
            [this](bool enabled) { applyDesktopLyricsEnabled(enabled, true); });
    connect(m_playerPage, &PlayerPage::previousClicked, this, &MainWindow::playPrevious);
    connect(m_playerPage, &PlayerPage::nextClicked, this, &MainWindow::playNext);
    connect(m_playerPage, &PlayerPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_playerPage, &PlayerPage::seekRequested, this, &MainWindow::seekPlaybackForUi);
    connect(m_playerPage, &PlayerPage::playModeClicked, m_playback, &PlaybackController::togglePlayMode);
    connect(m_playerPage, &PlayerPage::barLyricLineChanged, m_playerBar, &PlayerBar::setBarLyricLine);
}

void MainWindow::connectPageRouting()
{
    // The play-queue drawer.
    connect(m_playlistPanel, &PlaylistPanel::playRequested, this, &MainWindow::playFromQueueDrawer);
    connect(m_playlistPanel, &PlaylistPanel::remoteReplaceRequested, this, &MainWindow::adoptLanDeviceQueue);
    connect(m_playlistPanel, &PlaylistPanel::togetherClearRequested, this, [] {
        auto* room = TogetherRoomClient::instance();
        if (!room->roomId().isEmpty())
            room->clearPlaylist();
    });
    connect(m_playlistPanel, &PlaylistPanel::togetherRemoveRequested, this, [](const QString& entryId) {
        auto* room = TogetherRoomClient::instance();
        if (!room->roomId().isEmpty())
            room->removeEntry(entryId);
    });

    // The comment drawer follows the playing track while it is open.
    connect(m_commentPanel, &CommentPanel::commentCountChanged, m_playerPage, &PlayerPage::setCommentCount);
    connect(m_engine, &PlayerEngine::musicStarted, this, [this](const MusicInfo& track) {
        if (m_commentPanel->isOpen())
            m_commentPanel->showMusicComments(track.id);
    });

    // Devices of the same account on the local network.
    const auto deviceName = [](const QString& name) {
        const QString trimmed = name.trimmed();
        return trimmed.isEmpty() ? I18n::instance()->tr(QStringLiteral("unknown")) : trimmed;
    };
    connect(LanDeviceManager::instance(), &LanDeviceManager::deviceDiscovered, this, [this, deviceName](const QString& n) {
        Toast::show(this, QStringLiteral("已连接到%1").arg(deviceName(n)), Toast::Success, 3000);
    });
    connect(LanDeviceManager::instance(), &LanDeviceManager::deviceDisconnected, this,
            [this, deviceName](const QString& n) {
                Toast::show(this, QStringLiteral("已断开与%1的连接").arg(deviceName(n)), Toast::Info, 3000);
            });
}

void MainWindow::addSearchResultsToQueue(const QList<MusicInfo>& tracks)
{
    auto* room = TogetherRoomClient::instance();
    if (!room->roomId().isEmpty()) {
        QList<int> ids;
        for (const MusicInfo& track : tracks) {
            if (track.id > 0 && track.localPath.isEmpty())
                ids.append(track.id);
        }
        room->addTracks(ids);
        Toast::show(this, QStringLiteral("已添加到房间临时播放列表"), Toast::Success, 3000);
        return;
    }
    auto* queue = PlaylistManager::instance();
    const int before = queue->count();
    queue->addAllToPlaylist(tracks);
    const int added = queue->count() - before;
    if (added < 1)
        Toast::show(this, I18n::instance()->tr(QStringLiteral("queueAddAllNone")), Toast::Info, 3000);
    else
        Toast::show(this, I18n::instance()->tr(QStringLiteral("addAllToQueueDone")).arg(added), Toast::Success, 3000);
}

void MainWindow::playFromQueueDrawer(int musicId)
{
    auto* room = TogetherRoomClient::instance();
    if (!room->roomId().isEmpty()) {
        room->playTrack(musicId);
        return;
    }
    auto* lan = LanDeviceManager::instance();
    if (!lan->selectedDeviceId().isEmpty()) {
        const QList<MusicInfo> remote = lan->remoteSnapshot().items;
        for (int i = 0; i < remote.size(); ++i) {
            if (remote.at(i).id != musicId)
                continue;
            PlaylistManager::instance()->replacePlaylist(remote, i);
            playMusicFromInfo(remote.at(i));
            lan->selectDevice(QString());
            m_playlistPanel->refresh();
            return;
        }
    }
    auto* queue = PlaylistManager::instance();
    const QList<MusicInfo>& entries = queue->playlist();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == musicId) {
            const MusicInfo entry = entries.at(i);
            queue->setCurrentIndex(i);
            playMusicFromInfo(entry);
            return;
        }
    }
}

// The drawer's list button while another device's queue is shown: that queue
// becomes ours, its current entry clamped into range, and the drawer goes back
// to the local queue.
void MainWindow::adoptLanDeviceQueue(bool play)
{
    auto* lan = LanDeviceManager::instance();
    const LanQueueSnapshotInfo remote = lan->remoteSnapshot();
    if (remote.items.isEmpty())
        return;
    const int index = qBound(0, remote.currentIndex, int(remote.items.size()) - 1);
    PlaylistManager::instance()->replacePlaylist(remote.items, index);
    if (play)
        playMusicFromInfo(remote.items.at(index));
    lan->selectDevice(QString());
    // The device list too: its choice goes back to this device.
    m_playlistPanel->refreshDevices();
}

void MainWindow::connectShellBackdrop()
{
    connect(m_backdrop, &ShellBackdropBuilder::rebuilt, this, [this] {
        updateChromeForShellBackdrop();
        m_central->update();
        if (m_settingsPage) {
            for (GlassWidget* glass : m_settingsPage->findChildren<GlassWidget*>())
                glass->refreshBackdrop();
        }
    });
    connect(ShellBackdropSettings::instance(), &ShellBackdropSettings::changed, this, [this] {
        m_backdrop->drop();
        m_backdrop->schedule(0);
        updateChromeForShellBackdrop();
    });
    auto* appearance = AppearanceSettings::instance();
    connect(appearance, &AppearanceSettings::liquidGlassChanged, this, [this](bool enabled) {
        if (enabled)
            m_backdrop->rebuild();
        m_drawers->onLiquidGlassChanged(enabled);
    });
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, this, [this](double progress) {
        m_backdropWidget->update();
        if (progress <= 0.0 && !AppearanceSettings::instance()->liquidGlassEnabled()) {
            m_backdrop->dropLiquid();
            m_playlistPanel->setLiquidGlassBackdrop(QImage(), QRect());
        }
    });
}

void MainWindow::setupSystemMedia()
{
    m_systemMediaController = new SystemMediaController(this);
    m_systemMediaController->setHostWindow(this);
    m_systemMediaController->setPlayerEngine(m_engine);
    SystemMediaController* media = m_systemMediaController;
    connect(media, &SystemMediaController::raiseRequested, this, &MainWindow::onTrayShow);
    connect(media, &SystemMediaController::quitRequested, qApp, &QCoreApplication::quit);
    connect(media, &SystemMediaController::nextRequested, this, &MainWindow::playNext);
    connect(media, &SystemMediaController::previousRequested, this, &MainWindow::playPrevious);
    connect(media, &SystemMediaController::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(media, &SystemMediaController::playRequested, this, &MainWindow::resumePlaybackForSystemUi);
    connect(media, &SystemMediaController::pauseRequested, this, &MainWindow::pausePlaybackForSystemUi);
    connect(media, &SystemMediaController::stopRequested, this, [this] {
        auto* room = TogetherRoomClient::instance();
        if (!room->roomId().isEmpty())
            room->pause();
        else
            m_engine->stop();
    });
    connect(media, &SystemMediaController::seekAbsoluteUs, this,
            [this](qint64 positionUs) { seekPlaybackForUi(qMax<qint64>(0, positionUs / 1000)); });
    connect(media, &SystemMediaController::seekRelativeUs, this,
            [this](qint64 offsetUs) { seekPlaybackForUi(qMax<qint64>(0, m_engine->position() + offsetUs / 1000)); });
    const auto applyMode = [this](const QString& localMode, const QString& roomMode) {
        auto* room = TogetherRoomClient::instance();
        if (!room->roomId().isEmpty()) {
            room->setPlayMode(roomMode);
            return;
        }
        PlaylistManager::instance()->setPlayMode(localMode);
        syncPlayModeUi();
        refreshSystemMediaIntegration();
    };
    connect(media, &SystemMediaController::loopStatusSetRequested, this, [applyMode](const QString& status) {
        applyMode(localModeForLoopStatus(status, PlaylistManager::instance()->playMode()),
                  roomModeForLoopStatus(status));
    });
    connect(media, &SystemMediaController::shuffleSetRequested, this, [applyMode](bool shuffle) {
        applyMode(localModeForShuffle(shuffle, PlaylistManager::instance()->playMode()), roomModeForShuffle(shuffle));
    });
    connect(media, &SystemMediaController::volumeSetByOs, m_engine,
            [this](double volume) { m_engine->setVolume(float(volume)); });

    connect(m_engine, &PlayerEngine::stateChanged, this, &MainWindow::refreshSystemMediaIntegration);
    connect(m_engine, &PlayerEngine::mediaPlaybackStateChanged, this, &MainWindow::refreshSystemMediaIntegration);
    connect(m_engine, &PlayerEngine::fadeComplete, this, &MainWindow::refreshSystemMediaIntegration);
    connect(m_engine, &PlayerEngine::durationChanged, this, &MainWindow::refreshSystemMediaIntegration);
    connect(m_engine, &PlayerEngine::positionChanged, media, &SystemMediaController::onPositionMsChanged);
    auto* queue = PlaylistManager::instance();
    connect(queue, &PlaylistManager::playlistChanged, this, &MainWindow::refreshSystemMediaIntegration);
    connect(queue, &PlaylistManager::playModeChanged, this, [this] {
        refreshSystemMediaIntegration();
        syncPlayModeUi();
    });
    connect(m_engine, &PlayerEngine::volumeChanged, media,
            [media](float volume) { media->syncVolumeFromEngine(volume); });
    refreshSystemMediaIntegration();
}

QString MainWindow::localModeForLoopStatus(const QString& status, const QString& current)
{
    if (status == QLatin1String("Playlist"))
        return QStringLiteral("list");
    if (status == QLatin1String("Track"))
        return QStringLiteral("single");
    return current == QLatin1String("random") ? QStringLiteral("list") : current;
}

QString MainWindow::roomModeForLoopStatus(const QString& status)
{
    return status == QLatin1String("Track") ? QStringLiteral("single_repeat") : QStringLiteral("list_repeat");
}

QString MainWindow::localModeForShuffle(bool shuffle, const QString& current)
{
    if (shuffle)
        return QStringLiteral("random");
    return current == QLatin1String("random") ? QStringLiteral("list") : current;
}

QString MainWindow::roomModeForShuffle(bool shuffle)
{
    return shuffle ? QStringLiteral("shuffle") : QStringLiteral("list_repeat");
}

void MainWindow::setupMcpServer()
{
    m_mcpBridge = new McpBridge(m_engine, m_apiClient, this);
    m_mcpHooks = new McpWindowHooks(this, m_togetherClient, this);
    m_mcpHooks->install(*m_mcpBridge);
    m_mcpServer = new McpServer(this);
    m_mcpServer->setToolHost(m_mcpBridge);
    if (m_settingsPage) {
        m_settingsPage->attachMcpServer(m_mcpServer);
        connect(m_settingsPage, &SettingsPage::mcpSettingsChanged, this, &MainWindow::applyMcpSettings);
    }
    applyMcpSettings();
}

// Every call restarts a running server, even when nothing changed. A port
// that is no number counts as 0 and is clamped like any other; nothing here
// is logged (the token least of all).
void MainWindow::applyMcpSettings()
{
    if (!m_mcpServer)
        return;
    const QSettings settings;
    if (!settings.value(QStringLiteral("mcp/enabled"), false).toBool()) {
        m_mcpServer->stop();
        return;
    }
    const int port = qBound(1024, settings.value(QStringLiteral("mcp/port"), 7788).toInt(), 65535);
    m_mcpServer->start(quint16(port), settings.value(QStringLiteral("mcp/token")).toString().trimmed(),
                       settings.value(QStringLiteral("mcp/allowRemote"), false).toBool());
}

void MainWindow::setupKeyboardShortcuts()
{
    KeyboardShortcutBinder::Actions actions;
    actions.playPause = [this] { togglePlaybackForSystemUi(); };
    actions.next = [this] { playNext(); };
    actions.previous = [this] { playPrevious(); };
    actions.toggleDesktopLyrics = [this] { applyDesktopLyricsEnabled(!DesktopLyricsSwitch::storedEnabled(), true); };
    m_shortcuts = new KeyboardShortcutBinder(this, m_engine, actions);
    m_shortcuts->setup();
}

void MainWindow::reloadKeyboardShortcuts()
{
    m_shortcuts->reload();
}

void MainWindow::createTrayIcon()
{
    m_tray = ShellTray::create(this);
    if (!m_tray)
        return;
    connect(m_tray, &ShellTray::previousRequested, this, &MainWindow::playPrevious);
    connect(m_tray, &ShellTray::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_tray, &ShellTray::nextRequested, this, &MainWindow::playNext);
    connect(m_tray, &ShellTray::showRequested, this, &MainWindow::onTrayShow);
    connect(m_tray, &ShellTray::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_tray, &ShellTray::messageClicked, this, &MainWindow::onSystemNotificationClicked);
}

void MainWindow::onTrayShow()
{
    bringToFront();
}

bool MainWindow::signedIn() const
{
    return !UserManager::instance()->token().isEmpty();
}

// ---- look and keys ------------------------------------------------------

void MainWindow::applyTheme()
{
    // The sheet is the window's own (the desktop lyrics window, a window of its
    // own, gets it too), not the application's: when the application's sheet
    // changes, Qt restyles each widget once for itself and once more for every
    // styled widget it sits in; a window's sheet restyles each about twice.
    const QString sheet = Theme::ThemeManager::instance()->currentStyleSheet();
    for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_desktopLrc)})
        setStyleSheetIfChanged(window, sheet);
    m_backdropWidget->update();
    m_backdrop->drop();
    // Shown, the backdrop is rebuilt before anything repaints, so the window
    // repaints once, with the new backdrop.
    if (isVisible())
        m_backdrop->rebuild();
    else
        m_backdrop->schedule(0);
    updateChromeForShellBackdrop();
}

void MainWindow::applyDesktopLyricsEnabled(bool enabled, bool showToast)
{
    m_desktopLyricsSwitch->apply(enabled, showToast);
}

void MainWindow::checkForUpdates(bool manual)
{
    m_updateFlow->checkForUpdates(manual);
}

void MainWindow::maybePromptDefaultMusicPlayer()
{
    m_defaultPlayerPrompt->maybePromptDefaultMusicPlayer();
}

// ---- the window background ---------------------------------------------

void MainWindow::rebuildShellBackdropCache()
{
    m_backdrop->rebuild();
}

void MainWindow::scheduleShellBackdropRebuild(int ms)
{
    m_backdrop->schedule(ms);
}

void MainWindow::paintShellBackdrop(QPainter& painter, const QRect& rect)
{
    m_backdrop->paint(painter, rect);
}

QPixmap MainWindow::shellBackdropPixmapForSize(const QSize& size)
{
    return m_backdrop->pixmapForSize(size);
}

void MainWindow::updateChromeForShellBackdrop()
{
    m_sidebar->update();
    m_titleBar->update();
    m_playerBar->applyShellBackdropChrome();
}

// ---- pages ---------------------------------------------------------------

void MainWindow::switchPage(QWidget* page)
{
    m_navigator->switchPage(page);
}

void MainWindow::navigateBack()
{
    m_navigator->navigateBack();
}

void MainWindow::showMusicListPage(bool isHot)
{
    syncListPageFavoriteIds();
    MusicListPage* page = isHot ? hotMusicPage() : latestMusicPage();
    // A page whose rows were released reloads as it is shown; the refresh
    // below is then one request too many.
    const int generation = page->generation();
    switchPage(page);
    QTimer::singleShot(0, page, [page, generation] {
        if (page->generation() == generation)
            page->refresh();
    });
}

void MainWindow::showDailyRecommendationsPage()
{
    syncListPageFavoriteIds();
    switchPage(dailyMusicPage());
    QTimer::singleShot(0, m_dailyMusicPage, [page = m_dailyMusicPage] { page->refreshKeepingContent(); });
}

void MainWindow::showPlaylistDetailPage(int playlistId)
{
    syncListPageFavoriteIds();
    playlistDetailPage()->loadPlaylist(playlistId, false);
    switchPage(m_playlistDetailPage);
}

void MainWindow::syncListPageFavoriteIds()
{
    // Pages not built yet take the set when they are built.
    const QSet<int> ids = m_favorites->idSet();
    m_playlistPanel->refreshFavoriteDisplay();
    if (m_playlistDetailPage)
        m_playlistDetailPage->setFavoritedMusicIds(ids);
    if (m_recentPage)
        m_recentPage->setFavoritedMusicIds(ids);
    if (m_downloadPage)
        m_downloadPage->setFavoritedMusicIds(ids);
    if (m_searchPage)
        m_searchPage->setFavoritedMusicIds(ids);
    if (m_artistDetailPage)
        m_artistDetailPage->setFavoritedMusicIds(ids);
    for (MusicListPage* list : builtMusicLists())
        list->setFavoritedMusicIds(ids);
}

// ---- drawers and the now-playing overlay --------------------------------

QWidget* MainWindow::playlistDrawerHost() const { return m_drawers->playlistDrawerHost(); }
void MainWindow::syncPlaylistDrawerGeometry() { m_drawers->syncPlaylistDrawerGeometry(); }
void MainWindow::raisePlaylistDrawerStack() { m_drawers->raisePlaylistDrawerStack(); }
void MainWindow::showPlaylistDrawer() { m_drawers->showPlaylistDrawer(); }
void MainWindow::hidePlaylistDrawer() { m_drawers->hidePlaylistDrawer(); }
void MainWindow::togglePlaylistPanel() { m_drawers->togglePlaylistPanel(); }
void MainWindow::showCommentDrawerFor(int musicId) { m_drawers->showCommentDrawerFor(musicId); }
void MainWindow::toggleCommentDrawer(int musicId) { m_drawers->toggleCommentDrawer(musicId); }
void MainWindow::hideCommentDrawer() { m_drawers->hideCommentDrawer(); }
void MainWindow::syncCommentDrawerGeometry() { m_drawers->syncCommentDrawerGeometry(); }
void MainWindow::syncNotificationDrawerGeometry() { m_drawers->syncNotificationDrawerGeometry(); }
void MainWindow::toggleNotificationDrawer() { m_drawers->toggleNotificationDrawer(); }
void MainWindow::hideNotificationDrawer() { m_drawers->hideNotificationDrawer(); }
void MainWindow::openPlayerPage() { m_overlay->open(); }
void MainWindow::closePlayerPage() { m_overlay->close(); }
bool MainWindow::isPlayerPageOpen() const { return m_overlay->isOpen(); }
QRect MainWindow::playerPageOverlayGeometry() const { return m_overlay->overlayGeometry(); }

// ---- window events -------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closePolicy.closeHidesWindow()) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_firstPaintSeen)
        QTimer::singleShot(0, this, &MainWindow::onFirstPaint);
    if (event->type() == QEvent::FileOpen) {
        WindowEventFilter::routeFileOpen(*static_cast<QFileOpenEvent*>(event), *this);
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::onFirstPaint()
{
    if (m_firstPaintSeen)
        return;
    m_firstPaintSeen = true;
    m_engine->releaseBackend(false);
    // A music source other than the default one is checked periodically by
    // the settings page from its construction on.
    if (Theme::apiBase() != Theme::defaultApiBase())
        ensurePage(SettingsIndex);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_backdropWidget && m_central) {
        m_backdropWidget->setGeometry(QRect(QPoint(0, 0), m_central->size()));
        m_backdrop->schedule(m_backdrop->resizeDebounceMs());
    }
    if (!m_overlay)
        return;
    m_overlay->syncGeometry();
    m_drawers->syncAfterResize();
    if (m_playerBar->isVisible())
        m_playerBar->relayoutChrome();
    m_drawers->raisePlaylistDrawerStack();
}

// ---- playback requests ----------------------------------------------------
// The play road is the PlaybackController; these entry points keep the
// window's public surface.

int MainWindow::shownMusicId() const
{
    return m_playerBar ? m_playerBar->currentMusicId() : 0;
}

QString MainWindow::selectedAudioQuality() const
{
    return m_playerBar ? m_playerBar->selectedAudioQuality() : QString();
}

bool MainWindow::isFavoriteMusic(int musicId) const
{
    return m_favorites && m_favorites->contains(musicId);
}

void MainWindow::connectPlaybackController()
{
    PlaybackController* road = m_playback;
    connect(road, &PlaybackController::nowPlayingChanged, this, [this](const MusicInfo& track, bool favorite) {
        m_playerBar->setCurrentMusicId(track.id);
        m_playerBar->setSongInfo(track.title, track.artist, track.coverUrl);
        m_playerBar->setFavoriteStatus(favorite);
        m_playerPage->setFavoriteStatus(favorite);
        m_playerPage->setMusicInfo(track.id, track.title, track.artist, track.album, track.coverUrl);
        m_playerPage->loadLyricsForTrack(track);
    });
    connect(road, &PlaybackController::loadingChanged, m_playerBar, &PlayerBar::setLoading);
    connect(road, &PlaybackController::toastRequested, this, [this](const QString& text, int type) {
        Toast::show(this, text, Toast::Type(qBound(0, type, 2)), PlaybackController::kToastMs);
    });
    connect(road, &PlaybackController::maxQualityChanged, m_playerBar,
            [this](const QString& quality) { m_playerBar->setMaxQuality(quality, true); });
    connect(road, &PlaybackController::audioQualityProbeRequested, m_playerPage, &PlayerPage::refreshAudioQuality);
    connect(road, &PlaybackController::favoriteCountChanged, this, [this](int count) {
        m_playerBar->setFavoriteCount(count);
        m_playerPage->setFavoriteCount(count);
    });
    connect(road, &PlaybackController::commentCountChanged, m_playerPage, &PlayerPage::setCommentCount);
    connect(road, &PlaybackController::playModeShown, this, [this](const QString& mode) {
        m_playerBar->updatePlayModeBtn(mode);
        m_playerPage->updatePlayModeBtn(mode);
    });
    connect(road, &PlaybackController::playbackPausedChanged, this, &MainWindow::setPagesPlaybackPaused);
    connect(road, &PlaybackController::playingTrackChanged, this, &MainWindow::updatePagesPlayingHighlight);
    connect(road, &PlaybackController::queueViewRefreshRequested, this, [this] {
        if (m_playlistPanel->isOpen())
            m_playlistPanel->refresh();
    });
    connect(road, &PlaybackController::systemMediaRefreshRequested, this, &MainWindow::refreshSystemMediaIntegration);
    connect(road, &PlaybackController::raiseWindowRequested, this, [this] { bringToFront(); });
    connect(road, &PlaybackController::seeked, this, [this](qint64 positionMs) {
        if (m_systemMediaController)
            m_systemMediaController->notifySeeked(positionMs * 1000);
    });
}

void MainWindow::connectEngineToLyrics()
{
    connect(m_engine, &PlayerEngine::positionChanged, m_playerPage, &PlayerPage::updateLyricHighlight);
    connect(m_engine, &PlayerEngine::positionChanged, m_desktopLrc, &DesktopLrc::updatePosition);
    connect(m_engine, &PlayerEngine::durationChanged, m_desktopLrc, &DesktopLrc::setDuration);
    connect(m_engine, &PlayerEngine::stateChanged, this, [this](PlayerEngine::PlaybackState state) {
        if (!m_desktopLrc)
            return;
        m_desktopLrc->setPlaybackState(state == PlayerEngine::Playing);
        m_desktopLrc->setPlaybackAvailable(state == PlayerEngine::Playing || state == PlayerEngine::Paused);
    });
    connect(m_engine, &PlayerEngine::musicStarted, this, [this](const MusicInfo& track) {
        if (!m_desktopLrc)
            return;
        m_desktopLrc->setPlaybackAvailable(true);
        // The engine says so on every entry into playing; a resume after a
        // pause keeps the window's lines and the line it shows.
        const QString key = PlaylistManager::trackKey(track);
        if (key == m_desktopLrcTrackKey)
            return;
        m_desktopLrcTrackKey = key;
        m_desktopLrc->setCurrentSong(track.title, track.artist);
        m_desktopLrc->setDuration(m_engine->duration());
        if (m_playerPage)
            m_playerPage->emitDesktopLyricsPayload();
    });
    connect(m_playerPage, &PlayerPage::lyricsPayloadReady, this, [this](const QString& lrcText) {
        if (m_desktopLrc)
            m_desktopLrc->loadLrcText(lrcText);
    });
}

void MainWindow::setPagesPlaybackPaused(bool paused)
{
    m_pagesPaused = paused;
    if (m_favoritesPage)
        m_favoritesPage->setPlaybackPaused(paused);
    if (m_playlistDetailPage)
        m_playlistDetailPage->setPlaybackPaused(paused);
    if (m_recentPage)
        m_recentPage->setPlaybackPaused(paused);
    if (m_downloadPage)
        m_downloadPage->setPlaybackPaused(paused);
    if (m_searchPage)
        m_searchPage->setPlaybackPaused(paused);
    if (m_artistDetailPage)
        m_artistDetailPage->setPlaybackPaused(paused);
    for (MusicListPage* list : builtMusicLists())
        list->setPlaybackPaused(paused);
}

void MainWindow::updatePagesPlayingHighlight()
{
    if (m_favoritesPage)
        m_favoritesPage->updatePlayingHighlight();
    if (m_playlistDetailPage)
        m_playlistDetailPage->updatePlayingHighlight();
    if (m_recentPage)
        m_recentPage->updatePlayingHighlight();
    if (m_downloadPage)
        m_downloadPage->updatePlayingHighlight();
    if (m_searchPage)
        m_searchPage->updatePlayingHighlight();
    if (m_artistDetailPage)
        m_artistDetailPage->updatePlayingHighlight();
    for (MusicListPage* list : builtMusicLists())
        list->updatePlayingHighlight();
}

void MainWindow::playMusicFromInfo(const MusicInfo& track)
{
    m_playback->playMusicFromInfo(track);
}

void MainWindow::playMusicById(int musicId, const QString& title, const QString& artist, const QString& coverUrl)
{
    m_playback->playMusicById(musicId, title, artist, coverUrl);
}

void MainWindow::playAllMusic(const QList<MusicInfo>& tracks, int startIndex)
{
    m_playback->playAllMusic(tracks, startIndex);
}

void MainWindow::queueAsNextTrack(const MusicInfo& track)
{
    m_playback->queueAsNextTrack(track);
}

void MainWindow::playNext()
{
    m_playback->playNext();
}

void MainWindow::playPrevious()
{
    m_playback->playPrevious();
}

namespace {

bool unplayableOnline(const MusicInfo& track)
{
    return track.id >= 1 && track.localPath.isEmpty() && !track.playable;
}

} // namespace

void MainWindow::togglePlaybackForSystemUi()
{
    if (!m_engine)
        return;
    if (m_roomFollower->roomActive()) {
        m_togetherClient->togglePlayPause();
        return;
    }
    if (unplayableOnline(m_engine->currentMusic())) {
        toast(I18n::instance()->tr(QStringLiteral("musicNotPlayable")), Toast::Info);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A running fade-out counts as paused: the toggle plays again.
    const bool fadingOut = m_engine->transportStateForOs() == PlayerEngine::Paused;
    const bool pause = m_engine->isActuallyPlaying() && !fadingOut;
    qInfo().noquote() << QStringLiteral("[UI] 播放/暂停 -> %1").arg(pause ? QStringLiteral("暂停") : QStringLiteral("播放"));
    if (pause)
        m_engine->fadeOut();
    else
        m_engine->fadeIn();
    if (clock.elapsed() >= 200)
        qWarning().noquote() << QStringLiteral("[UI] 播放/暂停处理耗时 %1（同步阻塞）").arg(AppLog::msText(clock.elapsed()));
}

void MainWindow::resumePlaybackForSystemUi()
{
    if (!m_engine)
        return;
    if (m_roomFollower->roomActive()) {
        m_togetherClient->resume();
        return;
    }
    if (unplayableOnline(m_engine->currentMusic())) {
        toast(I18n::instance()->tr(QStringLiteral("musicNotPlayable")), Toast::Info);
        return;
    }
    if (!m_engine->isActuallyPlaying())
        m_engine->fadeIn();
}

void MainWindow::pausePlaybackForSystemUi()
{
    if (!m_engine)
        return;
    if (m_roomFollower->roomActive()) {
        m_togetherClient->pause();
        return;
    }
    if (m_engine->isActuallyPlaying())
        m_engine->fadeOut();
}

void MainWindow::seekPlaybackForUi(qint64 positionMs)
{
    m_playback->seekPlaybackForUi(positionMs);
}

void MainWindow::syncPlayModeUi()
{
    m_playback->syncPlayModeUi();
}

void MainWindow::refreshSystemMediaIntegration()
{
    if (!m_systemMediaController || !m_engine)
        return;
    if (m_roomFollower && m_roomFollower->roomActive()) {
        const MusicInfo track = RoomFollower::togetherEntryToMusicInfo(RoomFollower::currentEntry(m_togetherClient));
        const bool hasItems = !m_togetherClient->playlist().value(QStringLiteral("items")).toList().isEmpty();
        m_systemMediaController->updateCapabilities(hasItems, hasItems, track.id > 0);
        m_systemMediaController->updateLoopShuffle(RoomFollower::playModeForRepeatMode(
            m_togetherClient->playlist().value(QStringLiteral("repeatMode")).toString()));
        m_systemMediaController->syncVolumeFromEngine(m_engine->volume());
        m_systemMediaController->updateFromEngineState(
            m_togetherClient->playback().value(QStringLiteral("playing")).toBool() ? PlayerEngine::Playing
                                                                                   : PlayerEngine::Paused);
        m_systemMediaController->updateMetadata(track, m_engine->duration());
        return;
    }
    auto* queue = PlaylistManager::instance();
    const bool hasQueue = queue->count() > 0;
    m_systemMediaController->updateCapabilities(hasQueue, hasQueue, m_engine->duration() > 0);
    m_systemMediaController->updateLoopShuffle(queue->playMode());
    m_systemMediaController->syncVolumeFromEngine(m_engine->volume());
    m_systemMediaController->updateFromEngineState(PlayerEngine::PlaybackState(m_engine->transportStateForOs()));
    const int index = queue->currentIndex();
    if (index >= 0 && index < queue->count())
        m_systemMediaController->updateMetadata(queue->playlist().at(index), m_engine->duration());
    else
        m_systemMediaController->updateMetadata(MusicInfo(), 0);
}

// ---- requests from outside ------------------------------------------------

void MainWindow::openAudioFileFromPath(const QString& path)
{
    m_playback->openAudioFileFromPath(path);
}

void MainWindow::handleSsoCallback(const QUrl& url)
{
    m_deepLinks->handleSsoCallback(url);
}

QString MainWindow::togetherRoomCode(const QUrl& url)
{
    return DeepLinkHandler::togetherRoomCode(url, QUrl(Theme::apiBase()).host(QUrl::FullyDecoded));
}

void MainWindow::handleTogetherLink(const QUrl& url)
{
    m_deepLinks->handleTogetherLink(url);
}

// ---- the session ----------------------------------------------------------

void MainWindow::toast(const QString& text, int type, int durationMs)
{
    Toast::show(this, text, Toast::Type(qBound(0, type, 2)), durationMs);
}

void MainWindow::openSignInDialog()
{
    LoginDialog dialog(this);
    dialog.exec();
}

void MainWindow::connectSession()
{
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, [this] {
        if (!signedIn()) {
            LanDeviceManager::instance()->stop();
        } else {
            LanDeviceManager::instance()->start();
            m_deepLinks->onSignedIn();
        }
        // The favourites page, once built, reloads itself on this signal.
        loadFavoritesCache();
        m_sidebar->loadPlaylists();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && signedIn())
            m_apiClient->fetchUserInfo([](bool, const QString&, const QVariantMap&) {});
    });
    // Once the event loop runs: the stored session's favourites, playlists and user.
    QTimer::singleShot(0, this, [this] {
        if (!signedIn())
            return;
        loadFavoritesCache();
        m_sidebar->loadPlaylists();
        // The user map belongs to the session it was asked for: after a
        // sign-out or another sign-in meanwhile it is dropped.
        const QString token = UserManager::instance()->token();
        m_apiClient->fetchUserInfo([token](bool ok, const QString&, const QVariantMap& user) {
            if (UserManager::instance()->token() != token) {
                qInfo("[MainWindow] 会话已更换，过期的用户信息已忽略");
                return;
            }
            if (!ok || user.isEmpty())
                return;
            UserManager::instance()->applyUserInfo(user);
            LanDeviceManager::instance()->start();
        });
    });

    DeepLinkHandler::Hooks hooks;
    hooks.raiseWindow = [this] { bringToFront(); };
    hooks.openSignIn = [this] { openSignInDialog(); };
    hooks.acceptSignInDialogs = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<LoginDialog*>(widget))
                dialog->accept();
        }
    };
    hooks.confirm = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("VezoRivev"), question) == QMessageBox::Yes;
    };
    m_deepLinks->setHooks(hooks);
    connect(m_deepLinks, &DeepLinkHandler::toastRequested, this,
            [this](const QString& text, int type) { toast(text, type); });
    connect(m_updateFlow, &UpdateCheckFlow::toastRequested, this,
            [this](const QString& text, int type) { toast(text, type); });
}

// ---- favourites -------------------------------------------------------------

void MainWindow::connectFavorites()
{
    FavoritesCache* cache = m_favorites;
    connect(cache, &FavoritesCache::toastRequested, this, [this](const QString& text, int type) { toast(text, type); });
    connect(cache, &FavoritesCache::favoriteToggled, this, [this](int musicId, bool favorite) {
        showFavoriteHearts();
        refreshFavoriteCount(musicId);
        if (!favorite && m_favoritesPage)
            m_favoritesPage->refresh();
        syncListPageFavoriteIds();
    });
    connect(cache, &FavoritesCache::reloaded, this, [this] {
        if (m_playerBar->currentMusicId() > 0)
            showFavoriteHearts();
        syncListPageFavoriteIds();
    });
    connect(cache, &FavoritesCache::batchFinished, this, [this] {
        if (m_favoritesPage)
            m_favoritesPage->refresh();
    });
    connect(cache, &FavoritesCache::favoriteCountFetched, this, [this](int musicId, int count) {
        if (m_playerBar->currentMusicId() != musicId)
            return;
        m_playerBar->setFavoriteCount(count);
        m_playerPage->setFavoriteCount(count);
    });

    connect(m_playerBar, &PlayerBar::favoriteClicked, this, &MainWindow::toggleFavorite);
    connect(m_playerPage, &PlayerPage::favoriteClicked, this, &MainWindow::toggleFavorite);

    connect(m_playlistPanel, &PlaylistPanel::batchUnfavoriteRequested, this, &MainWindow::unfavoriteMusicBatch);

    m_playlistPanel->isFavoriteHook = [this](int musicId) { return checkIsFavorited(musicId); };
    m_playlistPanel->favoriteToggleHook = [this](const MusicInfo& track) { toggleFavorite(track.id); };
    m_playlistPanel->downloadHook = [this](const MusicInfo& track) { downloadMusic(track); };
}

void MainWindow::showFavoriteHearts()
{
    const bool favorite = m_favorites->contains(m_playerBar->currentMusicId());
    m_playerBar->setFavoriteStatus(favorite);
    m_playerPage->setFavoriteStatus(favorite);
}

bool MainWindow::checkIsFavorited(int musicId) const
{
    return m_favorites->contains(musicId);
}

void MainWindow::toggleFavorite(int musicId)
{
    m_favorites->toggle(musicId);
}

void MainWindow::unfavoriteMusicBatch(const QList<int>& musicIds)
{
    m_favorites->unfavoriteBatch(musicIds);
}

void MainWindow::loadFavoritesCache()
{
    m_favorites->reload();
}

void MainWindow::refreshFavoriteCount(int musicId)
{
    m_favorites->fetchFavoriteCount(musicId);
}

// ---- downloads, playlist dialogs, sharing, the stem mixer -------------------

void MainWindow::connectLibraryRequests()
{
    connect(m_downloads, &DownloadRequests::toastRequested, this, [this](const QString& text, int type) { toast(text, type); });
    connect(m_downloads, &DownloadRequests::downloadStateChanged, this, &MainWindow::syncListPageDownloadState);
    connect(m_playlistRequests, &PlaylistRequests::toastRequested, this,
            [this](const QString& text, int type) { toast(text, type); });
    connect(m_playlistRequests, &PlaylistRequests::playlistsChanged, m_sidebar, &Sidebar::refreshPlaylists);
    connect(m_playlistRequests, &PlaylistRequests::favoritesChanged, this, [this] {
        if (m_favoritesPage)
            m_favoritesPage->refresh();
    });

    const auto batchDownload = [this](const QList<MusicInfo>& songs) { downloadMusicBatch(songs); };
    const auto addSongs = [this](const QList<MusicInfo>& songs) { showAddToPlaylistDialogForSongs(songs); };
    connect(m_playlistPanel, &PlaylistPanel::batchDownloadRequested, this, batchDownload);
    connect(m_playlistPanel, &PlaylistPanel::batchAddToPlaylistRequested, this, addSongs);

    const auto downloadFromPlayer = [this](int musicId) {
        downloadMusic(m_playback->musicInfoForPlayerAction(musicId));
    };
    connect(m_playerBar, &PlayerBar::downloadClicked, this, downloadFromPlayer);
    connect(m_playerPage, &PlayerPage::downloadClicked, this, downloadFromPlayer);
    connect(m_playerBar, &PlayerBar::addToPlaylistClicked, this, &MainWindow::addToPlaylistFromPlayer);
    connect(m_playerPage, &PlayerPage::addToPlaylistClicked, this, &MainWindow::addToPlaylistFromPlayer);
    connect(m_playerBar, &PlayerBar::shareClicked, this, &MainWindow::copyCurrentTrackShare);
    connect(m_playerBar, &PlayerBar::volumeSettingsClicked, this, &MainWindow::openStemMixer);
    connect(m_playerPage, &PlayerPage::volumeSettingsClicked, this, &MainWindow::openStemMixer);

    connect(m_sidebar, &Sidebar::playlistCreateRequested, this, &MainWindow::createPlaylist);
    using Source = PlaylistRequests::ImportSource;
    connect(m_sidebar, &Sidebar::neteaseImportRequested, this, [this] { m_playlistRequests->requestImport(Source::Netease); });
    connect(m_sidebar, &Sidebar::qqImportRequested, this, [this] { m_playlistRequests->requestImport(Source::Qq); });
    connect(m_sidebar, &Sidebar::kugouImportRequested, this, [this] { m_playlistRequests->requestImport(Source::Kugou); });
    connect(m_sidebar, &Sidebar::qishuiImportRequested, this, [this] { m_playlistRequests->requestImport(Source::Qishui); });
}

void MainWindow::downloadMusic(const MusicInfo& track)
{
    m_downloads->downloadMusic(track);
}

void MainWindow::downloadAllMusic(const QList<MusicInfo>& tracks)
{
    m_downloads->downloadAllMusic(tracks);
}

void MainWindow::downloadMusicBatch(const QList<MusicInfo>& tracks)
{
    m_downloads->downloadMusicBatch(tracks);
}

void MainWindow::syncListPageDownloadState()
{
    if (m_favoritesPage)
        m_favoritesPage->refreshDownloadDisplay();
    if (m_recentPage)
        m_recentPage->refreshDownloadDisplay();
    if (m_playlistDetailPage)
        m_playlistDetailPage->refreshDownloadDisplay();
    if (m_searchPage)
        m_searchPage->refreshDownloadDisplay();
    if (m_artistDetailPage)
        m_artistDetailPage->refreshDownloadDisplay();
    for (MusicListPage* list : builtMusicLists())
        list->refreshDownloadDisplay();
}

void MainWindow::createPlaylist()
{
    m_playlistRequests->createPlaylist();
}

void MainWindow::showAddToPlaylistDialog(const MusicInfo& track)
{
    m_playlistRequests->showAddToPlaylistDialog(track);
}

void MainWindow::showAddToPlaylistDialogForSongs(const QList<MusicInfo>& tracks)
{
    m_playlistRequests->showAddToPlaylistDialogForSongs(tracks);
}

void MainWindow::addToPlaylistFromPlayer(int musicId)
{
    if (musicId < 1)
        return;
    showAddToPlaylistDialog(m_playback->musicInfoForPlayerAction(musicId));
}

void MainWindow::copyCurrentTrackShare()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_engine || !clipboard)
        return;
    const MusicInfo track = m_engine->currentMusic();
    if (!track.localPath.isEmpty()) {
        clipboard->setText(TrackShare::text(track));
        toast(I18n::instance()->tr(QStringLiteral("shareLocalCopied")), Toast::Success);
    } else if (track.id < 1) {
        toast(I18n::instance()->tr(QStringLiteral("shareNothingPlaying")), Toast::Error);
    } else {
        clipboard->setText(TrackShare::text(track));
        toast(I18n::instance()->tr(QStringLiteral("shareOnlineCopied")), Toast::Success);
    }
}

void MainWindow::ensureStemMixer()
{
    if (!m_stemMixerDialog)
        m_stemMixerDialog = new StemMixerDialog(m_apiClient, m_engine, this);
}

void MainWindow::openStemMixer(int musicId)
{
    if (musicId < 1 || !m_engine || !m_apiClient || m_engine->currentMusic().id != musicId)
        return;
    if (!m_engine->currentMusic().localPath.isEmpty()) {
        toast(I18n::instance()->tr(QStringLiteral("musicNotPlayable")), Toast::Info);
        return;
    }
    ensureStemMixer();
    m_stemMixerDialog->show();
    m_stemMixerDialog->raise();
    m_stemMixerDialog->activateWindow();
}

// ---- listen-together --------------------------------------------------------

void MainWindow::connectTogether()
{
    RoomFollower* room = m_roomFollower;
    connect(room, &RoomFollower::uiSyncRequested, this, &MainWindow::syncTogetherUi);
    connect(room, &RoomFollower::loadingOffRequested, this, [this] { m_playerBar->setLoading(false); });
    connect(room, &RoomFollower::systemMediaRefreshRequested, this, &MainWindow::refreshSystemMediaIntegration);
    connect(room, &RoomFollower::toastRequested, this,
            [this](const QString& text, int type, int durationMs) { toast(text, type, durationMs); });
    connect(room, &RoomFollower::signInRequested, this, [this] {
        toast(I18n::instance()->tr(QStringLiteral("loginRequired")), Toast::Info);
        openSignInDialog();
    });
    connect(m_playerBar, &PlayerBar::togetherClicked, this, &MainWindow::toggleTogetherRoom);
    connect(m_playerPage, &PlayerPage::leaveTogetherRequested, room, &RoomFollower::leaveRoom);
    syncTogetherUi();
}

void MainWindow::applyTogetherPlayback()
{
    m_roomFollower->applyTogetherPlayback();
}

void MainWindow::startTogetherTrack(const QVariantMap& entry, bool startPaused)
{
    m_roomFollower->startTogetherTrack(entry, startPaused);
}

void MainWindow::syncTogetherUi()
{
    const bool active = m_roomFollower->roomActive();
    const bool connected = m_togetherClient && m_togetherClient->isConnected();
    m_playerBar->setTogetherActive(active);
    m_playerPage->setTogetherState(active, m_togetherClient ? m_togetherClient->members() : QVariantList(),
                                   connected);
    // A closed queue drawer outside a room, told again that there is no room,
    // would only rebuild rows nobody sees: it fills them when it opens.
    if (active || m_playlistPanel->isInRoom() || m_playlistPanel->isOpen())
        m_playlistPanel->setTogetherState(active, m_togetherClient ? m_togetherClient->playlist() : QVariantMap(),
                                          connected);
    syncPlayModeUi();
    refreshSystemMediaIntegration();
}

void MainWindow::toggleTogetherRoom()
{
    m_roomFollower->toggleTogetherRoom(signedIn());
}

// ---- system notifications ---------------------------------------------------

void MainWindow::popSystemNotification(const QString& title, const QString& body)
{
    if (!QSettings().value(QStringLiteral("notifications/system"), true).toBool())
        return;
    SystemNotifier* notifier = SystemNotifier::instance();
    if (notifier && notifier->isSupported()) {
        notifier->notify(title, body);
        return;
    }
    QSystemTrayIcon* icon = m_tray ? m_tray->icon() : nullptr;
    if (icon && icon->isVisible() && QSystemTrayIcon::supportsMessages())
        icon->showMessage(title, body, QSystemTrayIcon::Information, 6000);
}

void MainWindow::showSystemNotification(const QVariantMap& message)
{
    QString title = message.value(QStringLiteral("title")).toString().trimmed();
    const QString body = message.value(QStringLiteral("body")).toString().trimmed();
    if (title.isEmpty() && body.isEmpty())
        return;
    if (title.isEmpty())
        title = I18n::instance()->tr(QStringLiteral("notificationsTitle"));
    popSystemNotification(title, body);
}

void MainWindow::showMissedNotifications(const QVariantList& messages)
{
    if (messages.isEmpty())
        return;
    if (messages.size() == 1) {
        showSystemNotification(messages.first().toMap());
        return;
    }
    popSystemNotification(I18n::instance()->tr(QStringLiteral("notificationsTitle")),
                          I18n::instance()->tr(QStringLiteral("systemNotifyMissedFmt")).arg(messages.size()));
}

void MainWindow::onSystemNotificationClicked()
{
    bringToFront();
    if (!m_notificationPanel->isOpen())
        toggleNotificationDrawer();
    else
        syncNotificationDrawerGeometry();
}

void MainWindow::openNotificationTarget(const QVariantMap& message)
{
    const QString link = message.value(QStringLiteral("link")).toString().trimmed();
    static const QString prefix = QStringLiteral("/detail/");
    if (!link.startsWith(prefix))
        return;
    bool ok = false;
    const int musicId = link.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt(&ok, 10);
    if (ok && musicId > 0)
        showCommentDrawerFor(musicId);
}
