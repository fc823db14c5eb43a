/*
 * Translates player state into calls on the system media bridge and keeps the last values for the
 * getters. updateFromEngineState sets the status that the position paths depend on: both the timer
 * and onPositionMsChanged send a position only while it is Playing, so a late tick cannot turn a
 * paused display back to playing.
 */
#include "playback/SystemMediaController.h"

#include "playback/platform/VeskSystemMediaBridge.h"

#include <QTimer>

#include <cmath>

SystemMediaController::SystemMediaController(QObject* parent)
    : QObject(parent)
{
    m_bridge = new VeskSystemMediaBridge(this);
}

SystemMediaController::~SystemMediaController()
{
    // The bridge is a child and would be deleted by QObject anyway, but only after this class's
    // members are gone; here teardown runs first, with the controller still whole.
    if (m_bridge) {
        m_bridge->teardown();
        delete m_bridge;
        m_bridge = nullptr;
    }
}

void SystemMediaController::setHostWindow(QWidget* window)
{
    m_hostWindow = window;
}

void SystemMediaController::setPlayerEngine(PlayerEngine* engine)
{
    m_playerEngine = engine;
}

void SystemMediaController::updateFromEngineState(PlayerEngine::PlaybackState state)
{
    // Values other than 1 and 2 count as stopped. Without an engine the position is sent as 0.
    const int s = int(state);
    m_playbackStatus = s == 1 ? QStringLiteral("Playing") : s == 2 ? QStringLiteral("Paused") : QStringLiteral("Stopped");
    const qint64 position = m_playerEngine ? m_playerEngine->position() : 0;
    if (m_bridge)
        m_bridge->applyPlaybackState(s, position, s == 1 ? 1.0 : 0.0);
    if (s == 1) {
        // Created on the first play and reused afterwards.
        if (!m_positionTimer) {
            m_positionTimer = new QTimer(this);
            m_positionTimer->setInterval(kPositionRefreshMs);
            connect(m_positionTimer, &QTimer::timeout, this, &SystemMediaController::refreshPosition);
        }
        m_positionTimer->start();
    } else if (m_positionTimer) {
        m_positionTimer->stop();
    }
}

void SystemMediaController::refreshPosition()
{
    if (m_playerEngine && m_bridge && m_playbackStatus == QLatin1String("Playing"))
        m_bridge->applyPlaybackState(1, m_playerEngine->position(), 1.0);
}

void SystemMediaController::updateMetadata(const MusicInfo& music, qint64 durationMs)
{
    if (!m_bridge)
        return;
    // The larger length wins, so an unknown 0 on one side does no harm: 200 s against 215500 ms
    // gives 215.5.
    const double durationSec = qMax(double(music.duration), double(durationMs) / 1000.0);
    m_bridge->applyTrack(music.title, music.artist, music.album, music.id, music.coverUrl, durationSec);
}

void SystemMediaController::updateCapabilities(bool canGoNext, bool canGoPrevious, bool canSeek)
{
    m_canGoNext = canGoNext;
    m_canGoPrevious = canGoPrevious;
    m_canSeek = canSeek;
    if (m_bridge)
        m_bridge->applyCapabilities(canGoNext, canGoPrevious, canSeek);
}

void SystemMediaController::updateLoopShuffle(const QString& playMode)
{
    // Random play reports the loop as None and sets shuffle instead; an unknown mode gives None
    // without shuffle.
    m_loopStatus = playMode == QLatin1String("list")     ? QStringLiteral("Playlist")
                   : playMode == QLatin1String("single") ? QStringLiteral("Track")
                                                         : QStringLiteral("None");
    m_shuffle = playMode == QLatin1String("random");
    if (m_bridge)
        m_bridge->applyLoopShuffle(m_loopStatus, m_shuffle);
}

void SystemMediaController::syncVolumeFromEngine(double volume)
{
    // NaN is caught first because comparisons with it are false, so clamping cannot be relied on.
    // A volume of 1.4 becomes 1.0.
    m_volume = std::isnan(volume) ? 0.0 : qBound(0.0, volume, 1.0);
    if (m_bridge)
        m_bridge->applyVolume(m_volume);
}

void SystemMediaController::notifySeeked(qint64 positionUs)
{
    if (m_bridge)
        m_bridge->emitSeeked(positionUs);
}

void SystemMediaController::onPositionMsChanged(qint64 positionMs)
{
    if (m_bridge && m_playbackStatus == QLatin1String("Playing"))
        m_bridge->applyPlaybackState(1, positionMs, 1.0);
}
