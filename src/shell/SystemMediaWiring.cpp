/*
 * Ties the system's media controls to the player, in both directions. Requests from the controls
 * go to the main window, the engine or, for loop and shuffle, through applyMode to the shared room
 * or the local queue. Changes in the engine, the queue and the playback controller mostly end in
 * refresh, which pushes a full picture of the current state to the controller. While a room is
 * active, the room supplies the track, mode and playing state instead of the local queue.
 */
#include "shell/SystemMediaWiring.h"

#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "playback/SystemMediaController.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/MainWindow.h"
#include "shell/PlaybackController.h"
#include "shell/RoomFollower.h"

#include <QCoreApplication>

SystemMediaWiring::SystemMediaWiring(MainWindow* window, RoomFollower* room, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_room(room)
    , m_controller(new SystemMediaController(window))
{
    MainWindow* w = window;
    PlayerEngine* engine = w->engine();
    SystemMediaController* media = m_controller;
    media->setHostWindow(w);
    media->setPlayerEngine(engine);
    connect(media, &SystemMediaController::raiseRequested, w, [w] { w->bringToFront(); });
    connect(media, &SystemMediaController::quitRequested, qApp, &QCoreApplication::quit);
    connect(media, &SystemMediaController::nextRequested, w, &MainWindow::playNext);
    connect(media, &SystemMediaController::previousRequested, w, &MainWindow::playPrevious);
    connect(media, &SystemMediaController::playPauseRequested, w, &MainWindow::togglePlaybackForSystemUi);
    connect(media, &SystemMediaController::playRequested, w, &MainWindow::resumePlaybackForSystemUi);
    connect(media, &SystemMediaController::pauseRequested, w, &MainWindow::pausePlaybackForSystemUi);
    connect(media, &SystemMediaController::stopRequested, w, &MainWindow::stopPlaybackForSystemUi);
    // The controller speaks microseconds, the player milliseconds: 1,500,000 becomes 1500.
    // Negative targets are held at 0.
    connect(media, &SystemMediaController::seekAbsoluteUs, w,
            [w](qint64 positionUs) { w->seekPlaybackForUi(qMax<qint64>(0, positionUs / 1000)); });
    // The offset is added to the engine's position at the time of the request. At 3000 ms, an
    // offset of -5,000,000 us gives -2000, which is held at 0.
    connect(media, &SystemMediaController::seekRelativeUs, w, [w, engine](qint64 offsetUs) {
        w->seekPlaybackForUi(qMax<qint64>(0, engine->position() + offsetUs / 1000));
    });
    // Both the local and the room word are worked out here, and applyMode uses just one of them.
    connect(media, &SystemMediaController::loopStatusSetRequested, this, [this](const QString& status) {
        applyMode(localModeForLoopStatus(status, PlaylistManager::instance()->playMode()),
                  roomModeForLoopStatus(status));
    });
    connect(media, &SystemMediaController::shuffleSetRequested, this, [this](bool shuffle) {
        applyMode(localModeForShuffle(shuffle, PlaylistManager::instance()->playMode()), roomModeForShuffle(shuffle));
    });
    connect(media, &SystemMediaController::volumeSetByOs, engine,
            [engine](double volume) { engine->setVolume(float(volume)); });

    connect(engine, &PlayerEngine::stateChanged, this, &SystemMediaWiring::refresh);
    connect(engine, &PlayerEngine::mediaPlaybackStateChanged, this, &SystemMediaWiring::refresh);
    connect(engine, &PlayerEngine::fadeComplete, this, &SystemMediaWiring::refresh);
    connect(engine, &PlayerEngine::durationChanged, this, &SystemMediaWiring::refresh);
    // Position changes go straight to the controller, so a position tick doesn't push the metadata
    // and modes again.
    connect(engine, &PlayerEngine::positionChanged, media, &SystemMediaController::onPositionMsChanged);
    auto* queue = PlaylistManager::instance();
    connect(queue, &PlaylistManager::playlistChanged, this, &SystemMediaWiring::refresh);
    connect(queue, &PlaylistManager::playModeChanged, this, [this, w] {
        refresh();
        w->syncPlayModeUi();
    });
    connect(engine, &PlayerEngine::volumeChanged, media,
            [media](float volume) { media->syncVolumeFromEngine(volume); });

    PlaybackController* road = w->playback();
    connect(road, &PlaybackController::systemMediaRefreshRequested, this, &SystemMediaWiring::refresh);
    // Back to microseconds: 1500 ms is reported as 1,500,000.
    connect(road, &PlaybackController::seeked, media,
            [media](qint64 positionMs) { media->notifySeeked(positionMs * 1000); });
    // Gives the controls a state before the first signal arrives.
    refresh();
}

// In a room just the room's mode is set, and the local queue keeps its own. Otherwise the queue's
// mode changes, and the window and the controls are brought in line at once.
void SystemMediaWiring::applyMode(const QString& localMode, const QString& roomMode)
{
    if (TogetherRoomClient* room = m_room->activeRoom()) {
        room->setPlayMode(roomMode);
        return;
    }
    PlaylistManager::instance()->setPlayMode(localMode);
    m_window->syncPlayModeUi();
    refresh();
}

void SystemMediaWiring::refresh()
{
    PlayerEngine* engine = m_window->engine();
    if (!engine)
        return;
    // Duration and volume still come from the local engine here; the return keeps the local queue
    // from overwriting the room's state.
    if (TogetherRoomClient* room = m_room->activeRoom()) {
        const MusicInfo track = RoomFollower::togetherEntryToMusicInfo(RoomFollower::currentEntry(room));
        const bool hasItems = !room->playlist().value(QStringLiteral("items")).toList().isEmpty();
        m_controller->updateCapabilities(hasItems, hasItems, track.id > 0);
        // The room's repeat word is translated first, because updateLoopShuffle is given the
        // queue's words in the local branch.
        m_controller->updateLoopShuffle(
            RoomFollower::playModeForRepeatMode(room->playlist().value(QStringLiteral("repeatMode")).toString()));
        m_controller->syncVolumeFromEngine(engine->volume());
        m_controller->updateFromEngineState(room->playback().value(QStringLiteral("playing")).toBool()
                                                ? PlayerEngine::Playing
                                                : PlayerEngine::Paused);
        m_controller->updateMetadata(track, engine->duration());
        return;
    }
    auto* queue = PlaylistManager::instance();
    const bool hasQueue = queue->count() > 0;
    m_controller->updateCapabilities(hasQueue, hasQueue, engine->duration() > 0);
    m_controller->updateLoopShuffle(queue->playMode());
    m_controller->syncVolumeFromEngine(engine->volume());
    m_controller->updateFromEngineState(PlayerEngine::PlaybackState(engine->transportStateForOs()));
    const int index = queue->currentIndex();
    // With no valid current index, such as -1 or an empty queue, a blank track with duration 0
    // replaces the last one.
    if (index >= 0 && index < queue->count())
        m_controller->updateMetadata(queue->playlist().at(index), engine->duration());
    else
        m_controller->updateMetadata(MusicInfo(), 0);
}

// A status other than Playlist or Track ends shuffle but keeps the other modes: random becomes
// list, single stays single.
QString SystemMediaWiring::localModeForLoopStatus(const QString& status, const QString& current)
{
    if (status == QLatin1String("Playlist"))
        return QStringLiteral("list");
    if (status == QLatin1String("Track"))
        return QStringLiteral("single");
    return current == QLatin1String("random") ? QStringLiteral("list") : current;
}

QString SystemMediaWiring::roomModeForLoopStatus(const QString& status)
{
    return status == QLatin1String("Track") ? QStringLiteral("single_repeat") : QStringLiteral("list_repeat");
}

// Switching shuffle off while single is set leaves single alone; just random falls back to list.
QString SystemMediaWiring::localModeForShuffle(bool shuffle, const QString& current)
{
    if (shuffle)
        return QStringLiteral("random");
    return current == QLatin1String("random") ? QStringLiteral("list") : current;
}

QString SystemMediaWiring::roomModeForShuffle(bool shuffle)
{
    return shuffle ? QStringLiteral("shuffle") : QStringLiteral("list_repeat");
}
