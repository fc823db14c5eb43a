#include "playback/StemDecodeWorker.h"

#include "playback/StemAudioMixer.h"

#include <QAudioDecoder>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QUrl>

struct StemDecodeWorker::Running
{
    Job job;
    QAudioDecoder* decoder = nullptr;
    bool done = false;
    int rate = 0;
    // A chunk stem: every sample so far; the frames its range needs once the
    // rate is known (0 until then).
    QList<float> samples;
    qint64 neededFrames = 0;
    // A whole-track stem: its file and one buffer's samples at a time.
    std::unique_ptr<QFile> file;
    QList<float> scratch;
    bool storeFailed = false;
};

namespace {

// The media framework's shared objects (its integration, device list) belong
// to the GUI thread, never to a worker thread that may end: the first decoder
// of the process is made there, before any worker makes one.
void touchMediaFrameworkOnGuiThread()
{
    static bool done = false;
    if (done || !QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    done = true;
    QAudioDecoder probe;
    Q_UNUSED(probe);
}

} // namespace

StemDecodeWorker* StemDecodeWorker::create()
{
    qRegisterMetaType<StemDecodeWorker::Result>();
    touchMediaFrameworkOnGuiThread();
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("stem decoding"));
    auto* worker = new StemDecodeWorker;
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
    return worker;
}

StemDecodeWorker::~StemDecodeWorker()
{
    dropAll();
}

void StemDecodeWorker::dropAll()
{
    const auto running = m_running;
    m_running.clear();
    for (const auto& r : running) {
        r->done = true;
        r->job.cancelled->store(true);
        if (r->decoder) {
            QObject::disconnect(r->decoder, nullptr, this, nullptr);
            r->decoder->stop();
            delete r->decoder;
            r->decoder = nullptr;
        }
    }
    // Decoders of finished jobs waiting for their deferred deletion go now too.
    qDeleteAll(findChildren<QAudioDecoder*>(Qt::FindDirectChildrenOnly));
}

void StemDecodeWorker::start(const Job& job)
{
    QMetaObject::invokeMethod(this, [this, job] { run(job); }, Qt::QueuedConnection);
}

void StemDecodeWorker::release()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The decoders stop here, on this thread, before it ends: nothing
            // that waits for the thread's end waits on a pipeline.
            dropAll();
            thread()->quit();
        },
        Qt::QueuedConnection);
}

void StemDecodeWorker::run(const Job& job)
{
    if (job.cancelled && job.cancelled->load())
        return;
    auto running = std::make_shared<Running>();
    running->job = job;
    if (!running->job.cancelled)
        running->job.cancelled = std::make_shared<std::atomic_bool>(false);
    m_running.insert(job.id, running);
    if (!job.outputPath.isEmpty()) {
        // The file exists (the owner made it); a file dropped meanwhile is not made again.
        running->file = std::make_unique<QFile>(job.outputPath);
        if (!running->file->open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
            running->storeFailed = true;
            finish(running, false, QString());
            return;
        }
    }

    auto* decoder = new QAudioDecoder(this);
    running->decoder = decoder;
    decoder->setSource(QUrl::fromLocalFile(job.path));
    // Qt 6.4's GStreamer decoder fails MP3 with "Internal data stream error"
    // unless an output format is requested; float stereo at the mix rate is
    // what the stems become anyway (the resampling then only trims the delay).
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(2);
    format.setSampleRate(StemAudioMixer::kOutputRate);
    decoder->setAudioFormat(format);

    connect(decoder, &QAudioDecoder::bufferReady, this, [this, running] {
        if (!running->done)
            drain(running);
    });
    connect(
        decoder, &QAudioDecoder::finished, this,
        [this, running] {
            if (running->done)
                return;
            drain(running);
            if (!running->done)
                finish(running, running->decoder->error() == QAudioDecoder::NoError, running->decoder->errorString());
        },
        Qt::QueuedConnection);
    connect(decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            [this, running](QAudioDecoder::Error) {
                if (!running->done)
                    finish(running, false, running->decoder->errorString());
            });
    decoder->start();
}

void StemDecodeWorker::drain(const std::shared_ptr<Running>& running)
{
    while (!running->done && running->decoder->bufferAvailable()) {
        if (running->job.cancelled->load()) {
            finish(running, false, QString());
            return;
        }
        const QAudioBuffer buffer = running->decoder->read();
        if (!buffer.isValid())
            break;
        if (!take(*running, buffer)) {
            running->storeFailed = true;
            finish(running, false, QString());
            return;
        }
        if (running->neededFrames > 0 && running->samples.size() / 2 >= running->neededFrames) {
            finish(running, true, QString()); // the chunk's range is decoded: the rest is never used
            return;
        }
    }
}

bool StemDecodeWorker::take(Running& running, const QAudioBuffer& buffer)
{
    if (!running.file) {
        const bool firstRate = running.rate <= 0;
        StemAudioMixer::appendStereoSamples(buffer, running.samples, running.rate);
        if (firstRate && running.rate > 0) {
            // resampleChunk skips at most the encoder delay and uses at most
            // the range's frames: anything decoded beyond both is never read.
            const qint64 rangeFrames = qRound64((running.job.endSec - running.job.startSec) * running.rate);
            const qint64 delayFrames =
                qRound64(double(StemAudioMixer::kMp3DelayFrames) * running.rate / StemAudioMixer::kOutputRate);
            running.neededFrames = rangeFrames >= 2 ? rangeFrames + delayFrames + 2 : 0;
        }
        return true;
    }
    running.scratch.clear();
    StemAudioMixer::appendStereoSamples(buffer, running.scratch, running.rate);
    if (running.scratch.isEmpty())
        return false;
    const qint64 bytes = qint64(running.scratch.size()) * qint64(sizeof(float));
    return running.file->write(reinterpret_cast<const char*>(running.scratch.constData()), bytes) == bytes;
}

void StemDecodeWorker::finish(const std::shared_ptr<Running>& running, bool ok, const QString& message)
{
    if (running->done)
        return;
    running->done = true;
    m_running.remove(running->job.id);
    if (QAudioDecoder* decoder = running->decoder) {
        QObject::disconnect(decoder, nullptr, this, nullptr);
        decoder->stop();
        decoder->deleteLater();
    }
    if (running->job.cancelled->load())
        return;

    Result result;
    result.id = running->job.id;
    result.message = ok ? QString() : message;
    result.storeFailed = running->storeFailed;
    result.sampleRate = running->rate;
    if (running->file) {
        const bool flushed = ok && running->file->flush();
        result.frames = flushed ? running->file->size() / 8 : 0;
        running->file->close();
        result.ok = ok;
    } else {
        result.frames = running->samples.size() / 2;
        result.ok = ok && !running->samples.isEmpty();
        if (result.ok)
            result.samples = StemAudioMixer::resampleChunk(running->samples, running->rate, running->job.startSec,
                                                          running->job.endSec);
        running->samples = QList<float>();
    }
    Q_EMIT finished(result);
}
