/*
 * Ties the play road, player bar, player page, desktop lyrics window and engine together through
 * signal connections. User actions travel from the views to MainWindow or straight to
 * PlaybackController; the road's signals come back and are spread over the bar, the page and the
 * page registry. Engine position, duration and state reach the lyrics views without passing
 * through the road. Between signals, the code remembers the key of the track last handed to the
 * desktop lyrics window. Each connect method fetches the window's parts as it runs, so they must
 * exist by then.
 */
#include "shell/PlaybackWiring.h"

#include "lyrics/DesktopLrc.h"
#include "pages/library/PlaylistPanel.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "shell/MainWindow.h"
#include "shell/PageRegistry.h"
#include "shell/PlaybackController.h"
#include "shell/Toast.h"

// Only stores the pointers; nothing is wired until the connect methods run. Run each of them once:
// the connections are not unique, so a second run would make one play/pause click toggle twice.
PlaybackWiring::PlaybackWiring(MainWindow* window, PageRegistry* pages, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_pages(pages)
{
}

void PlaybackWiring::connectPlayRoad()
{
    MainWindow* w = m_window;
    PlaybackController* road = w->playback();
    PlayerBar* bar = w->playerBar();
    PlayerPage* page = w->playerPage();
    // The bar takes the id first. On the GUI thread this runs inside the emit, so once the emit
    // returns the road's late label answers are matched against the new track.
    connect(road, &PlaybackController::nowPlayingChanged, w, [bar, page](const MusicInfo& track, bool favorite) {
        bar->setCurrentMusicId(track.id);
        bar->setSongInfo(track.title, track.artist, track.coverUrl);
        bar->setFavoriteStatus(favorite);
        page->setFavoriteStatus(favorite);
        page->setMusicInfo(track.id, track.title, track.artist, track.album, track.coverUrl);
        page->loadLyricsForTrack(track);
    });
    connect(road, &PlaybackController::loadingChanged, bar, &PlayerBar::setLoading);
    connect(road, &PlaybackController::toastRequested, w, [w](const QString& text, int type) {
        // The clamp keeps the cast inside the three toast types: 7 becomes 2 and -1 becomes 0.
        Toast::show(w, text, Toast::Type(qBound(0, type, 2)), PlaybackController::kToastMs);
    });
    connect(road, &PlaybackController::maxQualityChanged, bar,
            [bar](const QString& quality) { bar->setMaxQuality(quality, true); });
    connect(road, &PlaybackController::audioQualityProbeRequested, page, &PlayerPage::refreshAudioQuality);
    connect(road, &PlaybackController::favoriteCountChanged, w, [bar, page](int count) {
        bar->setFavoriteCount(count);
        page->setFavoriteCount(count);
    });
    connect(road, &PlaybackController::commentCountChanged, page, &PlayerPage::setCommentCount);
    connect(road, &PlaybackController::playModeShown, w, [bar, page](const QString& mode) {
        bar->updatePlayModeBtn(mode);
        page->updatePlayModeBtn(mode);
    });
    connect(road, &PlaybackController::playbackPausedChanged, m_pages, &PageRegistry::setPlaybackPaused);
    connect(road, &PlaybackController::playingTrackChanged, m_pages, &PageRegistry::updatePlayingHighlight);
    // The drawer pointer is captured once, here, and a closed drawer is left untouched.
    connect(road, &PlaybackController::queueViewRefreshRequested, w, [queue = w->playlistPanel()] {
        if (queue->isOpen())
            queue->refresh();
    });
    connect(road, &PlaybackController::raiseWindowRequested, w, [w] { w->bringToFront(); });
}

void PlaybackWiring::connectControls()
{
    MainWindow* w = m_window;
    PlayerBar* bar = w->playerBar();
    PlayerPage* page = w->playerPage();
    connect(bar, &PlayerBar::coverClicked, w, &MainWindow::openPlayerPage);
    connectTransport(bar);
    connect(bar, &PlayerBar::audioQualityChanged, w->playback(), &PlaybackController::switchAudioQuality);

    connect(page, &PlayerPage::backRequested, w, &MainWindow::closePlayerPage);
    connect(page, &PlayerPage::commentsClicked, w, &MainWindow::toggleCommentDrawer);
    connectTransport(page);
    connect(page, &PlayerPage::barLyricLineChanged, bar, &PlayerBar::setBarLyricLine);
}

// Works for any view that declares these seven signals under the same names; a missing one fails
// to compile. Previous, next, play/pause and seek go through the same MainWindow slots the desktop
// lyrics window uses, so a change there reaches all three views.
template <class View>
void PlaybackWiring::connectTransport(View* view)
{
    MainWindow* w = m_window;
    connect(view, &View::playlistClicked, w, &MainWindow::togglePlaylistPanel);
    connect(view, &View::desktopLyricsToggled, w, [w](bool enabled) { w->applyDesktopLyricsEnabled(enabled, true); });
    connect(view, &View::previousClicked, w, &MainWindow::playPrevious);
    connect(view, &View::nextClicked, w, &MainWindow::playNext);
    connect(view, &View::playPauseRequested, w, &MainWindow::togglePlaybackForSystemUi);
    connect(view, &View::seekRequested, w, &MainWindow::seekPlaybackForUi);
    connect(view, &View::playModeClicked, w->playback(), &PlaybackController::togglePlayMode);
}

void PlaybackWiring::connectDesktopLyrics()
{
    MainWindow* w = m_window;
    DesktopLrc* lyrics = w->desktopLyrics();
    PlayerEngine* engine = w->engine();
    PlayerPage* page = w->playerPage();
    connect(lyrics, &DesktopLrc::previousRequested, w, &MainWindow::playPrevious);
    connect(lyrics, &DesktopLrc::nextRequested, w, &MainWindow::playNext);
    connect(lyrics, &DesktopLrc::playPauseRequested, w, &MainWindow::togglePlaybackForSystemUi);
    connect(lyrics, &DesktopLrc::seekRequested, w, &MainWindow::seekPlaybackForUi);
    connect(lyrics, &DesktopLrc::closeRequested, w, [w] { w->applyDesktopLyricsEnabled(false, true); });

    connect(engine, &PlayerEngine::positionChanged, page, &PlayerPage::updateLyricHighlight);
    connect(engine, &PlayerEngine::positionChanged, lyrics, &DesktopLrc::updatePosition);
    connect(engine, &PlayerEngine::durationChanged, lyrics, &DesktopLrc::setDuration);
    // The window deletes the desktop lyrics window before its own end: each
    // answer asks for it afresh.
    connect(engine, &PlayerEngine::stateChanged, w, [w](PlayerEngine::PlaybackState state) {
        DesktopLrc* lyrics = w->desktopLyrics();
        if (!lyrics)
            return;
        // Playing gives true and true, Paused gives false and true, and any other state gives
        // false for both.
        lyrics->setPlaybackState(state == PlayerEngine::Playing);
        lyrics->setPlaybackAvailable(state == PlayerEngine::Playing || state == PlayerEngine::Paused);
    });
    // The context is this object, because the lambda writes its member; the connection ends with
    // it.
    connect(engine, &PlayerEngine::musicStarted, this, [this, w, engine, page](const MusicInfo& track) {
        DesktopLrc* lyrics = w->desktopLyrics();
        if (!lyrics)
            return;
        // Comes before the key check, so a resume of the same track after a stop makes the
        // controls available again.
        lyrics->setPlaybackAvailable(true);
        // The engine says so on every entry into playing; a resume after a
        // pause keeps the window's lines and the line it shows.
        const QString key = PlaylistManager::trackKey(track);
        // Tracks A, A, B, A in turn pass this check on the first, third and fourth start. The key
        // is stored only while a lyrics window exists.
        if (key == m_desktopLrcTrackKey)
            return;
        m_desktopLrcTrackKey = key;
        lyrics->setCurrentSong(track.title, track.artist);
        // Takes the duration the engine knows now; a later change arrives through durationChanged.
        lyrics->setDuration(engine->duration());
        page->emitDesktopLyricsPayload();
    });
    connect(page, &PlayerPage::lyricsPayloadReady, w, [w](const QString& lrcText) {
        if (DesktopLrc* lyrics = w->desktopLyrics())
            lyrics->loadLrcText(lrcText);
    });
}
