#include "playback/DecodedBufferTap.h"

#include "app/AppLog.h"
#include "playback/TapDecoder.h"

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
    releaseDecoder();
}

void DecodedBufferTap::releaseDecoder()
{
    m_decoded.clear();
    m_asked = 0;
    if (!m_decoder)
        return;
    // Its signals still queued are dropped with the connections.
    m_decoder->disconnect(this);
    ++m_decoderNumber;
    std::exchange(m_decoder, nullptr)->release();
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
    // Where the decoder is headed until it says where it begins.
    m_decodedUpToMs = fromMs;
    m_dropBeforeUs = fromMs * 1000;
    releaseDecoder();
    if (m_source.isEmpty()) {
        updateClock();
        return;
    }
    // Near the top a slice gains nothing; the whole file is the safer start.
    const bool slice = m_source.isLocalFile() && fromMs >= kResyncMs && !m_sliceFailed;
    m_decoder = TapDecoder::create(m_source, fromMs, slice);
    TapDecoder* decoder = m_decoder;
    // What a decoder let go had sent already is dropped by its number.
    const quint64 number = ++m_decoderNumber;
    connect(decoder, &TapDecoder::begins, this, [this, number](qint64 startUs, bool) {
        if (number == m_decoderNumber)
            m_decodedUpToMs = startUs / 1000;
    });
    connect(decoder, &TapDecoder::decoded, this, [this, number](const QAudioBuffer& buffer) {
        if (number != m_decoderNumber)
            return;
        m_asked = qMax(0, m_asked - 1);
        m_decoded.append(buffer);
        pump();
    });
    connect(decoder, &TapDecoder::finished, this, [this, number] {
        if (number == m_decoderNumber)
            m_finished = true;
    });
    connect(decoder, &TapDecoder::failed, this, [this, number, fromMs](const QString& message, bool onSlice) {
        if (number != m_decoderNumber)
            return;
        qDebug() << "[Player] 解码旁路出错:" << message << AppLog::safeUrl(m_source);
        m_finished = true;
        if (!onSlice)
            return;
        // The file did not decode from the middle: decode it from its top.
        m_sliceFailed = true;
        QMetaObject::invokeMethod(
            this,
            [this, number, fromMs] {
                if (number == m_decoderNumber)
                    restartDecoder(fromMs);
            },
            Qt::QueuedConnection);
    });
    decoder->start();
    readDecoded(); // asks for the first buffers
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
    const QAudioBuffer buffer = m_decoded.isEmpty() ? QAudioBuffer() : m_decoded.takeFirst();
    const int more = kBuffersAhead - int(m_decoded.size()) - m_asked;
    if (m_decoder && more > 0) {
        m_asked += more;
        m_decoder->grant(more);
    }
    return buffer;
}

void DecodedBufferTap::pump()
{
    if (!m_decoder)
        return;
    const qint64 pos = estimatedPositionMs();
    for (;;) {
        if (!m_hasHeld) {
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
