/*
 * Describes the player interface to Qt's meta-object system, which exports the properties, slots
 * and signals declared here over D-Bus. Their capitalised names are the names clients see, so
 * renaming one changes the interface. The lower-case accessors only serve the properties, and some
 * back several of them.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

class VeskSystemMediaBridge;

// org.mpris.MediaPlayer2.Player on the bridge's object.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(VeskSystemMediaBridge* bridge);

    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    // Also backs MinimumRate and MaximumRate, so clients read a range of 1.0 to 1.0.
    double rate() const { return 1.0; }
    void setRate(double) {} // playback runs at one rate only
    bool shuffle() const;
    void setShuffle(bool shuffle);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canSeek() const;
    bool canControl() const;

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // Qt fills in the trailing QDBusMessage itself; D-Bus callers pass only the URI.
    void OpenUri(const QString& Uri, const QDBusMessage& message);

Q_SIGNALS:
    // Declared so that the signal belongs to the exported interface; the bridge's emitSeeked()
    // builds and sends the message directly.
    void Seeked(qlonglong Position);

private:
    // The parent object, not owned here.
    VeskSystemMediaBridge* m_bridge;
};
