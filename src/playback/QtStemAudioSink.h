#pragma once

#include "playback/StemAudioSink.h"

#include <QAudioDevice>
#include <QAudioFormat>

class QAudioSink;

// StemAudioSink on a QAudioSink: the default output of the stem mix.
class QtStemAudioSink : public StemAudioSink
{
    Q_OBJECT
public:
    // A null device means the system's default output.
    QtStemAudioSink(const QAudioFormat& format, const QAudioDevice& device, QObject* parent = nullptr);

    QIODevice* start(qsizetype bufferBytes) override;
    void stop() override;
    QAudio::State state() const override;
    QAudio::Error error() const override;

private:
    QAudioSink* m_sink = nullptr;
};
