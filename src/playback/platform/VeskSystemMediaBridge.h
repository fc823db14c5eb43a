#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "playback/SystemMediaController.h"
class QDBusMessage;

// The system's now-playing display and remote commands over MPRIS 2 on the
// session bus: the object /org/mpris/MediaPlayer2 with the interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, under the bus name
// org.mpris.MediaPlayer2.vezorivev (or a ".instance<pid>" variant when that
// name is taken). Commands from the bus become the controller's signals; with
// the controller cleared (teardown) they emit nothing. Without a session bus
// the bridge logs once and every call is a quiet no-op. GUI thread only.
class VeskSystemMediaBridge : public QObject
{
    Q_OBJECT
public:
    explicit VeskSystemMediaBridge(SystemMediaController* ctrl, QObject* parent = nullptr);
    ~VeskSystemMediaBridge() override;

    SystemMediaController* ctrl() const { return m_ctrl; }
    void setCtrl(SystemMediaController* ctrl) { m_ctrl = ctrl; }

    // Unregisters from the bus, clears the controller and the published data.
    void teardown();

    // A new track: replaces the metadata; the position is 0 until the next state update.
    void applyTrack(const QString& title, const QString& artist, const QString& album, int musicId,
                    const QString& coverUrl, double durationSec);
    // state: 0 stopped, 1 playing, 2 paused.
    void applyPlaybackState(int state, qint64 positionMs, double playbackRate);
    void applyCapabilities(bool canGoNext, bool canGoPrevious, bool canSeek);
    void applyLoopShuffle(const QString& loopStatus, bool shuffle);
    void applyVolume(double volume);
    void emitSeeked(qint64 positionUs);

    bool isRegistered() const { return m_registered; }
    QString busName() const { return m_busName; }

    static QString trackIdPath(int musicId);

    // ---- read and called by the D-Bus adaptors ----
    QString playbackStatusText() const;
    QVariantMap metadata() const { return m_metadata; }
    qint64 positionUs() const;
    QString loopStatus() const { return m_loopStatus; }
    bool shuffle() const { return m_shuffle; }
    double volume() const { return m_volume; }
    bool canGoNext() const { return m_canGoNext; }
    bool canGoPrevious() const { return m_canGoPrevious; }
    bool canSeek() const { return m_canSeek; }
    bool canControl() const { return !m_ctrl.isNull(); }

    void requestRaise();
    void requestQuit();
    void requestNext();
    void requestPrevious();
    void requestPlay();
    void requestPause();
    void requestPlayPause();
    void requestStop();
    void requestSeek(qint64 offsetUs);
    void requestSetPosition(const QString& trackId, qint64 positionUs);
    void requestLoopStatus(const QString& status);
    void requestShuffle(bool shuffle);
    void requestVolume(double volume);
    void refuseOpenUri(const QDBusMessage& message);

    static const QString kObjectPath;
    static const QString kServiceName;
    static const QString kRootInterface;
    static const QString kPlayerInterface;

private:
    void publishChanged(const QString& interfaceName, const QVariantMap& changed);

    QPointer<SystemMediaController> m_ctrl;
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_registered = false;
    QString m_busName;

    QVariantMap m_metadata;
    QString m_trackId;
    qint64 m_lengthUs = 0;
    int m_state = 0;
    qint64 m_positionMs = 0;
    double m_rate = 0.0;
    QElapsedTimer m_sincePosition;
    QString m_loopStatus = QStringLiteral("None");
    bool m_shuffle = false;
    double m_volume = 1.0;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
    bool m_canSeek = false;
};
