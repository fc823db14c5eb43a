#include "playback/DecodedBufferTap.h"

#include "app/AppLog.h"

#include <QAudioDecoder>
#include <QDebug>
#include <QTimer>

DecodedBufferTap::DecodedBufferTap(QObject* parent)
    : QObject(parent)
{
    m_clock = new QTimer(this);
    m_clock->setInterval(20);
    connect(m_clock, &QTimer::timeout, this, &DecodedBufferTap::pump);
    m_sinceReport.start();
}

DecodedBufferTap::~DecodedBufferTap()
{
    if (m_decoder)
        m_decoder->stop();
}

void DecodedBufferTap::setSource(const QUrl& url)
{
    m_source = url;
    m_positionMs = 0;
    m_sinceReport.restart();
    restartDecoder();
}

void DecodedBufferTap::restartDecoder()
{
    m_hasHeld = false;
    m_held = QAudioBuffer();
    m_finished = false;
    m_decodedUpToMs = 0;
    if (m_decoder) {
        m_decoder->disconnect(this);
        m_decoder->stop();
        m_decoder->deleteLater();
        m_decoder = nullptr;
    }
    if (m_source.isEmpty())
        return;
    m_decoder = new QAudioDecoder(this);
    connect(m_decoder, &QAudioDecoder::bufferReady, this, &DecodedBufferTap::pump);
    connect(m_decoder, &QAudioDecoder::finished, this, [this] { m_finished = true; });
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, [this] {
        qDebug() << "[Player] 解码旁路出错:" << m_decoder->errorString() << AppLog::safeUrl(m_source);
        m_finished = true;
    });
    m_decoder->setSource(m_source);
    m_decoder->start();
}

void DecodedBufferTap::setPosition(qint64 ms)
{
    m_positionMs = qMax<qint64>(0, ms);
    m_sinceReport.restart();
    // A jump back behind what was already decoded needs the decoder from the
    // start again; a jump forward is caught up by dropping buffers in pump().
    const qint64 decoderPlaceMs = m_hasHeld ? m_held.startTime() / 1000 : m_decodedUpToMs;
    if (m_positionMs + kResyncMs < decoderPlaceMs)
        restartDecoder();
    pump();
}

void DecodedBufferTap::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_positionMs = estimatedPositionMs();
    m_sinceReport.restart();
    m_playing = playing;
    if (playing)
        m_clock->start();
    else
        m_clock->stop();
}

qint64 DecodedBufferTap::estimatedPositionMs() const
{
    if (!m_playing)
        return m_positionMs;
    // Position reports come every ~100 ms; never run far ahead of the last one.
    return m_positionMs + qMin<qint64>(m_sinceReport.elapsed(), 500);
}

void DecodedBufferTap::pump()
{
    if (!m_decoder)
        return;
    const qint64 pos = estimatedPositionMs();
    for (;;) {
        if (!m_hasHeld) {
            if (!m_decoder->bufferAvailable())
                return;
            m_held = m_decoder->read();
            if (!m_held.isValid())
                continue;
            m_hasHeld = true;
            m_decodedUpToMs = (m_held.startTime() + m_held.duration()) / 1000;
        }
        const qint64 startMs = m_held.startTime() / 1000;
        const qint64 endMs = (m_held.startTime() + m_held.duration()) / 1000;
        if (endMs < pos - kResyncMs) { // far behind the player: skipping after a seek
            m_hasHeld = false;
            continue;
        }
        if (startMs > pos + kLeadMs)
            return;
        const QAudioBuffer due = m_held;
        m_hasHeld = false;
        m_held = QAudioBuffer();
        emit audioBufferReceived(due);
        if (!m_decoder) // a receiver changed the source
            return;
    }
}
