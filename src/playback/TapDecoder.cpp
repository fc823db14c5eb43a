/*
 * Decodes a source on a thread of its own and passes buffers on against credit. start, grant and
 * release only queue their work to that thread, so it runs there in turn and needs no lock.
 * release ends the object, which then deletes itself and stops its thread; the pointer must not be
 * used after it.
 */
#include "playback/TapDecoder.h"

#include "playback/AudioFileSlice.h"

#include <QAudioDecoder>
#include <QThread>

#include <atomic>

namespace {
// Releases asked for but not yet carried out. Atomic because the caller's thread raises it and the
// decoder's thread lowers it.
std::atomic<int> g_lingering{0};
}

TapDecoder* TapDecoder::create(const QUrl& source, qint64 fromMs, bool slice)
{
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("TapDecoder"));
    // Created without a parent, since Qt cannot move an object with a parent to another thread.
    auto* decoder = new TapDecoder(source, fromMs, slice);
    decoder->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return decoder;
}

TapDecoder::TapDecoder(const QUrl& source, qint64 fromMs, bool slice)
    : m_source(source)
    , m_fromMs(fromMs)
    , m_slice(slice)
{
}

int TapDecoder::lingering()
{
    return g_lingering.load();
}

void TapDecoder::start()
{
    QMetaObject::invokeMethod(this, [this] { startHere(); }, Qt::QueuedConnection);
}

void TapDecoder::grant(int buffers)
{
    QMetaObject::invokeMethod(
        this,
        [this, buffers] {
            // Unspent credit adds up. Draining at once delivers buffers that were already waiting.
            m_credit += buffers;
            drain();
        },
        Qt::QueuedConnection);
}

void TapDecoder::release()
{
    ++g_lingering;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_decoder) {
                // Disconnected first, so that stopping sends no more signals to this object.
                m_decoder->disconnect(this);
                m_decoder->stop();
                delete m_decoder;
                m_decoder = nullptr;
            }
            --g_lingering;
            QThread* own = thread();
            // Deleted when its thread ends, right after this.
            deleteLater();
            own->quit();
        },
        Qt::QueuedConnection);
}

void TapDecoder::startHere()
{
    m_decoder = new QAudioDecoder(this);
    // Qt 6.4's GStreamer decoder fails MP3 without an output format.
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(2);
    format.setSampleRate(44100);
    m_decoder->setAudioFormat(format);
    AudioFileSlice* slice = nullptr;
    // If no slice can be opened, the whole source is decoded with offset 0.
    if (m_slice && m_source.isLocalFile())
        slice = AudioFileSlice::open(m_source.toLocalFile(), m_fromMs, m_decoder);
    m_onSlice = slice != nullptr;
    m_offsetUs = slice ? slice->startUs() : 0;
    if (slice)
        m_decoder->setSourceDevice(slice);
    else
        m_decoder->setSource(m_source);
    connect(m_decoder, &QAudioDecoder::bufferReady, this, &TapDecoder::drain);
    connect(m_decoder, &QAudioDecoder::finished, this, &TapDecoder::finished);
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            [this] { emit failed(m_decoder->errorString(), m_onSlice); });
    // Sent before decoding starts, so the offset is announced ahead of the first buffer.
    emit begins(m_offsetUs, m_onSlice);
    m_decoder->start();
}

void TapDecoder::drain()
{
    // Without credit, buffers stay in the decoder until the next grant. With an offset of 30000000
    // µs, a buffer at 500000 is rebuilt to start at 30500000; a negative start time means unknown
    // and is left alone.
    while (m_decoder && m_credit > 0 && m_decoder->bufferAvailable()) {
        QAudioBuffer buffer = m_decoder->read();
        if (!buffer.isValid())
            return;
        // A slice's decoder counts from the slice's start: move to track time.
        if (m_offsetUs != 0 && buffer.startTime() >= 0)
            buffer = QAudioBuffer(QByteArray(buffer.constData<char>(), buffer.byteCount()), buffer.format(),
                                  buffer.startTime() + m_offsetUs);
        --m_credit;
        emit decoded(buffer);
    }
}
