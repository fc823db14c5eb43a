#include "shell/MainWindow.h"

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
#include "app/ThemeManager.h"
#include "app/UserManager.h"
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
#include "shell/DesktopLyricsSwitch.h"
#include "shell/DrawerHost.h"
#include "shell/KeyboardShortcutBinder.h"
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
    m_musicDownloader = MusicDownloader::instance();
    m_togetherClient = TogetherRoomClient::instance();

    m_closePolicy.trayReachable = [this] { return m_tray && m_tray->isReachable(); };
    m_closePolicy.quitApplication = [] { QCoreApplication::quit(); };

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
    QTimer::singleShot(1800, this, [this] { checkForUpdates(false); });
    QTimer::singleShot(6000, this, [this] { maybePromptDefaultMusicPlayer(); });
}

MainWindow::~MainWindow()
{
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
    connect(m_overlay, &PlayerPageOverlay::aboutToOpen, this, [this] {
        hidePlaylistDrawer();
        hideCommentDrawer();
    });
    connect(m_overlay, &PlayerPageOverlay::aboutToClose, this, [this] {
        hideCommentDrawer();
        hidePlaylistDrawer();
    });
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

    connect(UserManager::instance(), &UserManager::loginStateChanged, this, [] {
        if (UserManager::instance()->token().isEmpty())
            LanDeviceManager::instance()->stop();
        else
            LanDeviceManager::instance()->start();
    });
    connectNavigation();
    connectPlayerViews();
    connectPageRouting();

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
    const auto logged = [&pageClock](auto* page, const char* name) {
        StartupStepLog::pageBuildStep(pageClock, QString::fromLatin1(name));
        return page;
    };
    m_homePage = logged(new HomePage(m_apiClient, this), "HomePage");
    m_settingsPage = logged(new SettingsPage(m_apiClient, this), "SettingsPage");
    m_favoritesPage = logged(new FavoritesPage(m_apiClient, this), "FavoritesPage");
    m_recentPage = logged(new RecentPage(this), "RecentPage");
    m_downloadPage = logged(new DownloadPage(this), "DownloadPage");
    MusicDownloadManager::instance()->setApiClient(m_apiClient);
    m_hotMusicPage = logged(new MusicListPage(MusicListPage::Hot, this), "HotMusicPage");
    m_latestMusicPage = logged(new MusicListPage(MusicListPage::Latest, this), "LatestMusicPage");
    m_dailyMusicPage = logged(new MusicListPage(MusicListPage::Daily, this), "DailyMusicPage");
    m_playlistDetailPage = logged(new PlaylistDetailPage(m_apiClient, this), "PlaylistDetailPage");
    m_searchPage = logged(new SearchPage(m_apiClient, this), "SearchPage");
    m_artistDetailPage = logged(new ArtistDetailPage(this), "ArtistDetailPage");
    m_vipPage = logged(new VipPage(m_apiClient, this), "VipPage");

    for (QWidget* page : {static_cast<QWidget*>(m_homePage), static_cast<QWidget*>(m_settingsPage),
                          static_cast<QWidget*>(m_favoritesPage), static_cast<QWidget*>(m_recentPage),
                          static_cast<QWidget*>(m_downloadPage), static_cast<QWidget*>(m_hotMusicPage),
                          static_cast<QWidget*>(m_latestMusicPage), static_cast<QWidget*>(m_dailyMusicPage),
                          static_cast<QWidget*>(m_playlistDetailPage), static_cast<QWidget*>(m_searchPage),
                          static_cast<QWidget*>(m_artistDetailPage), static_cast<QWidget*>(m_vipPage)})
        m_pageStack->addWidget(page);
    m_pageStack->setCurrentWidget(m_homePage);
}

void MainWindow::connectNavigation()
{
    connect(m_navigator, &PageNavigator::backEnabledChanged, m_titleBar, &TitleBar::setBackEnabled);
    connect(m_navigator, &PageNavigator::leavingPage, this, [this](QWidget* page) {
        // The daily list keeps its rows; the other two lists refetch when shown.
        if (page == m_hotMusicPage || page == m_latestMusicPage)
            static_cast<MusicListPage*>(page)->releaseCachedData();
    });
    connect(m_navigator, &PageNavigator::transitionFinished, m_playerBar, &PlayerBar::refreshGlassBackdrop);
    m_titleBar->setBackEnabled(false);

    connect(m_sidebar, &Sidebar::navigationRequested, this, [this](const QString& key) {
        if (key == QLatin1String("home")) {
            switchPage(m_homePage);
        } else if (key == QLatin1String("favorites")) {
            m_favoritesPage->refresh();
            switchPage(m_favoritesPage);
        } else if (key == QLatin1String("recent")) {
            syncListPageFavoriteIds();
            m_recentPage->refresh();
            switchPage(m_recentPage);
        } else if (key == QLatin1String("downloads")) {
            syncListPageFavoriteIds();
            m_downloadPage->refresh();
            switchPage(m_downloadPage);
        } else if (key == QLatin1String("search")) {
            switchPage(m_searchPage);
        } else if (key == QLatin1String("settings")) {
            switchPage(m_settingsPage);
        }
    });
    connect(m_sidebar, &Sidebar::playlistClicked, this, &MainWindow::showPlaylistDetailPage);

    connect(m_titleBar, &TitleBar::backRequested, this, &MainWindow::navigateBack);
    connect(m_titleBar, &TitleBar::searchRequested, this, [this](const QString& query) {
        syncListPageFavoriteIds();
        m_searchPage->search(query);
        switchPage(m_searchPage);
    });
    connect(m_titleBar, &TitleBar::settingsClicked, this, [this] { switchPage(m_settingsPage); });
    connect(m_titleBar, &TitleBar::vipClicked, this, [this] {
        if (!signedIn())
            return;
        m_vipPage->refresh();
        switchPage(m_vipPage);
    });
    connect(m_titleBar, &TitleBar::avatarClicked, this, [this] { AccountMenu::open(this, m_titleBar, m_apiClient); });
    connect(m_titleBar, &TitleBar::notificationsClicked, this, &MainWindow::toggleNotificationDrawer);

    connect(m_homePage, &HomePage::navigateToMusicList, this, &MainWindow::showMusicListPage);
    connect(m_homePage, &HomePage::navigateToDailyRecommendations, this, &MainWindow::showDailyRecommendationsPage);
    connect(m_homePage, &HomePage::navigateToPlaylist, this, &MainWindow::showPlaylistDetailPage);
    connect(m_homePage, &HomePage::playPlaylist, this, [this](int playlistId) {
        syncListPageFavoriteIds();
        m_playlistDetailPage->loadPlaylist(playlistId, true);
        switchPage(m_playlistDetailPage);
    });
    connect(m_searchPage, &SearchPage::openPlaylist, this, [this](int playlistId) {
        m_playlistDetailPage->loadPlaylist(playlistId, false);
        switchPage(m_playlistDetailPage);
    });
    connect(m_searchPage, &SearchPage::openArtist, this, [this](const QVariantMap& artist) {
        syncListPageFavoriteIds();
        m_artistDetailPage->loadArtist(artist);
        switchPage(m_artistDetailPage);
    });
    for (MusicListPage* list : {m_hotMusicPage, m_latestMusicPage, m_dailyMusicPage})
        connect(list, &MusicListPage::backRequested, this, [this] { switchPage(m_homePage); });
    connect(m_playlistDetailPage, &PlaylistDetailPage::backRequested, this, [this] { switchPage(m_homePage); });
    connect(m_artistDetailPage, &ArtistDetailPage::backRequested, this, [this] { switchPage(m_searchPage); });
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
    // Song requests of the pages go to the play road.
    for (MusicListPage* list : {m_hotMusicPage, m_latestMusicPage, m_dailyMusicPage}) {
        connect(list, &MusicListPage::playMusic, this, &MainWindow::playMusicFromInfo);
        connect(list, &MusicListPage::playAllRequested, this, [this](const QList<MusicInfo>& l) { playAllMusic(l, 0); });
        connect(list, &MusicListPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
        connect(list, &MusicListPage::addToQueue, this, [this](const MusicInfo& track) {
            auto* room = TogetherRoomClient::instance();
            if (!room->roomId().isEmpty())
                room->addTrack(track.id);
            else
                PlaylistManager::instance()->addToPlaylist(track);
        });
    }
    connect(m_searchPage, &SearchPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(m_artistDetailPage, &ArtistDetailPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(m_playlistDetailPage, &PlaylistDetailPage::playMusic, this, &MainWindow::playMusicFromInfo);
    connect(m_recentPage, &RecentPage::playRequested, this, &MainWindow::playMusicFromInfo);
    connect(m_downloadPage, &DownloadPage::playRequested, this, &MainWindow::playMusicFromInfo);
    connect(m_favoritesPage, &FavoritesPage::playRequested, this, &MainWindow::playMusicById);
    const auto playAll = [this](const QList<MusicInfo>& list) { playAllMusic(list, 0); };
    connect(m_searchPage, &SearchPage::playAllRequested, this, playAll);
    connect(m_artistDetailPage, &ArtistDetailPage::playAllRequested, this, playAll);
    connect(m_playlistDetailPage, &PlaylistDetailPage::playAllRequested, this, playAll);
    connect(m_recentPage, &RecentPage::playAllRequested, this, playAll);
    connect(m_downloadPage, &DownloadPage::playAllRequested, this, playAll);
    connect(m_favoritesPage, &FavoritesPage::playAllRequested, this, playAll);
    connect(m_searchPage, &SearchPage::playNextRequested, this, &MainWindow::queueAsNextTrack);
    connect(m_playlistDetailPage, &PlaylistDetailPage::playNextRequested, this, &MainWindow::queueAsNextTrack);
    connect(m_searchPage, &SearchPage::addAllToQueueRequested, this, &MainWindow::addSearchResultsToQueue);
    connect(m_searchPage, &SearchPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_artistDetailPage, &ArtistDetailPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_playlistDetailPage, &PlaylistDetailPage::playPauseRequested, this,
            &MainWindow::togglePlaybackForSystemUi);
    connect(m_recentPage, &RecentPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_downloadPage, &DownloadPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_favoritesPage, &FavoritesPage::playPauseRequested, this, &MainWindow::togglePlaybackForSystemUi);
    connect(m_playlistDetailPage, &PlaylistDetailPage::refreshSidebarPlaylists, m_sidebar, &Sidebar::refreshPlaylists);

    // The play-queue drawer.
    connect(m_playlistPanel, &PlaylistPanel::playRequested, this, &MainWindow::playFromQueueDrawer);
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

    // The language.
    connect(m_settingsPage, &SettingsPage::languageChanged, this, [this] {
        m_homePage->retranslate();
        m_sidebar->retranslate();
        m_titleBar->retranslate();
        m_playerBar->retranslate();
        m_playerPage->retranslate();
        m_favoritesPage->retranslate();
        m_recentPage->retranslate();
        m_downloadPage->retranslate();
        m_notificationPanel->retranslate();
        m_hotMusicPage->retranslate();
        m_latestMusicPage->retranslate();
        m_dailyMusicPage->retranslate();
        m_playlistDetailPage->retranslate();
        m_searchPage->retranslate();
        m_artistDetailPage->retranslate();
        m_vipPage->retranslate();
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

void MainWindow::connectShellBackdrop()
{
    connect(m_backdrop, &ShellBackdropBuilder::rebuilt, this, [this] {
        updateChromeForShellBackdrop();
        m_central->update();
        for (GlassWidget* glass : m_settingsPage->findChildren<GlassWidget*>())
            glass->refreshBackdrop();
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
    m_mcpServer = new McpServer(this);
    applyMcpSettings();
}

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
    connect(m_tray, &ShellTray::messageClicked, this, &MainWindow::onTrayShow);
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
    const QString sheet = Theme::ThemeManager::instance()->currentStyleSheet();
    setStyleSheet(QString());
    qApp->setStyleSheet(sheet);
    m_backdropWidget->update();
    m_backdrop->drop();
    m_backdrop->schedule(0);
    updateChromeForShellBackdrop();
}

void MainWindow::applyDesktopLyricsEnabled(bool enabled, bool showToast)
{
    m_desktopLyricsSwitch->apply(enabled, showToast);
}

void MainWindow::checkForUpdates(bool) {}

void MainWindow::maybePromptDefaultMusicPlayer() {}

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
    MusicListPage* page = isHot ? m_hotMusicPage : m_latestMusicPage;
    switchPage(page);
    QTimer::singleShot(0, page, [page] { page->refresh(); });
}

void MainWindow::showDailyRecommendationsPage()
{
    syncListPageFavoriteIds();
    switchPage(m_dailyMusicPage);
    QTimer::singleShot(0, m_dailyMusicPage, [page = m_dailyMusicPage] { page->refreshKeepingContent(); });
}

void MainWindow::showPlaylistDetailPage(int playlistId)
{
    syncListPageFavoriteIds();
    m_playlistDetailPage->loadPlaylist(playlistId, false);
    switchPage(m_playlistDetailPage);
}

void MainWindow::syncListPageFavoriteIds()
{
    for (MusicListPage* list : {m_hotMusicPage, m_latestMusicPage, m_dailyMusicPage})
        list->setFavoritedMusicIds(m_favoriteMusicIds);
    m_searchPage->setFavoritedMusicIds(m_favoriteMusicIds);
    m_artistDetailPage->setFavoritedMusicIds(m_favoriteMusicIds);
    m_recentPage->setFavoritedMusicIds(m_favoriteMusicIds);
    m_downloadPage->setFavoritedMusicIds(m_favoriteMusicIds);
    m_playlistDetailPage->setFavoritedMusicIds(m_favoriteMusicIds);
    m_playlistPanel->refreshFavoriteDisplay();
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
    if (event->type() == QEvent::FileOpen) {
        WindowEventFilter::routeFileOpen(*static_cast<QFileOpenEvent*>(event), *this);
        return true;
    }
    return QMainWindow::event(event);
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
    return m_favoriteMusicIds.contains(musicId);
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
        m_desktopLrc->setCurrentSong(track.title, track.artist);
        m_desktopLrc->setDuration(m_engine->duration());
        m_desktopLrc->setPlaybackAvailable(true);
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
    m_favoritesPage->setPlaybackPaused(paused);
    m_playlistDetailPage->setPlaybackPaused(paused);
    m_recentPage->setPlaybackPaused(paused);
    m_downloadPage->setPlaybackPaused(paused);
    m_searchPage->setPlaybackPaused(paused);
    m_artistDetailPage->setPlaybackPaused(paused);
    for (MusicListPage* list : {m_hotMusicPage, m_latestMusicPage, m_dailyMusicPage})
        list->setPlaybackPaused(paused);
}

void MainWindow::updatePagesPlayingHighlight()
{
    m_favoritesPage->updatePlayingHighlight();
    m_playlistDetailPage->updatePlayingHighlight();
    m_recentPage->updatePlayingHighlight();
    m_downloadPage->updatePlayingHighlight();
    m_searchPage->updatePlayingHighlight();
    m_artistDetailPage->updatePlayingHighlight();
    for (MusicListPage* list : {m_hotMusicPage, m_latestMusicPage, m_dailyMusicPage})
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

void MainWindow::togglePlaybackForSystemUi()
{
    if (m_engine->isActuallyPlaying())
        m_engine->fadeOut();
    else
        m_engine->fadeIn();
}

void MainWindow::resumePlaybackForSystemUi()
{
    if (!m_engine->isActuallyPlaying())
        m_engine->fadeIn();
}

void MainWindow::pausePlaybackForSystemUi()
{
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
    if (!m_systemMediaController)
        return;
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
    if (!DeepLink::isSsoLink(url, true))
        return;
    const QString handoff = QUrlQuery(url).queryItemValue(QStringLiteral("handoff"), QUrl::FullyDecoded);
    if (handoff.isEmpty()) {
        qWarning("[MainWindow] 登录交接参数缺失，请重新登录");
        return;
    }
    // Only a sign-on that this client started in the browser may come back.
    if (!PendingSsoSignOn::take()) {
        qWarning("[MainWindow] 未发起的登录交接，已忽略");
        return;
    }
    // The claim of the hand-over joins the window with the deep-link routing.
    qWarning("[MainWindow] 登录服务暂时不可用");
}

QString MainWindow::togetherRoomCode(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return QString();
    if (url.scheme().compare(QLatin1String(DeepLink::kScheme), Qt::CaseInsensitive) == 0) {
        if (url.host(QUrl::FullyDecoded).compare(QLatin1String("together"), Qt::CaseInsensitive) != 0)
            return QString();
        return segments.first().trimmed();
    }
    if (DeepLink::isTogetherLink(url, true))
        return segments.last().trimmed();
    return QString();
}

void MainWindow::handleTogetherLink(const QUrl& url)
{
    const QString code = togetherRoomCode(url);
    if (code.isEmpty()) {
        qWarning("[MainWindow] 一起听房间地址无效");
        return;
    }
    bringToFront();
    qInfo("[MainWindow] 一起听链接: 房间 %s", qUtf8Printable(code));
}
