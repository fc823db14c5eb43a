#pragma once

#include "app/ExternalRequestTarget.h"
#include "service/MusicInfo.h"
#include "shell/PlaybackHost.h"
#include "shell/WindowClosePolicy.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class AppShellBackdrop;
class ApiClient;
class DeepLinkHandler;
class DefaultPlayerPrompt;
class DownloadRequests;
class FavoritesCache;
class LanNotices;
class PlaylistRequests;
class RoomFollower;
class UpdateCheckFlow;
class ArtistDetailPage;
class CommentPanel;
class DesktopLrc;
class DesktopLyricsSwitch;
class DownloadPage;
class DrawerHost;
class FavoritesPage;
class HomePage;
class KeyboardShortcutBinder;
class McpBridge;
class McpServer;
class McpWindowHooks;
class MusicDownloader;
class MusicListPage;
class NotificationPanel;
class PageNavigator;
class PageRegistry;
class PageWiring;
class PlaybackWiring;
class PlayerBar;
class PlayerEngine;
class PlayerPage;
class PlayerPageOverlay;
class PlaybackController;
class PlaylistDetailPage;
class PlaylistDrawerScrim;
class PlaylistPanel;
class QStackedWidget;
class QTimer;
class RecentPage;
class SearchPage;
class SettingsPage;
class ShellBackdropBuilder;
class ShellTray;
class Sidebar;
class StemMixerDialog;
class SystemMediaWiring;
class TitleBar;
class TogetherRoomClient;
class VipPage;
class WindowEventFilter;

// The program's frameless main window. It builds the shell (backdrop,
// sidebar, title bar, the stack of twelve pages, player bar, now-playing page,
// drawers, desktop lyrics window), wires the pages and services to each other
// and offers the operations that pages, drawers, the tray, the system and the
// assistant call. The behaviours live in the collaborators it owns: page
// navigation, the drawer host and player-page overlay, the backdrop builder,
// the window event filter, the shortcut binder, the desktop-lyrics switch,
// the play road, the favourites cache, the room follower, the deep-link
// handler, downloads, playlist dialogs, the update check and the
// default-player prompt.
//
// Most of the wiring lives in collaborators named for what they wire, each
// calling the window's public operations: PageWiring (every page's requests,
// the sidebar and the title bar), PlaybackWiring (the play road, the player
// bar, the now-playing page and the lyrics views) and SystemMediaWiring (the
// system's now-playing controls). The window makes the remaining
// connections itself (drawers, favourites, downloads and playlist dialogs,
// the room, the session, notifications, the assistant server, keys and the
// tray), in setupUi() and the methods it and the constructor call.
//
// Start-up is kept short: the page registry (PageRegistry) knows the pages.
// The home page is built with the window, every other page on its first use
// (its accessor, a navigation, an assistant hook), at its own index of the
// stack, wired once and given the current favourites and playback state; the
// settings page also soon after the first paint while a non-default music
// source needs its periodic check. Whatever reaches every page (language,
// favourites, playback, downloads) goes through the registry to the pages
// built so far. The media backend is held until the window has painted once.
class MainWindow : public QMainWindow, public ExternalRequestTarget, public PlaybackHost
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Requests from outside the process.
    QWidget* requestWindow() override { return this; }
    void openAudioFileFromPath(const QString& path) override;
    void handleSsoCallback(const QUrl& url) override;
    void handleTogetherLink(const QUrl& url) override;

    // What the play road asks of the window.
    int shownMusicId() const override;
    QString selectedAudioQuality() const override;
    bool isFavoriteMusic(int musicId) const override;

    // The room code of a listen-together link ("vezorivev://together/<code>" or
    // "https://<service host>/together/.../<code>"), trimmed; empty when there
    // is none or a web link comes from another host.
    static QString togetherRoomCode(const QUrl& url);

    // Playback requests of pages, drawers, the tray, the system and the assistant.
    void playMusicFromInfo(const MusicInfo& track);
    void playMusicById(int musicId, const QString& title, const QString& artist, const QString& coverUrl);
    // False only when the play queue refused the change (see PlaybackController).
    bool playAllMusic(const QList<MusicInfo>& tracks, int startIndex);
    bool queueAsNextTrack(const MusicInfo& track);
    void playNext();
    void playPrevious();
    void togglePlaybackForSystemUi();
    void resumePlaybackForSystemUi();
    void pausePlaybackForSystemUi();
    void stopPlaybackForSystemUi();
    void seekPlaybackForUi(qint64 positionMs);
    void syncPlayModeUi();
    void refreshSystemMediaIntegration();

    // Pages.
    void switchPage(QWidget* page);
    void navigateBack();
    void showMusicListPage(bool isHot);
    void showDailyRecommendationsPage();
    void showPlaylistDetailPage(int playlistId);
    void syncListPageFavoriteIds();

    // Favourites: the one cache of the user's favourite track ids.
    bool checkIsFavorited(int musicId) const;
    void toggleFavorite(int musicId);
    void unfavoriteMusicBatch(const QList<int>& musicIds);
    void loadFavoritesCache();
    void refreshFavoriteCount(int musicId);

    // Downloads, playlist dialogs, sharing and the stem mixer.
    void downloadMusic(const MusicInfo& track);
    void downloadAllMusic(const QList<MusicInfo>& tracks);
    void downloadMusicBatch(const QList<MusicInfo>& tracks);
    void syncListPageDownloadState();
    void createPlaylist();
    void showAddToPlaylistDialog(const MusicInfo& track);
    void showAddToPlaylistDialogForSongs(const QList<MusicInfo>& tracks);
    void addToPlaylistFromPlayer(int musicId);
    void copyCurrentTrackShare();
    void ensureStemMixer();
    void openStemMixer(int musicId);

    // Listen-together in the window.
    void applyTogetherPlayback();
    void startTogetherTrack(const QVariantMap& entry, bool startPaused);
    void syncTogetherUi();
    void toggleTogetherRoom();

    // System notifications and the notification drawer's links.
    void showSystemNotification(const QVariantMap& message);
    void showMissedNotifications(const QVariantList& messages);
    void popSystemNotification(const QString& title, const QString& body);
    void onSystemNotificationClicked();
    void openNotificationTarget(const QVariantMap& message);
    // Search results for the play queue: the room's list in a room, else the
    // local queue, with a toast of how many were added.
    void addSearchResultsToQueue(const QList<MusicInfo>& tracks);
    // A row of the play-queue drawer was asked to play.
    void playFromQueueDrawer(int musicId);
    void adoptLanDeviceQueue(bool play);

    // Drawers and the now-playing overlay.
    QWidget* playlistDrawerHost() const;
    void syncPlaylistDrawerGeometry();
    void raisePlaylistDrawerStack();
    void showPlaylistDrawer();
    void hidePlaylistDrawer();
    void togglePlaylistPanel();
    void showCommentDrawerFor(int musicId);
    void toggleCommentDrawer(int musicId);
    void hideCommentDrawer();
    void syncCommentDrawerGeometry();
    void syncNotificationDrawerGeometry();
    void toggleNotificationDrawer();
    void hideNotificationDrawer();
    void openPlayerPage();
    void closePlayerPage();
    bool isPlayerPageOpen() const;
    QRect playerPageOverlayGeometry() const;

    // The window background.
    void rebuildShellBackdropCache();
    void scheduleShellBackdropRebuild(int ms);
    void paintShellBackdrop(QPainter& painter, const QRect& rect);
    QPixmap shellBackdropPixmapForSize(const QSize& size);
    void updateChromeForShellBackdrop();

    // Look, texts, keys and the desktop lyrics.
    void applyTheme();
    void loadStyleSheet() { applyTheme(); }
    // Every text of the window in the language chosen now.
    void retranslate();
    void reloadKeyboardShortcuts();
    void applyDesktopLyricsEnabled(bool enabled, bool showToast);
    void applyMcpSettings();
    void checkForUpdates(bool manual);
    void maybePromptDefaultMusicPlayer();

    // Someone is signed in: the session token is not empty (read afresh).
    bool signedIn() const;

    // Closing hides the window while a tray can bring it back; otherwise it
    // ends the program. Both parts can be replaced (tests, other platforms).
    WindowClosePolicy& closePolicy() { return m_closePolicy; }

    // The parts of the shell, for the wiring of other subsystems and tests.
    PlayerEngine* engine() const { return m_engine; }
    PlaybackController* playback() const { return m_playback; }
    ApiClient* apiClient() const { return m_apiClient; }
    QStackedWidget* pageStack() const { return m_pageStack; }
    Sidebar* sidebar() const { return m_sidebar; }
    TitleBar* titleBar() const { return m_titleBar; }
    PlayerBar* playerBar() const { return m_playerBar; }
    PlayerPage* playerPage() const { return m_playerPage; }
    PlaylistPanel* playlistPanel() const { return m_playlistPanel; }
    CommentPanel* commentPanel() const { return m_commentPanel; }
    NotificationPanel* notificationPanel() const { return m_notificationPanel; }
    PlaylistDrawerScrim* playlistDrawerScrim() const { return m_scrim; }
    DesktopLrc* desktopLyrics() const { return m_desktopLrc; }
    LanNotices* lanNotices() const { return m_lanNotices; }
    McpServer* mcpServer() const { return m_mcpServer; }
    McpBridge* mcpBridge() const { return m_mcpBridge; }
    McpWindowHooks* mcpHooks() const { return m_mcpHooks; }
    ShellTray* tray() const { return m_tray; }
    // The pages: the home page is built with the window, every other page
    // on its first use.
    HomePage* homePage() const;
    SettingsPage* settingsPage() const;
    FavoritesPage* favoritesPage() const;
    RecentPage* recentPage() const;
    DownloadPage* downloadPage() const;
    MusicListPage* hotMusicPage() const;
    MusicListPage* latestMusicPage() const;
    MusicListPage* dailyMusicPage() const;
    PlaylistDetailPage* playlistDetailPage() const;
    SearchPage* searchPage() const;
    ArtistDetailPage* artistDetailPage() const;
    VipPage* vipPage() const;
    // The page at a stack index when it is built, else null (no build).
    QWidget* builtPage(int index) const;
    PageNavigator* navigator() const { return m_navigator; }
    DrawerHost* drawerHost() const { return m_drawers; }
    PlayerPageOverlay* playerPageOverlay() const { return m_overlay; }
    ShellBackdropBuilder* backdropBuilder() const { return m_backdrop; }
    FavoritesCache* favoritesCache() const { return m_favorites; }
    RoomFollower* roomFollower() const { return m_roomFollower; }
    DeepLinkHandler* deepLinks() const { return m_deepLinks; }
    DownloadRequests* downloads() const { return m_downloads; }
    PlaylistRequests* playlistRequests() const { return m_playlistRequests; }
    UpdateCheckFlow* updateFlow() const { return m_updateFlow; }
    DefaultPlayerPrompt* defaultPlayerPrompt() const { return m_defaultPlayerPrompt; }
    StemMixerDialog* stemMixerDialog() const { return m_stemMixerDialog; }

    // How long the media backend waits for the window's first paint.
    static constexpr int kFirstPaintWaitMs = 2000;

    // The stack index of every page.
    enum PageIndex {
        HomeIndex = 0,
        SettingsIndex,
        FavoritesIndex,
        RecentIndex,
        DownloadIndex,
        HotIndex,
        LatestIndex,
        DailyIndex,
        PlaylistDetailIndex,
        SearchIndex,
        ArtistIndex,
        VipIndex,
        PageCount
    };

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUi();
    template <class Page>
    Page* pageAt(int index) const;
    void refreshBuiltFavoritesPage();
    void onFirstPaint();
    void connectPageRouting();
    void connectFavorites();
    void connectLibraryRequests();
    void connectTogether();
    void connectSession();
    void openSignInDialog();
    void showFavoriteHearts();
    void toast(const QString& text, int type, int durationMs = 3000);
    void setupMcpServer();
    void setupKeyboardShortcuts();
    void createTrayIcon();
    void connectShellBackdrop();
    void onTrayShow();

    PlayerEngine* m_engine = nullptr;
    PlaybackController* m_playback = nullptr;
    MusicDownloader* m_musicDownloader = nullptr;
    TogetherRoomClient* m_togetherClient = nullptr;
    ApiClient* m_apiClient = nullptr;
    SystemMediaWiring* m_systemMedia = nullptr;
    ShellTray* m_tray = nullptr;
    McpBridge* m_mcpBridge = nullptr; // created before the server, which only points at it
    McpWindowHooks* m_mcpHooks = nullptr;
    McpServer* m_mcpServer = nullptr;
    StemMixerDialog* m_stemMixerDialog = nullptr;

    QWidget* m_central = nullptr;
    AppShellBackdrop* m_backdropWidget = nullptr;
    QWidget* m_midWidget = nullptr;
    Sidebar* m_sidebar = nullptr;
    TitleBar* m_titleBar = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    PlayerBar* m_playerBar = nullptr;
    PlayerPage* m_playerPage = nullptr;
    CommentPanel* m_commentPanel = nullptr;
    PlaylistPanel* m_playlistPanel = nullptr;
    PlaylistDrawerScrim* m_scrim = nullptr;
    NotificationPanel* m_notificationPanel = nullptr;
    DesktopLrc* m_desktopLrc = nullptr; // a window of its own, deleted by the destructor
    LanNotices* m_lanNotices = nullptr;

    PageRegistry* m_pages = nullptr;
    PageWiring* m_pageWiring = nullptr;
    PlaybackWiring* m_playbackWiring = nullptr;
    bool m_firstPaintSeen = false;

    PageNavigator* m_navigator = nullptr;
    ShellBackdropBuilder* m_backdrop = nullptr;
    PlayerPageOverlay* m_overlay = nullptr;
    DrawerHost* m_drawers = nullptr;
    WindowEventFilter* m_eventFilter = nullptr;
    KeyboardShortcutBinder* m_shortcuts = nullptr;
    std::unique_ptr<DesktopLyricsSwitch> m_desktopLyricsSwitch;
    WindowClosePolicy m_closePolicy;
    FavoritesCache* m_favorites = nullptr;
    RoomFollower* m_roomFollower = nullptr;
    DeepLinkHandler* m_deepLinks = nullptr;
    DownloadRequests* m_downloads = nullptr;
    PlaylistRequests* m_playlistRequests = nullptr;
    UpdateCheckFlow* m_updateFlow = nullptr;
    DefaultPlayerPrompt* m_defaultPlayerPrompt = nullptr;
};
