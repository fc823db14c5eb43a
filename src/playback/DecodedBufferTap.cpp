#include "playback/DecodedBufferTap.h"

#include "app/AppLog.h"
#include "playback/AudioFileSlice.h"

#include <QAudioDecoder>
#include <QDebug>
#include <QPointer>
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

void DecodedBufferTap::setSource(const QUrl& url, qint64 fromMs)
{
    m_source = url;
    m_positionMs = qMax<qint64>(0, fromMs);
    m_sinceReport.restart();
    m_sliceFailed = false;
    restartDecoder(m_positionMs);
}

void DecodedBufferTap::restartDecoder(qint64 fromMs)
{
    m_hasHeld = false;
    m_held = QAudioBuffer();
    m_finished = false;
    m_decodedUpToMs = 0;
    m_decoderOffsetUs = 0;
    m_dropBeforeUs = fromMs * 1000;
    if (m_decoder) {
        m_decoder->disconnect(this);
        m_decoder->stop();
        m_decoder->deleteLater();
        m_decoder = nullptr;
    }
    if (m_source.isEmpty()) {
        updateClock();
        return;
    }
    m_decoder = new QAudioDecoder(this);
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(2);
    format.setSampleRate(kOutputRate);
    m_decoder->setAudioFormat(format);

    // Near the top a slice gains nothing; the whole file is the safer start.
    AudioFileSlice* slice = nullptr;
    if (m_source.isLocalFile() && fromMs >= kResyncMs && !m_sliceFailed)
        slice = AudioFileSlice::open(m_source.toLocalFile(), fromMs, m_decoder);
    const bool onSlice = slice != nullptr;
    if (onSlice) {
        m_decoderOffsetUs = slice->startUs();
        m_decodedUpToMs = slice->startUs() / 1000;
        m_decoder->setSourceDevice(slice);
    } else {
        m_decoder->setSource(m_source);
    }

    connect(m_decoder, &QAudioDecoder::bufferReady, this, &DecodedBufferTap::pump);
    connect(m_decoder, &QAudioDecoder::finished, this, [this] { m_finished = true; });
    QPointer<QAudioDecoder> decoder = m_decoder;
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, [this, decoder, onSlice, fromMs] {
        qDebug() << "[Player] 解码旁路出错:" << decoder->errorString() << AppLog::safeUrl(m_source);
        m_finished = true;
        if (!onSlice)
            return;
        // The file did not decode from the middle: decode it from its top.
        m_sliceFailed = true;
        QMetaObject::invokeMethod(
            this,
            [this, decoder, fromMs] {
                if (decoder && decoder == m_decoder)
                    restartDecoder(fromMs);
            },
            Qt::QueuedConnection);
    });
    m_decoder->start();
    updateClock();
}

void DecodedBufferTap::setPosition(qint64 ms)
{
    const qint64 previousMs = estimatedPositionMs();
    m_positionMs = qMax<qint64>(0, ms);
    m_sinceReport.restart();
    if (!m_decoder) {
        pump();
        return;
    }
    // Behind what was already decoded: the decoder starts again. Sought far
    // ahead of it on a local file: it starts again near the target, which is
    // far quicker than decoding and dropping everything on the way. A stream
    // has nothing to start from but its top and catches up in pump().
    const qint64 decoderPlaceMs = m_hasHeld ? m_held.startTime() / 1000 : m_decodedUpToMs;
    const bool behind = m_positionMs + kResyncMs < decoderPlaceMs;
    const bool soughtAhead = m_source.isLocalFile() && !m_sliceFailed && qAbs(m_positionMs - previousMs) > kResyncMs
                             && m_positionMs > decoderPlaceMs + kResyncMs;
    if (behind || soughtAhead)
        restartDecoder(m_positionMs);
    pump();
}

void DecodedBufferTap::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_positionMs = estimatedPositionMs();
    m_sinceReport.restart();
    m_playing = playing;
    updateClock();
}

void DecodedBufferTap::updateClock()
{
    // Nothing to release without a decoder: the clock sleeps.
    if (!m_playing || !m_decoder)
        m_clock->stop();
    else if (!m_clock->isActive())
        m_clock->start();
}

qint64 DecodedBufferTap::estimatedPositionMs() const
{
    if (!m_playing)
        return m_positionMs;
    // Position reports come every ~100 ms; never run far ahead of the last one.
    return m_positionMs + qMin<qint64>(m_sinceReport.elapsed(), 500);
}

QAudioBuffer DecodedBufferTap::readDecoded()
{
    const QAudioBuffer buffer = m_decoder->read();
    if (!buffer.isValid() || m_decoderOffsetUs == 0 || buffer.startTime() < 0)
        return buffer;
    // A slice's decoder counts from the slice's start: move to track time.
    return QAudioBuffer(QByteArray(buffer.constData<char>(), buffer.byteCount()), buffer.format(),
                        buffer.startTime() + m_decoderOffsetUs);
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
            m_held = readDecoded();
            if (!m_held.isValid())
                return;
            m_hasHeld = true;
            m_decodedUpToMs = (m_held.startTime() + m_held.duration()) / 1000;
        }
        const qint64 startMs = m_held.startTime() / 1000;
        const qint64 endUs = m_held.startTime() + m_held.duration();
        // Before the place the decoder was started for, or far behind the
        // player (a stream catching up after a seek): never handed out.
        if (endUs <= m_dropBeforeUs || endUs / 1000 < pos - kResyncMs) {
            m_hasHeld = false;
            m_held = QAudioBuffer();
            ++m_skippedBuffers;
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
