/*
 * Builds the main window and joins the engine, the pages, the drawers, the now-playing overlay,
 * the tray and the session to one another. The constructor makes the parts in order of need, the
 * connect methods wire their signals, and after that many methods just hand a request to the part
 * that owns the work. Playback commands from the system go to the listen-together room while one
 * is active, otherwise to the playback controller. Start-up work that can wait runs from timers,
 * and the media backend is held until the first paint. The destructor removes some parts by hand
 * before Qt deletes the remaining children.
 */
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
#include "app/LookRestyler.h"
#include "app/ShellBackdropSettings.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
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
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageControlBar.h"
#include "player/StemMixerDialog.h"
#include "service/ApiClient.h"
#include "service/NotificationCenter.h"
#include "sharing/LanDeviceManager.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/AppShellBackdrop.h"
#include "shell/DeepLinkHandler.h"
#include "shell/LibraryStoreNotice.h"
#include "shell/DefaultPlayerPrompt.h"
#include "shell/DownloadRequests.h"
#include "shell/FavoritesCache.h"
#include "shell/PlaylistRequests.h"
#include "shell/QuestionBox.h"
#include "shell/RoomFollower.h"
#include "shell/TrackShare.h"
#include "shell/UpdateCheckFlow.h"
#include "shell/DesktopLyricsSwitch.h"
#include "shell/DrawerHost.h"
#include "shell/KeyboardShortcutBinder.h"
#include "shell/LanNotices.h"
#include "shell/KeyboardFocus.h"
#include "shell/McpWindowHooks.h"
#include "shell/PageNavigator.h"
#include "shell/PageRegistry.h"
#include "shell/PageWiring.h"
#include "shell/PlaybackController.h"
#include "shell/PlaybackWiring.h"
#include "shell/PlayerPageOverlay.h"
#include "shell/PlaylistDrawerScrim.h"
#include "shell/ReadingTabOrder.h"
#include "shell/ShellBackdropBuilder.h"
#include "shell/ShellTray.h"
#include "shell/SettingsSaveNotice.h"
#include "shell/Sidebar.h"
#include "shell/SystemMediaWiring.h"
#include "shell/StartupStepLog.h"
#include "shell/TitleBar.h"
#include "shell/Toast.h"
#include "shell/WindowEventFilter.h"
#include "shell/glass/GlassWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileOpenEvent>
#include <QHBoxLayout>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

// The order of the steps counts. The engine exists before setupUi hands it to the widgets, setupUi
// makes the API client and the page registry that the mixer and the assistant server use, and the
// room follower is there before the system media wiring takes it. The timers started here fire
// only once the event loop runs, so their callbacks find the window complete.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // Without a frame the system draws no title bar; the TitleBar built in setupUi stands in the
    // content column instead.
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

    // This is asked when the policy needs it, not now: the tray is created further down and may
    // stay null, in which case it counts as not reachable.
    m_closePolicy.trayReachable = [this] { return m_tray && m_tray->isReachable(); };
    m_closePolicy.quitApplication = [] { QCoreApplication::quit(); };

    // The window's style sheet (both looks, chosen by the window's look
    // property) goes on before the widgets exist: each is then polished once,
    // by its first show, instead of being built with the plain style and
    // repolished. A switch of the look later changes only the property.
    LookRestyler::adopt(this);
    // Tab reaches every control, shows where it is, and Enter presses it.
    KeyboardFocus::install();

    setupUi();
    // The mixer is built at start only when its preference is on; otherwise ensureStemMixer builds
    // it at its first opening. It takes the API client, so this cannot move above setupUi.
    if (StemMixerDialog::enabledPreference() && !m_stemMixerDialog)
        m_stemMixerDialog = new StemMixerDialog(m_apiClient, m_engine, this);
    StartupStepLog::windowStep(clock, QStringLiteral("setupUi"));

    setupMcpServer();
    StartupStepLog::windowStep(clock, QStringLiteral("setupMcpServer"));

    // The window is still hidden here, so applyTheme schedules the backdrop instead of building it
    // on the spot.
    applyTheme();
    StartupStepLog::windowStep(clock, QStringLiteral("loadStyleSheet"));

    AppShortcuts::instance()->load();
    GlobalShortcutController::instance()->installFallback(this);
    StartupStepLog::windowStep(clock, QStringLiteral("快捷键"));

    setupKeyboardShortcuts();
    createTrayIcon();
    StartupStepLog::windowStep(clock, QStringLiteral("托盘/键盘"));

    m_systemMedia = new SystemMediaWiring(this, m_roomFollower, this);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &MainWindow::applyTheme);
    connectShellBackdrop();

    setWindowTitle(QStringLiteral("VezoRivev"));
    resize(1200, 800);
    setMinimumSize(960, 640);

    m_backdrop->schedule(0);
    m_eventFilter = new WindowEventFilter(this, [this] { navigateBack(); }, this);
    // Installed on the application, the filter sees the events of its objects before they do, not
    // just those of this window. That is why the destructor has to take it off again.
    qApp->installEventFilter(m_eventFilter);

    m_playback->startPlayabilityPoll();
    // A window that is not shown when the event loop starts, or never paints,
    // does not keep the media backend waiting.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            onFirstPaint();
    });
    QTimer::singleShot(kFirstPaintWaitMs, this, &MainWindow::onFirstPaint);
    // The argument false marks this check as one the user did not ask for. The default-player
    // question follows about four seconds later, so the two do not come up together at start.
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
    // The filter's callback calls navigateBack on this window, so it comes off the application
    // before the parts that call needs are destroyed.
    qApp->removeEventFilter(m_eventFilter);
    // Qt keeps override cursors on a stack, and each restore takes off a single one. The loop
    // empties the stack, because a cursor left on it would stay in force for the whole
    // application.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    delete m_stemMixerDialog;
    m_stemMixerDialog = nullptr;
    // The lyrics window has no parent, so Qt's deletion of children does not reach it. The switch
    // gets a null view before the deletion, so it does not keep a pointer to a window that is
    // gone.
    if (m_desktopLrc) {
        m_desktopLrc->hide();
        m_desktopLyricsSwitch->setViews(m_playerBar, m_playerPage, nullptr);
        delete m_desktopLrc;
        m_desktopLrc = nullptr;
    }
    // There may be no tray at all, or a tray without an icon, and both are checked. Hiding comes
    // first, so the icon is out of the system's tray area before its object goes.
    if (m_tray && m_tray->icon()) {
        m_tray->icon()->setVisible(false);
        delete m_tray->icon();
    }
}

// ---- construction -------------------------------------------------------

void MainWindow::setupUi()
{
    // The parts are made in the order in which they take one another as arguments: the room
    // follower needs the playback controller, the overlay needs the player page and the bar, and
    // the drawer host needs the overlay. The connect methods are called only after the widgets
    // they name exist, because connecting a null pointer fails with no more than a warning at run
    // time.
    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralWidget"));
    m_central->setAutoFillBackground(false);
    setCentralWidget(m_central);
    m_backdropWidget = new AppShellBackdrop(m_central);
    // The backdrop is not in the layout. It lies beneath its laid-out siblings, and resizeEvent
    // gives it the full size of the central widget by hand.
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
    // The shown track is passed as a callback because the player bar it reads is built further
    // down. Until then shownMusicId answers 0.
    m_roomFollower = new RoomFollower(m_togetherClient, m_engine, m_playback, [this] { return shownMusicId(); }, this);
    m_deepLinks = new DeepLinkHandler(m_apiClient, m_togetherClient, this);
    m_updateFlow = new UpdateCheckFlow(QCoreApplication::applicationVersion(), this, this);
    m_defaultPlayerPrompt = new DefaultPlayerPrompt(this, this);
    new SettingsSaveNotice(this);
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

    // The home page is the one shown at start; every other page keeps its
    // index with a stand-in until its first use builds it.
    m_pages = new PageRegistry(m_pageStack, PageCount, [this] { return m_favorites->idSet(); }, this);
    // Registering goes before building: the registry has to know how a page is made before it can
    // be asked for the home page. The other registered pages cost no build time here.
    m_pageWiring = new PageWiring(this, m_pages, this);
    m_pageWiring->registerPages();
    m_pages->buildFirst(HomeIndex, pageClock);
    MusicDownloadManager::instance()->setApiClient(m_apiClient);
    contentLayout->addWidget(m_pageStack, 1);
    midLayout->addWidget(contentColumn, 1);
    centralLayout->addWidget(m_midWidget, 1);
    m_navigator = new PageNavigator(m_pageStack, this);

    m_playerBar = new PlayerBar(m_engine, this);
    centralLayout->addWidget(m_playerBar, 0);
    // The groups are listed as the window is read, from the sidebar to the player bar, which
    // differs from the order of creation that Qt would otherwise use for Tab. The bar comes with
    // its progress slider in the same group.
    new ReadingTabOrder(this, {{m_sidebar}, {m_titleBar}, {m_pageStack}, {m_playerBar, m_playerBar->progressSlider()}},
                        this);
    StartupStepLog::pageBuildStep(pageClock, QStringLiteral("PlayerBar"));

    // The page is a child of the middle area but is not added to its layout, so it takes no room
    // from the sidebar and the pages. It starts hidden, and opening and closing it go through the
    // overlay made below.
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
    // The overlay gets its background from the same builder as the window, so the two pictures
    // match. The size is passed along because the overlay asks for the area it needs.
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
    // The drawer host asks for the sign-in state through this hook when it needs it, so it sees
    // the session of that moment and not the one at start.
    m_drawers->signedIn = [this] { return signedIn(); };
    m_drawers->notifySignInNeeded = [this] {
        Toast::show(this, I18n::text("notificationsLoginHint"), Toast::Info, 3000);
    };
    // The drawers hear of the now-playing page twice in each direction, before it moves and after
    // it has arrived. A connection left out here would leave them with half of the change.
    connect(m_overlay, &PlayerPageOverlay::aboutToOpen, m_drawers, &DrawerHost::onPlayerPageOpening);
    connect(m_overlay, &PlayerPageOverlay::aboutToClose, m_drawers, &DrawerHost::onPlayerPageClosing);
    connect(m_overlay, &PlayerPageOverlay::shown, m_drawers, &DrawerHost::onPlayerPageShown);
    connect(m_overlay, &PlayerPageOverlay::closed, m_drawers, &DrawerHost::onPlayerPageClosed);
    // The now-playing page shows play mode and lyrics controls of its own, so both states are
    // pushed again each time it has opened. The false keeps this from raising a toast, since the
    // user changed nothing.
    connect(m_overlay, &PlayerPageOverlay::shown, this, [this] {
        syncPlayModeUi();
        applyDesktopLyricsEnabled(DesktopLyricsSwitch::storedEnabled(), false);
    });
    connect(m_playlistPanel, &PlaylistPanel::hideRequested, this, &MainWindow::hidePlaylistDrawer);
    connect(m_playlistPanel, &PlaylistPanel::drawerClosed, m_drawers, &DrawerHost::onPlaylistDrawerClosed);
    connect(m_commentPanel, &CommentPanel::hideRequested, this, &MainWindow::hideCommentDrawer);
    connect(m_notificationPanel, &NotificationPanel::hideRequested, this, &MainWindow::hideNotificationDrawer);

    // The stored queue is loaded and the play road is connected before the last track is restored,
    // so what the restore signals finds its receivers. Moving restoreLastTrack up would lose those
    // first signals for the views.
    PlaylistManager::instance()->load();
    LanDeviceManager::instance()->setPlayerEngine(m_engine);
    // This start does not look at the session. connectSession stops the manager on a sign-out and
    // starts it again on a sign-in and after the user data has arrived, so start is called more
    // than once in a run.
    LanDeviceManager::instance()->start();
    MusicDownloader::purgeLegacyMd5CacheFiles();
    m_playbackWiring = new PlaybackWiring(this, m_pages, this);
    m_playbackWiring->connectPlayRoad();
    m_playback->restoreLastTrack();

    connectSession();
    m_pageWiring->connectNavigation();
    m_playbackWiring->connectControls();
    connectPageRouting();
    connectFavorites();
    connectLibraryRequests();
    connectTogether();

    // A null parent makes this a top-level window of its own, which can stay on screen while the
    // main window is hidden. In return the destructor has to delete it.
    m_desktopLrc = new DesktopLrc(nullptr);
    // The transport controls on screen: the player bar, or the now-playing
    // page's control bar (play, previous, next and the seek bar) while the
    // page covers the bar.
    m_desktopLrc->setKeepClearOf([bar = QPointer<PlayerBar>(m_playerBar), page = QPointer<PlayerPage>(m_playerPage)] {
        // The rectangles are in global screen coordinates, because the lyrics window shares no
        // parent with these widgets. The QPointers become null when the bar or the page is
        // destroyed, and a null or hidden widget gives a null rectangle, so the callback can run
        // at any point of the window's life.
        const auto onScreen = [](const QWidget* w) {
            return w && w->isVisible() ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
        };
        const QRect pageControls = page && page->isVisible() ? onScreen(page->controlBar()->widget()) : QRect();
        // QRect::united returns the other rectangle when one is null. With the page open over a
        // hidden bar only the page's controls are kept clear, and with the page closed only the
        // bar is.
        return pageControls.isEmpty() ? onScreen(bar) : pageControls.united(onScreen(bar));
    });
    LookRestyler::adopt(m_desktopLrc);
    m_desktopLyricsSwitch = std::make_unique<DesktopLyricsSwitch>(this);
    m_desktopLyricsSwitch->setViews(m_playerBar, m_playerPage, m_desktopLrc);
    m_playbackWiring->connectDesktopLyrics();

    syncPlayModeUi();
    applyDesktopLyricsEnabled(DesktopLyricsSwitch::storedEnabled(), false);
    // Shown at start before this window, the lyrics window learns where the
    // player bar is once the loop runs.
    QTimer::singleShot(0, m_desktopLrc, &DesktopLrc::placeClear);
}

// ---- the queue drawer, the comment drawer, devices on the network ---------

void MainWindow::connectPageRouting()
{
    // The play-queue drawer.
    connect(m_playlistPanel, &PlaylistPanel::playRequested, this, &MainWindow::playFromQueueDrawer);
    connect(m_playlistPanel, &PlaylistPanel::remoteReplaceRequested, this, &MainWindow::adoptLanDeviceQueue);
    // The room is looked up at the time of the click, not when the drawer was filled. If it has
    // ended in between, activeRoom gives null and the click does nothing; the local queue is not
    // touched.
    connect(m_playlistPanel, &PlaylistPanel::togetherClearRequested, this, [this] {
        if (TogetherRoomClient* room = m_roomFollower->activeRoom())
            room->clearPlaylist();
    });
    connect(m_playlistPanel, &PlaylistPanel::togetherRemoveRequested, this, [this](const QString& entryId) {
        if (TogetherRoomClient* room = m_roomFollower->activeRoom())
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
        // A device may give a blank name. The toast then uses the translated word for unknown, so
        // its sentence has no gap.
        const QString trimmed = name.trimmed();
        return trimmed.isEmpty() ? I18n::text("unknown") : trimmed;
    };
    // One notice per device and change; a link that drops and comes back
    // within seconds says nothing.
    m_lanNotices = new LanNotices(this);
    // The manager signals the name first and then the id, while LanNotices takes the id first, so
    // the lambdas swap them. Both are strings: a direct connection would compile and then track
    // devices by name, merging two that share one.
    connect(LanDeviceManager::instance(), &LanDeviceManager::deviceDiscovered, m_lanNotices,
            [notices = m_lanNotices](const QString& name, const QString& id) { notices->deviceAppeared(id, name); });
    connect(LanDeviceManager::instance(), &LanDeviceManager::deviceDisconnected, m_lanNotices,
            [notices = m_lanNotices](const QString& name, const QString& id) { notices->deviceGone(id, name); });
    connect(m_lanNotices, &LanNotices::connectedNotice, this, [this, deviceName](const QString& n) {
        Toast::show(this, I18n::text("lanDeviceConnected").arg(deviceName(n)), Toast::Success, 3000);
    });
    connect(m_lanNotices, &LanNotices::disconnectedNotice, this, [this, deviceName](const QString& n) {
        Toast::show(this, I18n::text("lanDeviceDisconnected").arg(deviceName(n)), Toast::Info, 3000);
    });
}

// While a room is active the songs go to the shared queue and the local queue stays as it is.
// Otherwise they are added locally and the toast tells how many arrived.
void MainWindow::addSearchResultsToQueue(const QList<MusicInfo>& tracks)
{
    if (TogetherRoomClient* room = m_roomFollower->activeRoom()) {
        QList<int> ids;
        // The room takes tracks by id only, so entries without one and local files are left out.
        // Of a track with id 12, one with id 0 and a local file with id 40, only 12 is sent.
        for (const MusicInfo& track : tracks) {
            if (track.id > 0 && track.localPath.isEmpty())
                ids.append(track.id);
        }
        room->addTracks(ids);
        Toast::show(this, I18n::text("roomQueueAdded"), Toast::Success, 3000);
        return;
    }
    auto* queue = PlaylistManager::instance();
    // The number added is the difference of the two counts, because the queue may take fewer
    // tracks than it is given: 20 before and 23 after is reported as 3, even if 5 were passed in.
    // No growth at all gets a message of its own.
    const int before = queue->count();
    if (!queue->addAllToPlaylist(tracks))
        return; // the queue's refusal is shown on its own
    const int added = queue->count() - before;
    if (added < 1)
        Toast::show(this, I18n::text("queueAddAllNone"), Toast::Info, 3000);
    else
        Toast::show(this, I18n::text("addAllToQueueDone").arg(added), Toast::Success, 3000);
}

// The drawer sends only an id, so the queue it belongs to is found here, in a fixed order: the
// active room, then the queue of the selected network device, then the local queue. An id missing
// from the device's queue is still looked for in the local one, and one found nowhere is ignored.
// When an id occurs twice, the first entry is taken.
void MainWindow::playFromQueueDrawer(int musicId)
{
    if (TogetherRoomClient* room = m_roomFollower->activeRoom()) {
        room->playTrack(musicId);
        return;
    }
    auto* lan = LanDeviceManager::instance();
    if (!lan->selectedDeviceId().isEmpty()) {
        // A list held here, so the loop and the play call do not depend on what selecting another
        // device does to the manager's snapshot.
        const QList<MusicInfo> remote = lan->remoteSnapshot().items;
        for (int i = 0; i < remote.size(); ++i) {
            if (remote.at(i).id != musicId)
                continue;
            // Playing one entry adopts the whole queue of the other device, with that entry as the
            // current one. The empty device id then turns the choice back to this device, and the
            // refresh comes last so the drawer draws the queue that is now local.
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
            // This is a copy, so the track handed to the play call stays intact even if setting
            // the index changes the list behind the reference.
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
    // With 5 items an index of 9 becomes 4 and an index of -1 becomes 0. The early return for an
    // empty list is needed here: without it the upper bound would be -1 and the access below would
    // fall outside the list.
    const int index = qBound(0, remote.currentIndex, int(remote.items.size()) - 1);
    PlaylistManager::instance()->replacePlaylist(remote.items, index);
    if (play)
        playMusicFromInfo(remote.items.at(index));
    lan->selectDevice(QString());
    // The device list too: its choice goes back to this device.
    m_playlistPanel->refreshDevices();
}

// ---- the backdrop's triggers, the system's controls, assistant, keys, tray -

void MainWindow::connectShellBackdrop()
{
    // A new picture has to reach the chrome, the central widget and the glass panels of the
    // settings page. The page is asked for with built, which gives null when it does not exist, so
    // a rebuild of the backdrop does not also build a page nobody has opened.
    connect(m_backdrop, &ShellBackdropBuilder::rebuilt, this, [this] {
        updateChromeForShellBackdrop();
        m_central->update();
        if (QWidget* settings = m_pages->built(SettingsIndex)) {
            for (GlassWidget* glass : settings->findChildren<GlassWidget*>())
                glass->refreshBackdrop();
        }
    });
    // The old picture is dropped first, so nothing goes on using it with the new settings. The
    // rebuild waits for the event loop, which lets changes made in one go be followed by it.
    connect(ShellBackdropSettings::instance(), &ShellBackdropSettings::changed, this, [this] {
        m_backdrop->drop();
        m_backdrop->schedule(0);
        updateChromeForShellBackdrop();
    });
    auto* appearance = AppearanceSettings::instance();
    // Switched on, the backdrop is rebuilt before the drawers hear of it, so they find a picture
    // that fits the new setting. Switched off, nothing is freed here; that is left to the progress
    // signal below.
    connect(appearance, &AppearanceSettings::liquidGlassChanged, this, [this](bool enabled) {
        if (enabled)
            m_backdrop->rebuild();
        m_drawers->onLiquidGlassChanged(enabled);
    });
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, this, [this](double progress) {
        m_backdropWidget->update();
        // Both conditions are needed. A progress of 0 with the setting on is the start of fading
        // in, when the liquid picture is about to be used; a progress above 0 with the setting off
        // is a fade-out still drawing it. Only 0 with the setting off means it can go.
        if (progress <= 0.0 && !AppearanceSettings::instance()->liquidGlassEnabled()) {
            m_backdrop->dropLiquid();
            m_playlistPanel->setLiquidGlassBackdrop(QImage(), QRect());
        }
    });
}

void MainWindow::refreshSystemMediaIntegration()
{
    // The wiring is created after setupUi, yet connectTogether already calls this during setupUi
    // through syncTogetherUi. Without the check that first call would use a null pointer.
    if (m_systemMedia)
        m_systemMedia->refresh();
}

// The bridge is fitted with the window's hooks before the server gets it as tool host, and the
// server starts last, so a first request meets a bridge that is ready to answer.
void MainWindow::setupMcpServer()
{
    m_mcpBridge = new McpBridge(m_engine, m_apiClient, this);
    m_mcpHooks = new McpWindowHooks(this, m_togetherClient, this);
    m_mcpHooks->install(*m_mcpBridge);
    m_mcpServer = new McpServer(this);
    m_mcpServer->setToolHost(m_mcpBridge);
    // If the settings page has not been built, this block is skipped and the server still follows
    // the stored settings through the call below.
    if (auto* settings = m_pages->built<SettingsPage>(SettingsIndex)) {
        settings->attachMcpServer(m_mcpServer);
        connect(settings, &SettingsPage::mcpSettingsChanged, this, &MainWindow::applyMcpSettings);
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
    // Clamping comes before the cast to 16 bits: 80 becomes 1024, 70000 becomes 65535, and text
    // that is no number reads as 0 and becomes 1024. Cast without it, 70000 would wrap round to
    // 4464.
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
    // The new state is the opposite of the stored setting, read at the key press, so the key stays
    // in step with changes made elsewhere. The true asks for a toast, since the lyrics window may
    // be out of sight.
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
    // Without a tray m_tray stays null. The close policy then sees no reachable tray, and
    // retranslate, popSystemNotification and the destructor each check the pointer for this
    // reason.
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

// Having a token is what counts as signed in. Whether the server still accepts it is not checked
// here, so a request can be turned down although this answers true.
bool MainWindow::signedIn() const
{
    return !UserManager::instance()->token().isEmpty();
}

// ---- look, texts and keys ----------------------------------------------

void MainWindow::applyTheme()
{
    // The window's sheet stays: LookRestyler restyles what the new look
    // changes.
    m_backdropWidget->update();
    // The old picture belongs to the previous look. It is dropped before the rebuild, so that
    // neither branch below can leave it on screen next to widgets in the new look.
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

// The parts built at start are told one by one, and the lyrics window, the mixer and the tray are
// checked first because they may not exist. The pages are left to the registry, which knows the
// ones built so far. A new top-level part with texts of its own has to be added here.
void MainWindow::retranslate()
{
    m_sidebar->retranslate();
    m_titleBar->retranslate();
    m_playerBar->retranslate();
    m_playerPage->retranslate();
    m_notificationPanel->retranslate();
    if (m_desktopLrc)
        m_desktopLrc->retranslate();
    // The queue drawer is not on every list of receivers, but a drawer
    // left in the previous language reads as broken.
    m_playlistPanel->retranslate();
    m_commentPanel->retranslate();
    if (m_stemMixerDialog)
        m_stemMixerDialog->retranslate();
    if (m_tray)
        m_tray->retranslate();
    m_pages->retranslate();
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

// This only brings the chrome in line with the present backdrop and builds no picture. It runs
// after a rebuild, after a change of the backdrop settings and after a change of the look.
void MainWindow::updateChromeForShellBackdrop()
{
    m_sidebar->update();
    m_titleBar->update();
    m_playerBar->applyShellBackdropChrome();
}

// ---- the pages (PageRegistry builds them, PageWiring wires them) -----------

template <class Page>
Page* MainWindow::pageAt(int index) const
{
    // Asking the registry with page builds the page on its first use, so each accessor below can
    // be costly the first time. Code that only wants to update a page already there should use
    // built, or builtPage from outside, which answers null instead of building. Null comes back
    // here only while there is no registry.
    return m_pages ? m_pages->page<Page>(index) : nullptr;
}

HomePage* MainWindow::homePage() const { return pageAt<HomePage>(HomeIndex); }
SettingsPage* MainWindow::settingsPage() const { return pageAt<SettingsPage>(SettingsIndex); }
FavoritesPage* MainWindow::favoritesPage() const { return pageAt<FavoritesPage>(FavoritesIndex); }
RecentPage* MainWindow::recentPage() const { return pageAt<RecentPage>(RecentIndex); }
DownloadPage* MainWindow::downloadPage() const { return pageAt<DownloadPage>(DownloadIndex); }
MusicListPage* MainWindow::hotMusicPage() const { return pageAt<MusicListPage>(HotIndex); }
MusicListPage* MainWindow::latestMusicPage() const { return pageAt<MusicListPage>(LatestIndex); }
MusicListPage* MainWindow::dailyMusicPage() const { return pageAt<MusicListPage>(DailyIndex); }
PlaylistDetailPage* MainWindow::playlistDetailPage() const { return pageAt<PlaylistDetailPage>(PlaylistDetailIndex); }
SearchPage* MainWindow::searchPage() const { return pageAt<SearchPage>(SearchIndex); }
ArtistDetailPage* MainWindow::artistDetailPage() const { return pageAt<ArtistDetailPage>(ArtistIndex); }
VipPage* MainWindow::vipPage() const { return pageAt<VipPage>(VipIndex); }

QWidget* MainWindow::builtPage(int index) const
{
    return m_pages ? m_pages->built(index) : nullptr;
}

void MainWindow::refreshBuiltFavoritesPage()
{
    // A favourites page not built yet loads when it is first shown.
    if (auto* page = m_pages->built<FavoritesPage>(FavoritesIndex))
        page->refresh();
}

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
    const ReplyGeneration::Ticket generation = page->generation();
    switchPage(page);
    // The ticket was taken before the switch. If showing the page started a reload, its generation
    // has moved on, the comparison fails and the second request is saved; if it is unchanged, the
    // refresh runs. Passing the page as context drops the callback if the page is destroyed first.
    QTimer::singleShot(0, page, [page, generation] {
        if (page->generation() == generation)
            page->refresh();
    });
}

// Unlike the two lists above, this one compares no generation: the refresh is asked for on each
// visit, through the call that leaves the present rows in place.
void MainWindow::showDailyRecommendationsPage()
{
    syncListPageFavoriteIds();
    MusicListPage* page = dailyMusicPage();
    switchPage(page);
    QTimer::singleShot(0, page, [page] { page->refreshKeepingContent(); });
}

// The load is asked for before the switch, so the page already belongs to the new playlist when it
// comes into view and does not first appear under the previous one.
void MainWindow::showPlaylistDetailPage(int playlistId)
{
    syncListPageFavoriteIds();
    PlaylistDetailPage* page = playlistDetailPage();
    page->loadPlaylist(playlistId, false);
    switchPage(page);
}

void MainWindow::syncListPageFavoriteIds()
{
    // Pages not built yet take the set when they are built.
    m_playlistPanel->refreshFavoriteDisplay();
    m_pages->setFavoritedMusicIds(m_favorites->idSet());
}

// ---- drawers and the now-playing overlay --------------------------------

QWidget* MainWindow::playlistDrawerHost() const { return m_drawers->playlistDrawerHost(); }
// The drawer host holds the state of the drawers and the overlay that of the now-playing page. The
// window keeps no copy, so there is nothing here to bring in step when either changes.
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
    // Hiding suits a window that can be called back, which is why the constructor gave the policy
    // a way to ask for the tray. An ignored close event leaves the window alive with playback
    // going on; an accepted one lets Qt close it.
    if (m_closePolicy.closeHidesWindow()) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

bool MainWindow::event(QEvent* event)
{
    // The work is posted and not done here, so this paint finishes before the media backend starts
    // to load. Further paints before the posted call runs can post it again; the flag in
    // onFirstPaint lets only one through.
    if (event->type() == QEvent::Paint && !m_firstPaintSeen)
        QTimer::singleShot(0, this, &MainWindow::onFirstPaint);
    // Returning true ends the handling here, so the base class does not see an event that has
    // already been routed.
    if (event->type() == QEvent::FileOpen) {
        WindowEventFilter::routeFileOpen(*static_cast<QFileOpenEvent*>(event), *this);
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::onFirstPaint()
{
    // Three ways lead here: a posted call after a paint, the check for a window hidden at start,
    // and the fallback timer. The first to arrive does the work and the later ones return at this
    // line.
    if (m_firstPaintSeen)
        return;
    m_firstPaintSeen = true;
    // This ends the hold placed in the constructor, so the commands the engine has kept since then
    // can go on. Without this call no playback would start.
    m_engine->releaseBackend(false);
    // A music source other than the default one is checked periodically by
    // the settings page from its construction on.
    if (Theme::apiBase() != Theme::defaultApiBase())
        m_pages->page(SettingsIndex);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A resize can come before setupUi has made these parts, hence the null checks here and for
    // the overlay below.
    if (m_backdropWidget && m_central) {
        m_backdropWidget->setGeometry(QRect(QPoint(0, 0), m_central->size()));
        // The widget's geometry follows at once, but the picture is rebuilt after a delay, so
        // dragging the window edge does not cost a rebuild for each step.
        m_backdrop->schedule(m_backdrop->resizeDebounceMs());
    }
    if (!m_overlay)
        return;
    // The overlay is placed first because the drawer host works with it when it lays out its
    // drawers. Raising the queue drawer comes last, so nothing handled before it in this method
    // ends up on top of it.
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
    // Before the cache exists the answer is false, so callers need no check of their own.
    return m_favorites && m_favorites->contains(musicId);
}

void MainWindow::playMusicFromInfo(const MusicInfo& track)
{
    m_playback->playMusicFromInfo(track);
}

void MainWindow::playMusicById(int musicId, const QString& title, const QString& artist, const QString& coverUrl)
{
    m_playback->playMusicById(musicId, title, artist, coverUrl);
}

bool MainWindow::playAllMusic(const QList<MusicInfo>& tracks, int startIndex)
{
    return m_playback->playAllMusic(tracks, startIndex);
}

bool MainWindow::queueAsNextTrack(const MusicInfo& track)
{
    return m_playback->queueAsNextTrack(track);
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
    if (!m_engine)
        return;
    // In a room the command goes to the room client and the local engine is left alone; a change
    // made only here would put this player out of step with the other members. Resume, pause and
    // stop make the same choice.
    if (TogetherRoomClient* room = m_roomFollower->activeRoom()) {
        room->togglePlayPause();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    m_playback->togglePlayback();
    // The toggle runs on the GUI thread, so its running time is time in which the window does not
    // react. 200 ms or more is logged; anything shorter passes in silence.
    if (clock.elapsed() >= 200)
        qWarning().noquote() << QStringLiteral("[UI] 播放/暂停处理耗时 %1（同步阻塞）").arg(AppLog::msText(clock.elapsed()));
}

// Resume and pause stand beside the toggle because a system control may ask for a definite state.
// Sent through the toggle, a second pause in a row would start the music again.
void MainWindow::resumePlaybackForSystemUi()
{
    if (!m_engine)
        return;
    if (TogetherRoomClient* room = m_roomFollower->activeRoom()) {
        room->resume();
        return;
    }
    m_playback->resumePlayback();
}

void MainWindow::pausePlaybackForSystemUi()
{
    if (!m_engine)
        return;
    if (TogetherRoomClient* room = m_roomFollower->activeRoom()) {
        room->pause();
        return;
    }
    m_playback->pausePlayback();
}

void MainWindow::stopPlaybackForSystemUi()
{
    if (!m_engine)
        return;
    // A room is paused, never stopped.
    if (TogetherRoomClient* room = m_roomFollower->activeRoom()) {
        room->pause();
        return;
    }
    m_playback->stopPlayback();
}

void MainWindow::seekPlaybackForUi(qint64 positionMs)
{
    m_playback->seekPlaybackForUi(positionMs);
}

void MainWindow::syncPlayModeUi()
{
    m_playback->syncPlayModeUi();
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
    // The host of the music source now set is passed along, so the same link can give another
    // result after the source has been changed.
    return DeepLinkHandler::togetherRoomCode(url, QUrl(Theme::apiBase()).host(QUrl::FullyDecoded));
}

void MainWindow::handleTogetherLink(const QUrl& url)
{
    m_deepLinks->handleTogetherLink(url);
}

// ---- the session ----------------------------------------------------------

void MainWindow::toast(const QString& text, int type, int durationMs)
{
    // The type arrives as a plain int from the signals of several parts. It is clamped before the
    // cast, so 7 becomes 2 and -1 becomes 0, and the toast gets no value outside that range.
    Toast::show(this, text, Toast::Type(qBound(0, type, 2)), durationMs);
}

void MainWindow::openSignInDialog()
{
    LoginDialog::present(this);
}

void MainWindow::connectSession()
{
    // This runs for a sign-in and for a sign-out. Sharing on the network follows the session, and
    // a sign-in also lets the link handler go on with what it kept waiting. The favourites and
    // playlists are reloaded in both cases, so the lists of the previous account do not stay on
    // screen.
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
            // A failed or empty reply leaves the stored user data as it is. Going offline
            // therefore does not wipe it.
            if (!ok || user.isEmpty())
                return;
            UserManager::instance()->applyUserInfo(user);
            // The manager was already started in setupUi; this call comes after the user data has
            // been applied and repeats the start with it in place.
            LanDeviceManager::instance()->start();
        });
    });

    // The link handler acts on the window only through these hooks. They are filled in completely
    // before setHooks hands them over, so changes made to this local object afterwards should not
    // be relied on.
    DeepLinkHandler::Hooks hooks;
    hooks.raiseWindow = [this] {
        bringToFront();
        // A question or dialog the window is waiting on stays in front of it.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    };
    hooks.openSignIn = [this] {
        // Closed while still signed out, it drops the room link that opened it.
        LoginDialog* dialog = LoginDialog::present(this);
        connect(dialog, &QDialog::finished, m_deepLinks, &DeepLinkHandler::dropPendingRoom);
    };
    hooks.acceptSignInDialogs = [] {
        // The window keeps no pointer to the sign-in dialogs it opens, so they are looked for
        // among the top-level widgets. The loop walks a list returned by value, which stays valid
        // while accept closes the dialogs found in it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<LoginDialog*>(widget))
                dialog->accept();
        }
    };
    // The answer comes back through the callback, not as a return value, so whatever depends on it
    // has to be done inside that callback.
    hooks.confirm = [this](const QString& title, const QString& question, std::function<void(bool)> answer) {
        QuestionBox::ask(this, title, question, QuestionBox::Answer::No, this, std::move(answer));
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
    // The hearts and the count are brought up to date either way. The favourites page is reloaded
    // only for a removal, so that the removed row goes; if that page has not been built, nothing
    // is loaded.
    connect(cache, &FavoritesCache::favoriteToggled, this, [this](int musicId, bool favorite) {
        showFavoriteHearts();
        refreshFavoriteCount(musicId);
        if (!favorite)
            refreshBuiltFavoritesPage();
        syncListPageFavoriteIds();
    });
    // After a reload the hearts are set only when a track is shown, since an id of 0 has no
    // favourite state to show.
    connect(cache, &FavoritesCache::reloaded, this, [this] {
        if (m_playerBar->currentMusicId() > 0)
            showFavoriteHearts();
        syncListPageFavoriteIds();
    });
    // There is no check for a shown track here: with the cache emptied contains answers false, so
    // both hearts go out, as they should after a sign-out.
    connect(cache, &FavoritesCache::emptied, this, [this] {
        showFavoriteHearts();
        syncListPageFavoriteIds();
    });
    connect(cache, &FavoritesCache::batchFinished, this, &MainWindow::refreshBuiltFavoritesPage);
    connect(cache, &FavoritesCache::favoriteCountFetched, this, [this](int musicId, int count) {
        // Counts arrive some time after they were asked for. If track 12 was asked about and 15 is
        // shown by now, the reply is dropped, or the count of 12 would stand beside 15.
        if (m_playerBar->currentMusicId() != musicId)
            return;
        m_playerBar->setFavoriteCount(count);
        m_playerPage->setFavoriteCount(count);
    });

    connect(m_playerBar, &PlayerBar::favoriteClicked, this, &MainWindow::toggleFavorite);
    connect(m_playerPage, &PlayerPage::favoriteClicked, this, &MainWindow::toggleFavorite);

    connect(m_playlistPanel, &PlaylistPanel::batchUnfavoriteRequested, this, &MainWindow::unfavoriteMusicBatch);

    // The queue panel gets its favourite state and actions through these hooks and does not hold
    // the cache or the download requests itself. The state is read from the cache at each call, so
    // it is as fresh as the cache.
    m_playlistPanel->isFavoriteHook = [this](int musicId) { return checkIsFavorited(musicId); };
    m_playlistPanel->favoriteToggleHook = [this](const MusicInfo& track) { toggleFavorite(track.id); };
    m_playlistPanel->downloadHook = [this](const MusicInfo& track) { downloadMusic(track); };
}

// Both hearts are set from the track id of the player bar, so the bar and the now-playing page
// cannot show different answers for the same track.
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

// Nothing is returned here; the number comes later through favoriteCountFetched, where
// connectFavorites checks it against the shown track.
void MainWindow::refreshFavoriteCount(int musicId)
{
    m_favorites->fetchFavoriteCount(musicId);
}

// ---- downloads, playlist dialogs, sharing, the stem mixer -------------------

void MainWindow::connectLibraryRequests()
{
    // What the library cannot keep is said at start and on every refused change.
    auto* storeNotice = new LibraryStoreNotice(PlaylistManager::instance(), PlaylistDatabase::instance(), this);
    connect(storeNotice, &LibraryStoreNotice::toastRequested, this, &MainWindow::toast);
    // The start message waits for the event loop. By then the connection above exists and the
    // window has been set up, so the toast has something to appear on; emitted right here it would
    // come in the middle of setupUi.
    QTimer::singleShot(0, storeNotice, &LibraryStoreNotice::announceStart);
    connect(m_downloads, &DownloadRequests::toastRequested, this, [this](const QString& text, int type) { toast(text, type); });
    connect(m_downloads, &DownloadRequests::downloadStateChanged, this, &MainWindow::syncListPageDownloadState);
    connect(m_playlistRequests, &PlaylistRequests::toastRequested, this,
            [this](const QString& text, int type) { toast(text, type); });
    connect(m_playlistRequests, &PlaylistRequests::playlistsChanged, m_sidebar, &Sidebar::refreshPlaylists);
    connect(m_playlistRequests, &PlaylistRequests::favoritesChanged, this, &MainWindow::refreshBuiltFavoritesPage);

    const auto batchDownload = [this](const QList<MusicInfo>& songs) { downloadMusicBatch(songs); };
    const auto addSongs = [this](const QList<MusicInfo>& songs) { showAddToPlaylistDialogForSongs(songs); };
    connect(m_playlistPanel, &PlaylistPanel::batchDownloadRequested, this, batchDownload);
    connect(m_playlistPanel, &PlaylistPanel::batchAddToPlaylistRequested, this, addSongs);

    // The player views send only an id, while a download needs the whole track. The playback
    // controller fills in the rest.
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
    m_pages->refreshDownloadDisplay();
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

// An id below 1 belongs to no online track, so there is nothing a playlist could take and no
// dialog opens.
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
    // The local path is tested before the id. A local file may have no id, and with the tests the
    // other way round a file that is playing would be reported as nothing playing.
    if (!track.localPath.isEmpty()) {
        clipboard->setText(TrackShare::text(track));
        toast(I18n::text("shareLocalCopied"), Toast::Success);
    } else if (track.id < 1) {
        toast(I18n::text("shareNothingPlaying"), Toast::Error);
    } else {
        clipboard->setText(TrackShare::text(track));
        toast(I18n::text("shareOnlineCopied"), Toast::Success);
    }
}

// It is called on each opening but builds the dialog only once; the constructor may have built it
// already. Later openings show the same dialog with its state kept.
void MainWindow::ensureStemMixer()
{
    if (!m_stemMixerDialog)
        m_stemMixerDialog = new StemMixerDialog(m_apiClient, m_engine, this);
}

void MainWindow::openStemMixer(int musicId)
{
    // The id has to be that of the track now in the engine. A click sent for track 12 while the
    // engine has moved on to 15 is ignored, so the mixer does not open for the wrong song.
    if (musicId < 1 || !m_engine || !m_apiClient || m_engine->currentMusic().id != musicId)
        return;
    // Local files are turned away with a toast before the dialog is built, so asking for one costs
    // nothing.
    if (!m_engine->currentMusic().localPath.isEmpty()) {
        toast(I18n::text("musicNotPlayable"), Toast::Info);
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
        toast(I18n::text("loginRequired"), Toast::Info);
        openSignInDialog();
    });
    connect(m_playerBar, &PlayerBar::togetherClicked, this, &MainWindow::toggleTogetherRoom);
    connect(m_playerPage, &PlayerPage::leaveTogetherRequested, room, &RoomFollower::leaveRoom);
    // The first call is made by hand, because the signals above report only later changes. It
    // gives the views their state at start, which is normally that of no room.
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

// Being in a room and being connected are kept apart, and the views receive both. For the queue
// drawer the isInRoom test covers the moment of leaving: active is already false, but a closed
// drawer still holds the room's rows and must be told once. After that it no longer counts as in a
// room, and while closed it is left alone.
void MainWindow::syncTogetherUi()
{
    const bool active = m_roomFollower->roomActive();
    const bool connected = m_togetherClient && m_togetherClient->isConnected();
    m_playerBar->setTogetherActive(active);
    // Without a client the member list is empty and the limit is 0, so the views need no special
    // case for it.
    m_playerPage->setTogetherState(active, m_togetherClient ? m_togetherClient->members() : QVariantList(),
                                   connected, m_togetherClient ? m_togetherClient->maxMembers() : 0);
    // A closed queue drawer outside a room, told again that there is no room,
    // would only rebuild rows nobody sees: it fills them when it opens.
    if (active || m_playlistPanel->isInRoom() || m_playlistPanel->isOpen())
        m_playlistPanel->setTogetherState(active, m_togetherClient ? m_togetherClient->playlist() : QVariantMap(),
                                          connected);
    // The play mode and the system's controls depend on whether a room is active, so both are
    // refreshed last, after the views know the new state.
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
    // The setting counts as on when it has not been stored, so notifications appear until the user
    // turns them off.
    if (!QSettings().value(QStringLiteral("notifications/system"), true).toBool())
        return;
    SystemNotifier* notifier = SystemNotifier::instance();
    // The system's own notifier comes first and the tray message is the fallback. With neither
    // available nothing pops up here.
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
    // Both texts are trimmed, so blanks count as empty. A message with only a body gets the
    // general title, one with only a title is shown as it is, and one with neither is dropped.
    QString title = message.value(QStringLiteral("title")).toString().trimmed();
    const QString body = message.value(QStringLiteral("body")).toString().trimmed();
    if (title.isEmpty() && body.isEmpty())
        return;
    if (title.isEmpty())
        title = I18n::text("notificationsTitle");
    popSystemNotification(title, body);
}

void MainWindow::showMissedNotifications(const QVariantList& messages)
{
    if (messages.isEmpty())
        return;
    // A single missed message is shown with its own text. From two on there is one notification
    // with the number, so coming back to 12 messages raises one popup and not 12.
    if (messages.size() == 1) {
        showSystemNotification(messages.first().toMap());
        return;
    }
    // trCount picks the wording that fits the number, and arg then puts the number into it, which
    // is why the size is passed twice.
    popSystemNotification(I18n::text("notificationsTitle"),
                          I18n::instance()
                              ->trCount(QStringLiteral("systemNotifyMissedFmt"), messages.size())
                              .arg(messages.size()));
}

void MainWindow::onSystemNotificationClicked()
{
    bringToFront();
    // An open drawer is only laid out again. Toggling it would close the very list the user
    // clicked to see.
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
    // The part after the prefix up to the next slash must be a plain decimal number. From
    // "/detail/345/x" the cut leaves "345/x" and the section "345", so the comments of track 345
    // open. "/detail/abc" fails the conversion and "/detail/0" the test for a positive id, and
    // both do nothing.
    const int musicId = link.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toInt(&ok, 10);
    if (ok && musicId > 0)
        showCommentDrawerFor(musicId);
}
