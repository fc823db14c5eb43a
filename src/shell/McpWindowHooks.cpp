/*
 * Fills the assistant bridge's hook fields with lambdas, some calling the main window directly and
 * the rest going through the methods below. Those methods add what a bare window call would lack:
 * the choice between room and local queue, the sign-in check, refreshing a page before it is
 * shown, and null checks on pages and the player bar. Control normally runs straight through to
 * the window and back. Opening an artist is different, because the page waits for a search reply
 * and a generation ticket decides whether that reply still counts.
 */
#include "shell/McpWindowHooks.h"

#include "account/SettingsPage.h"
#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "pages/browse/ArtistDetailPage.h"
#include "pages/browse/HomePage.h"
#include "pages/library/DownloadPage.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/PlaylistDetailPage.h"
#include "pages/library/RecentPage.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerBar.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/DesktopLyricsSwitch.h"
#include "shell/MainWindow.h"
#include "shell/PlaybackController.h"

namespace {

// The default branch folds every remaining transport state into "stopped", so the bridge sees just
// these four words.
QString transportName(PlaybackController::Transport state)
{
    switch (state) {
    case PlaybackController::Transport::Loading:
        return QStringLiteral("loading");
    case PlaybackController::Transport::Playing:
        return QStringLiteral("playing");
    case PlaybackController::Transport::Paused:
        return QStringLiteral("paused");
    default:
        return QStringLiteral("stopped");
    }
}

} // namespace

McpWindowHooks::McpWindowHooks(MainWindow* window, TogetherRoomClient* room, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_room(room)
{
}

void McpWindowHooks::install(McpBridge& bridge)
{
    // The lambdas stay in the bridge after this method returns and hold plain pointers, either to
    // the window or to this object. Both must therefore outlive the last call the bridge makes
    // through a hook.
    MainWindow* window = m_window;
    bridge.playTrackHook = [window](const MusicInfo& track) { window->playMusicFromInfo(track); };
    bridge.nextTrackHook = [window] { window->playNext(); };
    bridge.previousTrackHook = [window] { window->playPrevious(); };
    bridge.resumeHook = [window] { window->resumePlaybackForSystemUi(); };
    bridge.pauseHook = [window] { window->pausePlaybackForSystemUi(); };
    bridge.stopHook = [window] { window->stopPlaybackForSystemUi(); };
    bridge.playbackStateHook = [window] { return transportName(window->playback()->transportState()); };
    bridge.playNextHook = [window](const MusicInfo& track) { return window->queueAsNextTrack(track); };
    bridge.playTrackListHook = [this](const QList<MusicInfo>& tracks, int index) { return playTrackList(tracks, index); };
    bridge.isFavoriteHook = [this](int musicId) { return isFavorite(musicId); };
    bridge.favoritesChangedHook = [this] { favoritesChanged(); };
    bridge.openPageHook = [this](const QString& key) { openPage(key); };
    bridge.audioQualityHook = [this] { return audioQuality(); };
    bridge.setAudioQualityHook = [this](const QString& key) { return setAudioQuality(key); };
    bridge.desktopLyricsVisibleHook = [this] { return desktopLyricsVisible(); };
    bridge.setDesktopLyricsVisibleHook = [window](bool visible) { window->applyDesktopLyricsEnabled(visible, true); };
    bridge.openLocalFileHook = [window](const QString& path) { window->openAudioFileFromPath(path); };
    bridge.openPlaylistPageHook = [this](int playlistId) { openPlaylistPage(playlistId); };
    bridge.openArtistPageHook = [this](const QString& name) { openArtistPage(name); };
    bridge.checkUpdateHook = [window] { window->checkForUpdates(true); };
}

bool McpWindowHooks::playTrackList(const QList<MusicInfo>& tracks, int index)
{
    // The client is held by a QPointer, so a destroyed client reads as null and the list goes to
    // the local queue, just as it does when the room id is empty.
    if (m_room && !m_room->roomId().isEmpty())
        return m_window->playAllMusic(tracks, index);
    // Replacing the queue comes before starting a track, so a refusal returns while the current
    // playback is still untouched.
    if (!PlaylistManager::instance()->replacePlaylist(tracks, index))
        return false;
    // An index outside the list still counts as success, but no track is started. With three
    // tracks and index 3, the test 3 < 3 fails, the queue stays replaced and the method returns
    // true.
    if (index >= 0 && index < tracks.size())
        m_window->playMusicFromInfo(tracks.at(index));
    return true;
}

bool McpWindowHooks::isFavorite(int musicId) const
{
    // A previous account's favourites are never reported.
    if (UserManager::instance()->token().isEmpty())
        return false;
    return m_window->checkIsFavorited(musicId);
}

// The cache is reloaded first, then a built favourites page, then the ids on the list pages. The
// static_cast checks nothing at run time, so it relies on FavoritesIndex holding a FavoritesPage;
// a null result passes through it and skips the refresh.
void McpWindowHooks::favoritesChanged()
{
    m_window->loadFavoritesCache();
    // A favourites page not built yet loads when it is first shown.
    if (auto* page = static_cast<FavoritesPage*>(m_window->builtPage(MainWindow::FavoritesIndex)))
        page->refresh();
    m_window->syncListPageFavoriteIds();
}

void McpWindowHooks::openPage(const QString& pageKey)
{
    if (pageKey == QLatin1String("home")) {
        if (m_window->homePage())
            m_window->switchPage(m_window->homePage());
    } else if (pageKey == QLatin1String("hot")) {
        // One list page method serves two keys: true stands for "hot" and false for "latest".
        m_window->showMusicListPage(true);
    } else if (pageKey == QLatin1String("latest")) {
        m_window->showMusicListPage(false);
    } else if (pageKey == QLatin1String("daily")) {
        m_window->showDailyRecommendationsPage();
    } else if (pageKey == QLatin1String("recent")) {
        // Recent, favourites and downloads are refreshed on each request, before the switch, while
        // home and settings are shown as they are.
        if (RecentPage* page = m_window->recentPage()) {
            page->refresh();
            m_window->switchPage(page);
        }
    } else if (pageKey == QLatin1String("favorites")) {
        if (FavoritesPage* page = m_window->favoritesPage()) {
            page->refresh();
            m_window->switchPage(page);
        }
    } else if (pageKey == QLatin1String("downloads")) {
        if (DownloadPage* page = m_window->downloadPage()) {
            page->refresh();
            m_window->switchPage(page);
        }
    } else if (pageKey == QLatin1String("settings")) {
        if (SettingsPage* page = m_window->settingsPage())
            m_window->switchPage(page);
    }
}

QString McpWindowHooks::audioQuality() const
{
    const PlayerBar* bar = m_window->playerBar();
    // Without a player bar the caller still gets a usable quality key instead of an empty string.
    return bar ? bar->selectedAudioQuality() : QStringLiteral("hq");
}

bool McpWindowHooks::setAudioQuality(const QString& qualityKey)
{
    PlayerBar* bar = m_window->playerBar();
    // The short-circuit gives false when there is no bar; otherwise the result is the bar's own
    // answer to the key.
    return bar && bar->setAudioQuality(qualityKey);
}

bool McpWindowHooks::desktopLyricsVisible() const
{
    return DesktopLyricsSwitch::storedEnabled();
}

void McpWindowHooks::openPlaylistPage(int playlistId)
{
    PlaylistDetailPage* page = m_window->playlistDetailPage();
    if (!page)
        return;
    // The playlist is requested before the switch, so the page has already been told what to load
    // when it comes up.
    page->loadPlaylist(playlistId, false);
    m_window->switchPage(page);
}

void McpWindowHooks::openArtistPage(const QString& artistName)
{
    ApiClient* api = m_window->apiClient();
    if (!api)
        return;
    // Taking a ticket outdates the earlier ones. If a search for A is still running when B is
    // requested, A's late reply is not admitted and only B's can open the page.
    const ReplyGeneration::Ticket generation = m_artistSearches.next();
    // The reply may arrive after this object is gone, so `self` has to be tested first: the ticket
    // check after it reads a member. A failed search or an empty artist leaves the current page in
    // place.
    api->searchArtists(artistName, [self = QPointer<McpWindowHooks>(this), generation](bool ok, QVariantMap artist) {
        if (!self || !self->m_artistSearches.admit(generation) || !ok || artist.isEmpty())
            return;
        MainWindow* window = self->m_window;
        // The page is asked for only once a usable artist has arrived, and it gets its favourite
        // ids and artist before it is shown.
        ArtistDetailPage* page = window->artistDetailPage();
        if (!page)
            return;
        window->syncListPageFavoriteIds();
        page->loadArtist(artist);
        window->switchPage(page);
    });
}
