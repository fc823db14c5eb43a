#pragma once

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include "playback/StemDecodeWorker.h"

#include <functional>
#include <memory>

class QIODevice;
class QTemporaryFile;
class StemAudioSink;

// Replaces the sound of the playing track with a live mix of its separated
// vocals and accompaniment stems. Input side: chunked or whole-track MP3 stems,
// decoded with QAudioDecoder on a thread of their own (StemDecodeWorker),
// trimmed of the encoder delay, resampled to 44.1 kHz and cached around the
// play position (whole-track stems live in temporary files read in 4-second
// blocks); the GUI thread only takes finished results, and a result of a
// decode started before the stems were cleared or replaced is dropped.
// Output side: every decoded buffer of the unmixed track that a stem covers
// is replaced by the mix at smoothed gains and written to an output of its
// own in push mode; mixOutputChanged tells the engine when to mute its own
// sound. Its members are used on the GUI thread only.
class StemAudioMixer : public QObject
{
    Q_OBJECT
public:
    struct ChunkSpec
    {
        int index = -1;
        double startSec = 0;
        double endSec = 0;
        QString vocalsPath;
        QString accompanimentPath;
    };
    struct ChunkLoad
    {
        int index = -1;
        // Each stem already cut to the chunk's range at 44.1 kHz (resampled
        // where it was decoded); the rates are those of the decoded files.
        QList<float> vocals;
        QList<float> accompaniment;
        int vocalsRate = 0;
        int accompanimentRate = 0;
        bool vocalsDone = false;
        bool accompanimentDone = false;
        bool failed = false;
        QString error;
    };
    struct DecodedChunk
    {
        int index = -1;
        double startSec = 0;
        double endSec = 0;
        int sampleRate = 44100;
        QList<float> vocals;        // interleaved stereo at 44.1 kHz from the chunk's start
        QList<float> accompaniment;
        qsizetype frames() const { return qMin(vocals.size(), accompaniment.size()) / 2; }
    };
    struct FullTrack
    {
        std::shared_ptr<QTemporaryFile> file; // interleaved stereo float frames, 8 bytes each
        int sampleRate = 0;
        qint64 frameCount = 0;
        qint64 cacheFirst = -1;
        QList<float> cache;
        bool sample(double seconds, float& left, float& right);
    };
    struct FullTracks
    {
        FullTrack vocals;
        FullTrack accompaniment;
        bool ready = false;
        QList<StemDecodeWorker::CancelToken> decodes; // of both stems
    };

    // Builds the output for a format on a device (null: the system default).
    using SinkFactory = std::function<StemAudioSink*(const QAudioFormat& format, const QAudioDevice& device, QObject* parent)>;

    static constexpr int kOutputRate = 44100;
    static constexpr int kMp3DelayFrames = 1105;       // at 44.1 kHz
    static constexpr qint64 kJumpResetUs = 300000;
    static constexpr qint64 kPrefetchBeforeUs = 2000000;
    static constexpr qint64 kPrefetchAfterUs = 30000000;
    static constexpr qint64 kSinkBufferUs = 400000;
    static constexpr double kGainRampSeconds = 0.015;
    static constexpr int kFullTrackBlockSeconds = 4;

    explicit StemAudioMixer(QObject* parent = nullptr);
    ~StemAudioMixer() override;

    void addChunk(int index, double startSec, double endSec, const QString& vocalsPath,
                  const QString& accompanimentPath);
    void clearChunks();
    void loadFullTracks(const QString& vocalsPath, const QString& accompanimentPath);
    void evictChunksAround(int index);

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void resetOutput();
    void setOutputDevice(const QAudioDevice& device);
    void setGains(double master, double vocals, double accompaniment);

    // For tests and the output's owner: how outputs are built.
    void setSinkFactory(SinkFactory factory);

    // Read access for the dialog and tests.
    bool isMixOutputActive() const { return m_mixOutputActive; }
    qint64 positionUs() const { return m_positionUs; }
    bool hasDecodedChunk(int index) const { return m_decodedChunks.contains(index); }
    bool isChunkLoading(int index) const { return m_loadingChunks.contains(index); }
    bool isChunkFailed(int index) const { return m_failedChunks.contains(index); }
    std::shared_ptr<const DecodedChunk> decodedChunk(int index) const { return m_decodedChunks.value(index); }
    QList<int> registeredChunks() const { return m_specs.keys(); }
    bool hasReadyFullTracks() const { return m_fullTracks && m_fullTracks->ready; }
    float currentGain(int which) const { return m_currentGains[which]; }
    float targetGain(int which) const { return m_targetGains[which]; }

    // Decoded PCM to interleaved stereo floats; the first accepted buffer fixes the rate.
    static void appendStereoSamples(const QAudioBuffer& buffer, QList<float>& samples, int& sampleRate);
    // A decoded stem chunk to 44.1 kHz stereo, without the leading encoder delay.
    static QList<float> resampleChunk(const QList<float>& samples, int rate, double startSec, double endSec);

public Q_SLOTS:
    void processOriginalBuffer(const QAudioBuffer& buffer, qint64 positionMs);

Q_SIGNALS:
    void chunkDecoding(int index);
    void chunkDecodeFailed(int index, const QString& message);
    void fullTracksReady();
    void fullTracksFailed(const QString& message);
    void mixOutputChanged(bool active);
    void playbackActive(int chunkIndex);
    void playbackFallback();
    void outputUnavailable(const QString& message);

private:
    using Samples = QList<float>;

    using DecodeDone = std::function<void(const StemDecodeWorker::Result& result)>;

    void ensureChunkLoaded(int index);
    // Posts a decode to the worker; `done` runs on the GUI thread with its
    // result, unless the decode was cancelled first. Returns its cancel token.
    StemDecodeWorker::CancelToken startDecode(StemDecodeWorker::Job job, DecodeDone done);
    void onDecodeFinished(const StemDecodeWorker::Result& result);
    // Drops every decode in flight: none of their results is taken.
    void cancelDecodes();
    // The decoder's message, or the fallback text when it gave none.
    static QString decodeMessage(const StemDecodeWorker::Result& result);
    void finishLoadIfReady(const std::shared_ptr<ChunkLoad>& load);
    void decodeFullTrack(const std::shared_ptr<FullTracks>& tracks, bool vocals, const QString& path);
    int specIndexAt(double seconds) const;
    int nextChunkIndex(int index) const;
    std::shared_ptr<DecodedChunk> chunkAt(double seconds) const;
    void stopSink();
    void ensureSink(const QAudioFormat& format);

    QMap<int, ChunkSpec> m_specs;
    QHash<int, std::shared_ptr<DecodedChunk>> m_decodedChunks;
    QHash<int, std::shared_ptr<ChunkLoad>> m_loadingChunks;
    QSet<int> m_failedChunks;
    std::shared_ptr<FullTracks> m_fullTracks;
    QAudioDevice m_outputDevice;
    StemAudioSink* m_sink = nullptr;
    QIODevice* m_sinkDevice = nullptr;
    QAudioFormat m_sinkFormat;
    float m_targetGains[3] = {1.0f, 0.8f, 0.8f};
    float m_currentGains[3] = {1.0f, 0.8f, 0.8f};
    qint64 m_positionUs = -1;
    // The position before the last output restart (seek, pause): the chunk
    // window stays there until buffers arrive again; -1 for a new track.
    qint64 m_playPositionUs = -1;
    int m_lastActiveChunk = -1;
    bool m_enabled = false;
    bool m_mixOutputActive = false;
    bool m_outputProblemReported = false;
    SinkFactory m_sinkFactory;
    struct PendingDecode
    {
        StemDecodeWorker::CancelToken cancelled;
        DecodeDone done;
    };
    StemDecodeWorker* m_decodeWorker = nullptr;
    // Decodes in flight by job id; ids are never reused, so a result whose id
    // is not here (cleared, replaced) is stale.
    QHash<quint64, PendingDecode> m_pendingDecodes;
    quint64 m_nextDecodeId = 1;
};
