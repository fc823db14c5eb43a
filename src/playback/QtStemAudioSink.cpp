/*
 * Forwards each call to one QAudioSink, built in the constructor and owned by this object as its
 * child; the buffer size goes in before start() because a running sink no longer takes it.
 */
#include "playback/QtStemAudioSink.h"

#include <QAudioSink>
#include <QMediaDevices>

QtStemAudioSink::QtStemAudioSink(const QAudioFormat& format, const QAudioDevice& device, QObject* parent)
    : StemAudioSink(parent)
{
    const QAudioDevice target = device.isNull() ? QMediaDevices::defaultAudioOutput() : device;
    m_sink = new QAudioSink(target, format, this);
}

QIODevice* QtStemAudioSink::start(qsizetype bufferBytes)
{
    m_sink->setBufferSize(bufferBytes);
    return m_sink->start();
}

void QtStemAudioSink::stop()
{
    m_sink->stop();
}

QAudio::State QtStemAudioSink::state() const
{
    return m_sink->state();
}

QAudio::Error QtStemAudioSink::error() const
{
    return m_sink->error();
}
