#pragma once

#include "playback/PlayerEngine.h"
#include "service/MusicInfo.h"

#include <QObject>
#include <QString>

class QTimer;
class QWidget;
class VeskSystemMediaBridge;

// Connects the player to the system's now-playing display and remote commands
// (here MPRIS 2 on the session bus, through VeskSystemMediaBridge). The main
// window feeds it after every change and acts on its signals; it decides
// nothing about playback itself. GUI thread only.
class SystemMediaController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPositionRefreshMs = 900;

    explicit SystemMediaController(QObject* parent = nullptr);
    ~SystemMediaController() override;

    void setHostWindow(QWidget* window);
    void setPlayerEngine(PlayerEngine* engine);
    // `state` as PlayerEngine::transportStateForOs() gives it: 0 stopped, 1 playing, 2 paused.
    void updateFromEngineState(PlayerEngine::PlaybackState state);
    void updateMetadata(const MusicInfo& music, qint64 durationMs);
    void updateCapabilities(bool canGoNext, bool canGoPrevious, bool canSeek);
    void updateLoopShuffle(const QString& playMode);
    void syncVolumeFromEngine(double volume);
    void notifySeeked(qint64 positionUs);

    QString playbackStatus() const { return m_playbackStatus; }
    QString loopStatus() const { return m_loopStatus; }
    bool shuffle() const { return m_shuffle; }
    double volume() const { return m_volume; }
    VeskSystemMediaBridge* bridge() const { return m_bridge; }

public Q_SLOTS:
    void onPositionMsChanged(qint64 positionMs);

Q_SIGNALS:
    void raiseRequested();
    void quitRequested();
    void nextRequested();
    void previousRequested();
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void seekRelativeUs(qint64 deltaUs);
    void seekAbsoluteUs(qint64 positionUs);
    void volumeSetByOs(double volume01);
    void loopStatusSetRequested(const QString& status);
    void shuffleSetRequested(bool shuffle);

private:
    void refreshPosition();

    PlayerEngine* m_playerEngine = nullptr;
    QTimer* m_positionTimer = nullptr;
    QWidget* m_hostWindow = nullptr;
    QString m_playbackStatus = QStringLiteral("Stopped");
    QString m_loopStatus = QStringLiteral("None");
    bool m_shuffle = false;
    double m_volume = 1.0;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
    bool m_canSeek = false;
    VeskSystemMediaBridge* m_bridge = nullptr;
};
