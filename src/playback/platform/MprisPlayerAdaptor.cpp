/*
 * Forwards the D-Bus player interface to the bridge and keeps no playback state of its own.
 * Property reads return what the bridge holds at that moment, while writes and method calls become
 * its request functions. Those decide whether a command passes, so nothing here checks a range, a
 * capability or whether a controller exists.
 */
#include "playback/platform/MprisPlayerAdaptor.h"

#include "playback/platform/VeskSystemMediaBridge.h"

// The bridge is also the QObject parent, so it deletes this adaptor and the pointer stays valid
// for the adaptor's lifetime.
MprisPlayerAdaptor::MprisPlayerAdaptor(VeskSystemMediaBridge* bridge)
    : QDBusAbstractAdaptor(bridge)
    , m_bridge(bridge)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_bridge->playbackStatusText();
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_bridge->loopStatus();
}

void MprisPlayerAdaptor::setLoopStatus(const QString& status)
{
    m_bridge->requestLoopStatus(status);
}

bool MprisPlayerAdaptor::shuffle() const
{
    return m_bridge->shuffle();
}

void MprisPlayerAdaptor::setShuffle(bool shuffle)
{
    m_bridge->requestShuffle(shuffle);
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_bridge->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_bridge->volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    m_bridge->requestVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_bridge->positionUs();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_bridge->canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_bridge->canGoPrevious();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_bridge->canSeek();
}

bool MprisPlayerAdaptor::canControl() const
{
    return m_bridge->canControl();
}

void MprisPlayerAdaptor::Next()
{
    m_bridge->requestNext();
}

void MprisPlayerAdaptor::Previous()
{
    m_bridge->requestPrevious();
}

void MprisPlayerAdaptor::Pause()
{
    m_bridge->requestPause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_bridge->requestPlayPause();
}

void MprisPlayerAdaptor::Stop()
{
    m_bridge->requestStop();
}

void MprisPlayerAdaptor::Play()
{
    m_bridge->requestPlay();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    m_bridge->requestSeek(Offset);
}

// The object path is unwrapped to plain text because the bridge compares it with the id of its
// current track as a string.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    m_bridge->requestSetPosition(TrackId.path(), Position);
}

// The URI is ignored. The message is passed on because the bridge needs it to address the error
// reply to the caller.
void MprisPlayerAdaptor::OpenUri(const QString&, const QDBusMessage& message)
{
    m_bridge->refuseOpenUri(message);
}
