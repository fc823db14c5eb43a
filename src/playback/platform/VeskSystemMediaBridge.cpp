/*
 * Keeps a snapshot of the player's state and exposes it over a private session bus connection. The
 * apply functions store new values and announce differences through publishChanged(), while the
 * adaptors read the same fields when a client asks. Commands take the opposite way: a request
 * function checks them against the snapshot and emits a controller signal, leaving the snapshot
 * alone until the player reports back through an apply function. Registration happens once, in the
 * constructor, and m_registered guards what is sent afterwards.
 */
#include "playback/platform/VeskSystemMediaBridge.h"

#include "playback/SystemMediaController.h"
#include "playback/platform/MprisPlayerAdaptor.h"
#include "playback/platform/MprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>

#include <atomic>
#include <cmath>

const QString VeskSystemMediaBridge::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString VeskSystemMediaBridge::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.vezorivev");
const QString VeskSystemMediaBridge::kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString VeskSystemMediaBridge::kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

namespace {
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// Shared by all bridges, so a missing bus is logged once per process and not once per bridge.
std::atomic<bool> g_noBusLogged{false};
// Gives each bridge its own connection name. Qt returns the existing connection for a name already
// in use, so with a shared name one bridge's disconnect would cut off another.
std::atomic<int> g_connectionSerial{0};
// The address is read afresh for every bridge: libdbus remembers the session
// bus address of its first lookup, which would outlive a changed environment.
QDBusConnection connectSessionBus(const QString& name)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return QDBusConnection::connectToBus(address, name);
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}
} // namespace

// m_bus is built from m_connectionName, which works because the header declares the name first;
// members are initialised in declaration order.
VeskSystemMediaBridge::VeskSystemMediaBridge(SystemMediaController* ctrl, QObject* parent)
    : QObject(parent)
    , m_ctrl(ctrl)
    , m_connectionName(QStringLiteral("vezorivev-mpris-%1").arg(++g_connectionSerial))
    , m_bus(connectSessionBus(m_connectionName))
    , m_trackId(kNoTrack)
{
    // Both adaptors must be attached before registerObject() below, which exports the adaptors of
    // this object. As children they are deleted with the bridge.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);

    if (!m_bus.isConnected()) {
        if (!g_noBusLogged.exchange(true))
            qInfo().noquote() << QStringLiteral("[SystemMedia] 没有会话总线，系统媒体控制不可用：%1").arg(m_bus.lastError().message());
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    // The object is exported before a bus name is claimed, so a client that reacts to the name
    // appearing already finds the object there.
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qWarning().noquote() << QStringLiteral("[SystemMedia] MPRIS 对象注册失败：%1").arg(m_bus.lastError().message());
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    // The plain name is tried first. If another instance holds it, process 4242 takes
    // org.mpris.MediaPlayer2.vezorivev.instance4242, and the loop stops at the first name granted.
    const QStringList names = {kServiceName,
                               kServiceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())};
    for (const QString& name : names) {
        if (m_bus.registerService(name)) {
            m_busName = name;
            break;
        }
    }
    // With no name granted, the export and the connection are undone here, because teardown()
    // skips both while m_registered is false.
    if (m_busName.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[SystemMedia] MPRIS 总线名注册失败：%1").arg(m_bus.lastError().message());
        m_bus.unregisterObject(kObjectPath);
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    m_registered = true;
    qInfo().noquote() << QStringLiteral("[SystemMedia] MPRIS 已注册 %1").arg(m_busName);
}

VeskSystemMediaBridge::~VeskSystemMediaBridge()
{
    teardown();
}

// May run more than once: the destructor calls it again after an explicit call, and m_registered
// lets the bus part run only the first time. The controller goes first, so later commands emit
// nothing. Capabilities, loop, shuffle and volume keep their last values.
void VeskSystemMediaBridge::teardown()
{
    m_ctrl = nullptr;
    m_metadata.clear();
    m_trackId = kNoTrack;
    m_lengthUs = 0;
    m_state = 0;
    m_positionMs = 0;
    m_rate = 0.0;
    if (!m_registered)
        return;
    m_registered = false;
    m_bus.unregisterService(m_busName);
    m_bus.unregisterObject(kObjectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// Maps 0 to the NoTrack path, 42 to .../track/42 and -42 to .../track/L42, so local and other ids
// cannot collide. Widening to 64 bits before negating keeps the smallest int from overflowing.
QString VeskSystemMediaBridge::trackIdPath(int musicId)
{
    if (musicId == 0)
        return kNoTrack;
    // Object paths allow no minus sign: local files (negative ids) get an "L".
    if (musicId < 0)
        return QStringLiteral("/org/vezorivev/track/L%1").arg(-qint64(musicId));
    return QStringLiteral("/org/vezorivev/track/%1").arg(musicId);
}

void VeskSystemMediaBridge::applyTrack(const QString& title, const QString& artist, const QString& album, int musicId,
                                       const QString& coverUrl, double durationSec)
{
    Q_UNUSED(coverUrl) // no artwork is published
    QVariantMap meta;
    m_trackId = trackIdPath(musicId);
    meta.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(m_trackId)));
    if (!title.isEmpty())
        meta.insert(QStringLiteral("xesam:title"), title);
    // MPRIS defines the artist as a list of strings, so the single text is wrapped in one.
    if (!artist.isEmpty())
        meta.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    if (!album.isEmpty())
        meta.insert(QStringLiteral("xesam:album"), album);
    // A length of 0 means unknown and lifts the upper limit in positionUs() and
    // requestSetPosition(). Zero, negative, infinite and NaN durations end up so; 215.5 seconds
    // becomes 215500000 microseconds.
    m_lengthUs = 0;
    if (durationSec > 0 && std::isfinite(durationSec)) {
        m_lengthUs = qint64(std::llround(durationSec * 1000000.0));
        meta.insert(QStringLiteral("mpris:length"), m_lengthUs);
    }
    m_metadata = meta;
    // The previous track's elapsed time is dropped until the next state update.
    m_positionMs = 0;
    // A rate of 0 holds the position at 0 even if the state still says playing, until
    // applyPlaybackState() brings the new track's values.
    m_rate = 0.0;
    m_sincePosition.start();
    publishChanged(kPlayerInterface, {{QStringLiteral("Metadata"), m_metadata}});
}

// Stores a position together with the moment it was taken, from which positionUs() counts on. The
// position itself is not announced; a signal goes out only when the status text changes, so
// repeated updates while playing stay silent.
void VeskSystemMediaBridge::applyPlaybackState(int state, qint64 positionMs, double playbackRate)
{
    const QString before = playbackStatusText();
    m_state = state;
    m_positionMs = qMax<qint64>(0, positionMs);
    m_rate = playbackRate;
    m_sincePosition.start();
    const QString after = playbackStatusText();
    if (after != before)
        publishChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), after}});
}

// Compares with the old values before storing the new ones and puts all differences in one signal.
// If nothing changed the map is empty and publishChanged() sends nothing.
void VeskSystemMediaBridge::applyCapabilities(bool canGoNext, bool canGoPrevious, bool canSeek)
{
    QVariantMap changed;
    if (canGoNext != m_canGoNext)
        changed.insert(QStringLiteral("CanGoNext"), canGoNext);
    if (canGoPrevious != m_canGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), canGoPrevious);
    if (canSeek != m_canSeek)
        changed.insert(QStringLiteral("CanSeek"), canSeek);
    m_canGoNext = canGoNext;
    m_canGoPrevious = canGoPrevious;
    m_canSeek = canSeek;
    publishChanged(kPlayerInterface, changed);
}

void VeskSystemMediaBridge::applyLoopShuffle(const QString& loopStatus, bool shuffle)
{
    QVariantMap changed;
    if (loopStatus != m_loopStatus)
        changed.insert(QStringLiteral("LoopStatus"), loopStatus);
    if (shuffle != m_shuffle)
        changed.insert(QStringLiteral("Shuffle"), shuffle);
    m_loopStatus = loopStatus;
    m_shuffle = shuffle;
    publishChanged(kPlayerInterface, changed);
}

void VeskSystemMediaBridge::applyVolume(double volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    publishChanged(kPlayerInterface, {{QStringLiteral("Volume"), volume}});
}

// The stored position is updated even without a bus and is cut to whole milliseconds: 1234567
// microseconds is kept as 1234, while the signal carries the full value.
void VeskSystemMediaBridge::emitSeeked(qint64 positionUs)
{
    m_positionMs = qMax<qint64>(0, positionUs / 1000);
    m_sincePosition.start();
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral("Seeked"));
    signal << qlonglong(positionUs);
    m_bus.send(signal);
}

QString VeskSystemMediaBridge::playbackStatusText() const
{
    switch (m_state) {
    case 1: return QStringLiteral("Playing");
    case 0: return QStringLiteral("Stopped");
    default: return QStringLiteral("Paused");
    }
}

// Works out the current position from the last report, so the player need not send steady updates.
// Reported at 10000 ms with rate 1.0 and read 2500 ms later, it gives 12500000 microseconds; a
// known length of 12 seconds limits that to 12000000. Stopped or paused, the reported value
// stands.
qint64 VeskSystemMediaBridge::positionUs() const
{
    qint64 ms = m_positionMs;
    if (m_state == 1 && m_rate > 0 && m_sincePosition.isValid())
        ms += qint64(double(m_sincePosition.elapsed()) * m_rate);
    if (m_lengthUs > 0)
        ms = qMin(ms, m_lengthUs / 1000);
    return ms * 1000;
}

// The controller is held in a QPointer, which becomes null when the controller is deleted, so this
// test covers that case as well as teardown().
void VeskSystemMediaBridge::requestRaise()
{
    if (m_ctrl)
        Q_EMIT m_ctrl->raiseRequested();
}

void VeskSystemMediaBridge::requestQuit()
{
    if (m_ctrl)
        Q_EMIT m_ctrl->quitRequested();
}

// The capability is checked here too, since a client may call Next without looking at CanGoNext.
void VeskSystemMediaBridge::requestNext()
{
    if (m_ctrl && m_canGoNext)
        Q_EMIT m_ctrl->nextRequested();
}

void VeskSystemMediaBridge::requestPrevious()
{
    if (m_ctrl && m_canGoPrevious)
        Q_EMIT m_ctrl->previousRequested();
}

void VeskSystemMediaBridge::requestPlay()
{
    if (m_ctrl)
        Q_EMIT m_ctrl->playRequested();
}

void VeskSystemMediaBridge::requestPause()
{
    if (m_ctrl)
        Q_EMIT m_ctrl->pauseRequested();
}

void VeskSystemMediaBridge::requestPlayPause()
{
    if (m_ctrl)
        Q_EMIT m_ctrl->playPauseRequested();
}

void VeskSystemMediaBridge::requestStop()
{
    if (m_ctrl)
        Q_EMIT m_ctrl->stopRequested();
}

// A negative offset seeks backwards. The target is not limited here; the controller's receiver
// gets the raw offset.
void VeskSystemMediaBridge::requestSeek(qint64 offsetUs)
{
    if (m_ctrl && m_canSeek)
        Q_EMIT m_ctrl->seekRelativeUs(offsetUs);
}

// The id check drops a late request meant for the previous track, which would otherwise move the
// new one. A position equal to the length is still accepted.
void VeskSystemMediaBridge::requestSetPosition(const QString& trackId, qint64 positionUs)
{
    // Only for the track being shown, within its length.
    if (!m_ctrl || !m_canSeek || trackId != m_trackId || trackId == kNoTrack || positionUs < 0)
        return;
    if (m_lengthUs > 0 && positionUs > m_lengthUs)
        return;
    Q_EMIT m_ctrl->seekAbsoluteUs(positionUs);
}

// Only the three values MPRIS defines pass, and they are case-sensitive; other text is dropped
// without an error to the caller.
void VeskSystemMediaBridge::requestLoopStatus(const QString& status)
{
    if (!m_ctrl)
        return;
    if (status != QLatin1String("None") && status != QLatin1String("Track") && status != QLatin1String("Playlist"))
        return;
    Q_EMIT m_ctrl->loopStatusSetRequested(status);
}

void VeskSystemMediaBridge::requestShuffle(bool shuffle)
{
    if (m_ctrl)
        Q_EMIT m_ctrl->shuffleSetRequested(shuffle);
}

// Infinity and NaN are dropped before the clamp, which has no sensible answer for NaN. A request
// of 1.4 is passed on as 1.0, and m_volume changes only through applyVolume().
void VeskSystemMediaBridge::requestVolume(double volume)
{
    if (!m_ctrl || !std::isfinite(volume))
        return;
    Q_EMIT m_ctrl->volumeSetByOs(qBound(0.0, volume, 1.0));
}

// Marking the reply as delayed stops Qt from sending its own empty success reply when the slot
// returns, so the caller gets just this error.
void VeskSystemMediaBridge::refuseOpenUri(const QDBusMessage& message)
{
    message.setDelayedReply(true);
    m_bus.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("OpenUri is not supported")));
}

// Sends the standard PropertiesChanged signal with its three arguments: the interface, the new
// values and a list of invalidated names, which stays empty because the values are included.
void VeskSystemMediaBridge::publishChanged(const QString& interfaceName, const QVariantMap& changed)
{
    if (!m_registered || changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interfaceName << changed << QStringList();
    m_bus.send(signal);
}
