#pragma once

#include <QAudio>
#include <QObject>

class QIODevice;

// The stem mix's audio output in push mode: the seam between StemAudioMixer
// and the system's audio output, so the mix can be captured as PCM.
class StemAudioSink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Sets the buffer size and starts the output; returns the device to write
    // the PCM to, or null when the output could not start.
    virtual QIODevice* start(qsizetype bufferBytes) = 0;
    virtual void stop() = 0;
    virtual QAudio::State state() const = 0;
    virtual QAudio::Error error() const = 0;
};
