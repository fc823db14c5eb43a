#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QAudioBuffer;

// Decodes stem files on a thread of its own, so that neither the decoder's
// start and stop nor the conversion of its buffers ever runs on the GUI
// thread. A job either keeps its samples (a chunk stem: cut to the chunk's
// range and resampled to 44.1 kHz there, and decoded only as far as that
// needs) or writes them to a file as they come (a whole-track stem). Each
// result goes back once, through `finished`, with the job's id; a job whose
// token was cancelled stops at its next buffer and reports nothing. The
// owner posts jobs with start() and lets the thread go with release(),
// which never waits for it.
class StemDecodeWorker : public QObject
{
    Q_OBJECT
public:
    using CancelToken = std::shared_ptr<std::atomic_bool>;

    struct Job
    {
        quint64 id = 0;
        QString path;
        CancelToken cancelled;
        // A chunk stem: the chunk's range in seconds of the track.
        double startSec = 0;
        double endSec = 0;
        // A whole-track stem: the existing file its frames are written to
        // (empty for a chunk stem).
        QString outputPath;
    };

    struct Result
    {
        quint64 id = 0;
        bool ok = false;
        // The decoder's own failure text (may be empty), or empty on success.
        QString message;
        // A buffer could not be stored (another rate, a failed write).
        bool storeFailed = false;
        // Rate of the decoded stem, 0 when nothing was decoded.
        int sampleRate = 0;
        // A chunk stem: interleaved stereo at 44.1 kHz over the chunk's range.
        QList<float> samples;
        // Frames decoded (for a whole-track stem, frames in its file).
        qint64 frames = 0;
    };

    // Builds the worker on a new thread of its own and starts the thread.
    static StemDecodeWorker* create();

    // From any thread: queues the job on the worker's thread.
    void start(const Job& job);
    // From the owner's thread: ends the worker's thread once its jobs are
    // dropped; the worker and the thread free themselves. Never waits.
    void release();

Q_SIGNALS:
    void finished(const StemDecodeWorker::Result& result);

private:
    struct Running;

    StemDecodeWorker() = default;
    ~StemDecodeWorker() override;

    void run(const Job& job);
    void drain(const std::shared_ptr<Running>& running);
    bool take(Running& running, const QAudioBuffer& buffer);
    void finish(const std::shared_ptr<Running>& running, bool ok, const QString& message);
    // Stops and frees every decoder; no result goes out for their jobs.
    void dropAll();

    QHash<quint64, std::shared_ptr<Running>> m_running;
};

Q_DECLARE_METATYPE(StemDecodeWorker::Result)
