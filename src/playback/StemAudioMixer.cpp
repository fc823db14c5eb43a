/*
 * Replaces the original audio with a live mix of its vocal and accompaniment stems, each at its
 * own gain. Chunks are registered with addChunk, or whole tracks with loadFullTracks, and a worker
 * decodes them and reports back through queued results. Each original buffer passes through
 * processOriginalBuffer, which finds the stems for its time, mixes them frame by frame and writes
 * the result to a sink opened on demand. Decoded chunks come first, then full tracks, then the
 * original sound. The play position kept between buffers decides what is decoded ahead and reveals
 * seeks.
 */
#include "playback/StemAudioMixer.h"

#include "i18n/I18n.h"
#include "playback/QtStemAudioSink.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>

namespace {

// The formats readSample and writeSample can convert; both places that take in buffers check this
// first, so unknown data does not reach their default branches.
bool knownSampleFormat(QAudioFormat::SampleFormat format)
{
    return format == QAudioFormat::UInt8 || format == QAudioFormat::Int16 || format == QAudioFormat::Int32
           || format == QAudioFormat::Float;
}

// Gives a float of about -1 to 1. The memcpy calls are there because a frame in a byte buffer need
// not be aligned for its type. UInt8 is centred on 128: 128 gives 0, 255 gives 1 and 0 gives about
// -1.008, which writeSample clamps again.
float readSample(const char* p, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8: return (float(*reinterpret_cast<const quint8*>(p)) - 128.0f) / 127.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, p, sizeof v);
        return float(v) * (1.0f / 32768.0f);
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default: return 0.0f;
    }
}

// NaN becomes silence and anything beyond full scale is clamped before rounding, so a loud sum of
// two stems saturates instead of wrapping round. With Int16, 1.5 is written as 32767 and -1.5 as
// -32767.
void writeSample(char* p, QAudioFormat::SampleFormat format, float value)
{
    const double v = std::isnan(value) ? 0.0 : qBound(-1.0, double(value), 1.0);
    switch (format) {
    case QAudioFormat::UInt8: *reinterpret_cast<quint8*>(p) = quint8(std::lround(v * 127.0) + 128); break;
    case QAudioFormat::Int16: {
        const qint16 s = qint16(qBound(-32768L, std::lround(v * 32767.0), 32767L));
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case QAudioFormat::Int32: {
        const qint32 s = qint32(qBound<long long>(-2147483648LL, std::llround(v * 2147483647.0), 2147483647LL));
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case QAudioFormat::Float: {
        const float s = float(v);
        std::memcpy(p, &s, sizeof s);
        break;
    }
    default: break;
    }
}

// Stops exactly on the target instead of passing it, so the plain != comparison of gains in
// processOriginalBuffer turns false once a ramp is done.
void rampToward(float& current, float target, float step)
{
    if (current < target)
        current = qMin(current + step, target);
    else if (current > target)
        current = qMax(current - step, target);
}

qint64 toMicroseconds(double seconds)
{
    return qint64(seconds * 1000000.0);
}

} // namespace

StemAudioMixer::StemAudioMixer(QObject* parent)
    : QObject(parent)
    , m_sinkFactory([](const QAudioFormat& format, const QAudioDevice& device, QObject* owner) -> StemAudioSink* {
        return new QtStemAudioSink(format, device, owner);
    })
{
}

// The worker is disconnected before it is released, so no later result is delivered to a mixer
// that is going away.
StemAudioMixer::~StemAudioMixer()
{
    cancelDecodes();
    if (m_decodeWorker) {
        disconnect(m_decodeWorker, nullptr, this, nullptr);
        m_decodeWorker->release(); // its thread ends on its own; nothing here waits for a decoder
        m_decodeWorker = nullptr;
    }
    m_sinkDevice = nullptr;
    if (m_sink) {
        m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }
    m_decodedChunks.clear();
    m_loadingChunks.clear();
    m_fullTracks.reset();
}

void StemAudioMixer::setSinkFactory(SinkFactory factory)
{
    m_sinkFactory = std::move(factory);
}

// ---- stem sources ----------------------------------------------------------

void StemAudioMixer::addChunk(int index, double startSec, double endSec, const QString& vocalsPath,
                              const QString& accompanimentPath)
{
    // A chunk needs a finite, non-empty range and both stem files on disk; otherwise the call
    // changes nothing and an earlier entry for the index stays.
    if (index < 0 || !std::isfinite(startSec) || !std::isfinite(endSec) || startSec < 0 || startSec >= endSec)
        return;
    if (!QFileInfo(vocalsPath).isFile() || !QFileInfo(accompanimentPath).isFile())
        return;
    // Compared before the insert below, which overwrites the entry that `earlier` points to.
    const auto earlier = m_specs.constFind(index);
    const bool samePaths = earlier != m_specs.constEnd() && earlier->vocalsPath == vocalsPath
                           && earlier->accompanimentPath == accompanimentPath;
    m_specs.insert(index, ChunkSpec{index, startSec, endSec, vocalsPath, accompanimentPath});
    // New paths make everything known about the old files void, including a failure. A load still
    // running is dropped from the map, and its results are then ignored because the load no longer
    // matches.
    if (!samePaths) {
        m_decodedChunks.remove(index);
        m_loadingChunks.remove(index);
        m_failedChunks.remove(index);
    }
    // Only an unknown play position (no buffer since the track was given)
    // decodes every chunk registered; after a seek or pause the window stays.
    const qint64 known = m_positionUs >= 0 ? m_positionUs : m_playPositionUs;
    const qint64 p = known >= 0 ? known : toMicroseconds(startSec);
    // Only chunks near the play position are decoded here. The others wait until
    // processOriginalBuffer reaches them or the chunk before them.
    if (m_enabled && p >= toMicroseconds(startSec) - kPrefetchBeforeUs && p < toMicroseconds(endSec) + kPrefetchAfterUs)
        ensureChunkLoaded(index);
}

// Starts at most one load per index and returns at once when there is nothing to do, since it is
// called for every buffer. A failed chunk is not tried again until its mark is cleared by new
// paths, by clearChunks or by enabling the mixer.
void StemAudioMixer::ensureChunkLoaded(int index)
{
    if (index < 0 || m_decodedChunks.contains(index) || m_loadingChunks.contains(index)
        || m_failedChunks.contains(index) || !m_specs.contains(index))
        return;
    // A copy, because a slot connected to chunkDecoding may change m_specs before the jobs below
    // are filled in.
    const ChunkSpec chunkSpec = m_specs.value(index);
    if (!QFileInfo(chunkSpec.vocalsPath).isFile() || !QFileInfo(chunkSpec.accompanimentPath).isFile())
        return;
    auto load = std::make_shared<ChunkLoad>();
    load->index = index;
    // Entered before the signal, so a slot that leads back here finds the chunk loading and does
    // not start it twice.
    m_loadingChunks.insert(index, load);
    Q_EMIT chunkDecoding(index);

    // Makes one callback per stem, both sharing the same load. Comparing the pointer, not only the
    // index, keeps a late result of a replaced load out of the new one.
    auto completion = [this, load](bool vocals) {
        return [this, load, vocals](const StemDecodeWorker::Result& result) {
            if (m_loadingChunks.value(load->index) != load)
                return; // replaced or cleared meanwhile
            if (result.ok) {
                (vocals ? load->vocals : load->accompaniment) = result.samples;
                (vocals ? load->vocalsRate : load->accompanimentRate) = result.sampleRate;
                (vocals ? load->vocalsDone : load->accompanimentDone) = true;
            } else {
                // One failed stem fails the chunk at once: finishLoadIfReady takes the load out of
                // the map, and the other stem's result is then ignored.
                load->failed = true;
                if (load->error.isEmpty())
                    load->error = decodeMessage(result);
            }
            finishLoadIfReady(load);
        };
    };
    // Both jobs carry the same time range and differ only in path, so the two stems line up frame
    // by frame.
    StemDecodeWorker::Job job;
    job.startSec = chunkSpec.startSec;
    job.endSec = chunkSpec.endSec;
    job.path = chunkSpec.vocalsPath;
    startDecode(job, completion(true));
    job.path = chunkSpec.accompanimentPath;
    startDecode(job, completion(false));
}

// Hands a job to the worker, which is created on first use, and returns the flag that cancels it.
// The flag is shared by the job, the pending entry and the caller. The queued connection makes
// results arrive through the mixer's own event loop, so the maps need no lock.
StemDecodeWorker::CancelToken StemAudioMixer::startDecode(StemDecodeWorker::Job job, DecodeDone done)
{
    if (!m_decodeWorker) {
        m_decodeWorker = StemDecodeWorker::create();
        connect(m_decodeWorker, &StemDecodeWorker::finished, this, &StemAudioMixer::onDecodeFinished,
                Qt::QueuedConnection);
    }
    job.id = m_nextDecodeId++;
    job.cancelled = std::make_shared<std::atomic_bool>(false);
    // Entered before the worker starts, so a result finds its callback however soon it comes.
    m_pendingDecodes.insert(job.id, PendingDecode{job.cancelled, std::move(done)});
    m_decodeWorker->start(job);
    return job.cancelled;
}

void StemAudioMixer::onDecodeFinished(const StemDecodeWorker::Result& result)
{
    const auto it = m_pendingDecodes.find(result.id);
    if (it == m_pendingDecodes.end())
        return; // cancelled: the stems it was for are gone
    // Copied and erased before it runs, because the callback emits signals whose slots may call
    // clearChunks or start decodes and so change m_pendingDecodes.
    const DecodeDone done = it->done;
    m_pendingDecodes.erase(it);
    done(result);
}

// Setting the flags asks running decodes to stop; clearing the map also discards results that are
// already queued, since onDecodeFinished no longer finds their ids.
void StemAudioMixer::cancelDecodes()
{
    for (const PendingDecode& pending : std::as_const(m_pendingDecodes))
        pending.cancelled->store(true);
    m_pendingDecodes.clear();
}

QString StemAudioMixer::decodeMessage(const StemDecodeWorker::Result& result)
{
    if (result.storeFailed)
        return I18n::text("stemCannotStoreDecoded");
    return result.message.isEmpty() ? I18n::text("stemDecodeFailed") : result.message;
}

void StemAudioMixer::appendStereoSamples(const QAudioBuffer& buffer, QList<float>& samples, int& sampleRate)
{
    // The first usable buffer sets the rate, and later buffers with another rate are skipped, as
    // one list can hold only one rate. Mono is doubled to both sides; beyond two channels only the
    // first two are used.
    if (!buffer.isValid())
        return;
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    if (channels < 1 || format.sampleRate() < 1 || !knownSampleFormat(format.sampleFormat()))
        return;
    if (sampleRate <= 0)
        sampleRate = format.sampleRate();
    else if (sampleRate != format.sampleRate())
        return;
    const qsizetype frames = buffer.frameCount();
    const int bytesPerSample = format.bytesPerSample();
    const int bytesPerFrame = format.bytesPerFrame();
    if (qsizetype(buffer.byteCount()) < frames * bytesPerFrame)
        return;
    const char* data = buffer.constData<char>();
    const auto sampleFormat = format.sampleFormat();
    // Grown geometrically: a stem arrives in thousands of small buffers, and
    // an exact reserve per buffer would copy everything gathered at each one.
    const qsizetype first = samples.size();
    const qsizetype needed = first + frames * 2;
    // With room for 1000 floats and 1010 needed, 2000 are reserved, so the next buffers fit
    // without another copy.
    if (samples.capacity() < needed)
        samples.reserve(qMax(needed, samples.capacity() * 2));
    samples.resize(needed);
    float* out = samples.data() + first;
    for (qsizetype i = 0; i < frames; ++i) {
        const char* frame = data + i * bytesPerFrame;
        const float left = readSample(frame, sampleFormat);
        out[i * 2] = left;
        out[i * 2 + 1] = channels > 1 ? readSample(frame + bytesPerSample, sampleFormat) : left;
    }
}

// Cuts a decoded stem to its chunk's length and converts it to kOutputRate by linear
// interpolation. The result is interleaved stereo, or empty when fewer than two frames are usable.
// A stem that is too short gives a shorter result and is not stretched.
QList<float> StemAudioMixer::resampleChunk(const QList<float>& samples, int rate, double startSec, double endSec)
{
    if (rate < 1)
        return {};
    const qint64 n = samples.size() / 2;
    const qint64 e = qRound64((endSec - startSec) * rate);
    if (e < 2 || samples.size() < 2)
        return {};
    // Frames beyond the expected length may be padding at the front, so up to h of them are
    // skipped, but never more than the surplus. With 481000 frames decoded and 480000 expected, at
    // most 1000 are skipped; with no surplus, none.
    const qint64 h = qRound64(double(kMp3DelayFrames) * rate / kOutputRate);
    const qint64 s = qMax<qint64>(0, qMin(n - 1, qMin(qMax<qint64>(0, n - e), h)));
    const qint64 available = n - s;
    if (available < 2)
        return {};
    const qint64 m = qMin(e, available);
    // The step is taken from the rounded output count, so the output spans the m input frames. At
    // a rate equal to kOutputRate, u equals m, the step is 1 and samples pass through unchanged.
    const qint64 u = qMax<qint64>(1, qRound64(double(kOutputRate) * double(m) / rate));
    const double step = double(m) / double(u);
    QList<float> out(u * 2, 0.0f);
    const float* in = samples.constData();
    for (qint64 i = 0; i < u; ++i) {
        const double x = double(i) * step;
        // Both neighbours are held at the last frame, so the final interpolation does not read
        // past the input.
        const qint64 j = qMin<qint64>(qint64(x), m - 1);
        const qint64 k = qMin<qint64>(j + 1, m - 1);
        const float f = float(x - double(j));
        const float* a = in + (j + s) * 2;
        const float* b = in + (k + s) * 2;
        out[i * 2] = a[0] + (b[0] - a[0]) * f;
        out[i * 2 + 1] = a[1] + (b[1] - a[1]) * f;
    }
    return out;
}

void StemAudioMixer::finishLoadIfReady(const std::shared_ptr<ChunkLoad>& load)
{
    // Called after each stem's result: it goes on when both are there or as soon as one has
    // failed.
    if (!load->failed && !(load->vocalsDone && load->accompanimentDone))
        return;
    m_loadingChunks.remove(load->index);
    const auto chunkSpec = m_specs.constFind(load->index);
    if (chunkSpec == m_specs.constEnd() || load->failed || load->vocalsRate < 1 || load->accompanimentRate < 1) {
        m_failedChunks.insert(load->index);
        Q_EMIT chunkDecodeFailed(load->index, load->error.isEmpty()
                                                  ? I18n::text("stemChunkDecodeFailed")
                                                  : load->error);
        return;
    }
    auto chunk = std::make_shared<DecodedChunk>();
    chunk->index = load->index;
    chunk->startSec = chunkSpec->startSec;
    chunk->endSec = chunkSpec->endSec;
    chunk->sampleRate = kOutputRate;
    chunk->vocals = load->vocals; // resampled to the chunk's range where it was decoded
    chunk->accompaniment = load->accompaniment;
    // Interpolation in the mix needs a frame and its successor, so a chunk with fewer than two
    // frames counts as failed.
    if (chunk->frames() >= 2) {
        m_decodedChunks.insert(load->index, chunk);
    } else {
        m_failedChunks.insert(load->index);
        Q_EMIT chunkDecodeFailed(load->index, I18n::text("stemChunkEmpty"));
    }
}

void StemAudioMixer::loadFullTracks(const QString& vocalsPath, const QString& accompanimentPath)
{
    // A set that is ready or still being decoded is kept; clearChunks or a failure must drop it
    // before other paths can be loaded.
    if (m_fullTracks)
        return;
    auto tracks = std::make_shared<FullTracks>();
    for (FullTrack* track : {&tracks->vocals, &tracks->accompaniment}) {
        track->file = std::make_shared<QTemporaryFile>();
        // A QTemporaryFile has a real file name only once opened, and decodeFullTrack passes that
        // name to the worker.
        if (!track->file->open()) {
            Q_EMIT fullTracksFailed(track->file->errorString());
            return;
        }
    }
    // Set before the decodes start, because their callbacks ignore results for a set that is not
    // the current one.
    m_fullTracks = tracks;
    decodeFullTrack(tracks, true, vocalsPath);
    if (m_fullTracks == tracks)
        decodeFullTrack(tracks, false, accompanimentPath);
}

void StemAudioMixer::decodeFullTrack(const std::shared_ptr<FullTracks>& tracks, bool vocals, const QString& path)
{
    StemDecodeWorker::Job job;
    job.path = path;
    job.outputPath = (vocals ? tracks->vocals : tracks->accompaniment).file->fileName();
    // The callback holds the set by shared pointer, so its temporary files outlive a reset of
    // m_fullTracks for as long as the callback is pending.
    const StemDecodeWorker::CancelToken token = startDecode(job, [this, tracks, vocals](const StemDecodeWorker::Result& result) {
        if (m_fullTracks != tracks)
            return;
        FullTrack& track = vocals ? tracks->vocals : tracks->accompaniment;
        const FullTrack& other = vocals ? tracks->accompaniment : tracks->vocals;
        track.sampleRate = result.sampleRate;
        if (result.ok)
            track.frameCount = result.frames; // written and flushed by the decoding side
        if (result.ok && track.frameCount >= 2 && track.sampleRate >= 1) {
            // Whichever stem finishes second finds the other's frame count filled in and reports
            // the pair as ready.
            if (other.frameCount > 1 && !tracks->ready) {
                tracks->ready = true;
                Q_EMIT fullTracksReady();
            }
            return;
        }
        // Dropped before the signal, so a slot may call loadFullTracks again. The captured pointer
        // keeps the set alive for the loop below.
        m_fullTracks.reset();
        for (const StemDecodeWorker::CancelToken& running : std::as_const(tracks->decodes))
            running->store(true); // the other stem's decode ends at its next buffer
        Q_EMIT fullTracksFailed(result.ok ? I18n::text("stemFullTracksEmpty") : decodeMessage(result));
    });
    tracks->decodes.append(token);
}

// Reads one interpolated stereo frame at a time in seconds, through a cache of one block, so
// steady playback touches the file only about once per block. Returns false outside the track or
// when reading fails.
bool StemAudioMixer::FullTrack::sample(double seconds, float& left, float& right)
{
    const double x = double(sampleRate) * seconds;
    // Written as !(x >= 0) so that NaN is refused as well as negative times.
    if (!file || sampleRate < 1 || !(x >= 0) || x >= double(frameCount))
        return false;
    const qint64 j = qint64(x);
    const qint64 k = qMin(j + 1, frameCount - 1);
    const qint64 cachedFrames = cache.size() / 2;
    if (cacheFirst < 0 || j < cacheFirst || k >= cacheFirst + cachedFrames) {
        // Blocks start at multiples of blockFrames and hold one frame more, so a frame and its
        // successor are in the same block. With blocks of 1000, frame 2999 loads 2000 to 3000. A
        // frame is two floats, hence 8 bytes.
        const qint64 blockFrames = qint64(kFullTrackBlockSeconds) * sampleRate;
        const qint64 first = j - (j % blockFrames);
        const qint64 count = qMin(frameCount - first, blockFrames + 1);
        cache.resize(count * 2);
        const qint64 bytes = count * 8;
        if (!file->seek(first * 8)
            || file->read(reinterpret_cast<char*>(cache.data()), bytes) != bytes) {
            // A short read leaves the cache partly filled, so it is emptied and the next call
            // reads again.
            cache.clear();
            cacheFirst = -1;
            return false;
        }
        cacheFirst = first;
    }
    const float* l = cache.constData() + (j - cacheFirst) * 2;
    const float* r = cache.constData() + (k - cacheFirst) * 2;
    const float f = float(x - double(j));
    left = l[0] + (r[0] - l[0]) * f;
    right = l[1] + (r[1] - l[1]) * f;
    return true;
}

// Keeps one chunk behind and two ahead by index: around 5, chunks 4 to 7 stay. The specs remain,
// so an evicted chunk can be decoded again.
void StemAudioMixer::evictChunksAround(int index)
{
    for (auto it = m_decodedChunks.begin(); it != m_decodedChunks.end();) {
        if (it.key() < index - 1 || it.key() > index + 2)
            it = m_decodedChunks.erase(it);
        else
            ++it;
    }
}

// The end is exclusive, so a time on the border of two adjoining chunks belongs to the later one.
int StemAudioMixer::specIndexAt(double seconds) const
{
    for (const ChunkSpec& chunkSpec : m_specs) {
        if (chunkSpec.startSec <= seconds && seconds < chunkSpec.endSec)
            return chunkSpec.index;
    }
    return -1;
}

// Goes by time, not by index: the earliest chunk starting at or after this one's end. The -1 for
// none can go straight to ensureChunkLoaded, which ignores negative indices.
int StemAudioMixer::nextChunkIndex(int index) const
{
    const auto current = m_specs.constFind(index);
    if (current == m_specs.constEnd())
        return -1;
    int best = -1;
    double bestStart = 0;
    for (const ChunkSpec& chunkSpec : m_specs) {
        if (chunkSpec.startSec >= current->endSec && (best < 0 || chunkSpec.startSec < bestStart)) {
            best = chunkSpec.index;
            bestStart = chunkSpec.startSec;
        }
    }
    return best;
}

std::shared_ptr<StemAudioMixer::DecodedChunk> StemAudioMixer::chunkAt(double seconds) const
{
    for (const auto& chunk : m_decodedChunks) {
        if (chunk->startSec <= seconds && seconds < chunk->endSec)
            return chunk;
    }
    return {};
}

void StemAudioMixer::clearChunks()
{
    m_decodedChunks.clear();
    m_loadingChunks.clear();
    m_failedChunks.clear();
    m_specs.clear();
    m_fullTracks.reset();
    cancelDecodes();
    // Has to come before the next line, since it copies m_positionUs into m_playPositionUs.
    resetOutput();
    m_playPositionUs = -1; // the next track's position is not known yet
}

// ---- live mix and output ---------------------------------------------------

void StemAudioMixer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_outputProblemReported = false;
    // Enabling gives failed chunks another try. Disabling closes the output but keeps decoded
    // chunks for the next time.
    if (enabled)
        m_failedChunks.clear();
    else
        resetOutput();
}

// Ends the mix output and forgets the running position, keeping the last known one in
// m_playPositionUs for addChunk. Callers that still know the position must set m_positionUs after
// this call.
void StemAudioMixer::resetOutput()
{
    stopSink();
    if (m_positionUs >= 0)
        m_playPositionUs = m_positionUs;
    m_positionUs = -1;
    m_lastActiveChunk = -1;
    if (m_mixOutputActive) {
        m_mixOutputActive = false;
        Q_EMIT mixOutputChanged(false);
    }
}

void StemAudioMixer::stopSink()
{
    m_sinkDevice = nullptr;
    if (m_sink) {
        m_sink->stop();
        m_sink->deleteLater();
        m_sink = nullptr;
    }
    m_sinkFormat = QAudioFormat();
}

void StemAudioMixer::setOutputDevice(const QAudioDevice& device)
{
    if (device == m_outputDevice)
        return;
    m_outputDevice = device;
    // Closing the sink is enough: the next mixed buffer opens one on the new device through
    // ensureSink.
    if (m_enabled)
        resetOutput();
}

// Sets targets only, in the order master, vocals, accompaniment that the mix indexes as 0, 1 and
// 2; the mix moves toward them gradually. NaN is caught separately because clamping would not
// reliably remove it.
void StemAudioMixer::setGains(double master, double vocals, double accompaniment)
{
    const double values[3] = {master, vocals, accompaniment};
    for (int i = 0; i < 3; ++i)
        m_targetGains[i] = std::isnan(values[i]) ? 0.0f : float(qBound(0.0, values[i], 1.0));
}

// Keeps the running sink while rate, channel count and sample format match, otherwise opens a new
// one. On failure m_sinkDevice is null, which the caller must check.
void StemAudioMixer::ensureSink(const QAudioFormat& format)
{
    if (m_sink && m_sinkDevice && m_sinkFormat.sampleRate() == format.sampleRate()
        && m_sinkFormat.channelCount() == format.channelCount() && m_sinkFormat.sampleFormat() == format.sampleFormat())
        return;
    stopSink();
    m_sinkFormat = format;
    m_sink = m_sinkFactory ? m_sinkFactory(format, m_outputDevice, this) : nullptr;
    if (m_sink) {
        m_sink->setParent(this);
        m_sinkDevice = m_sink->start(format.bytesForDuration(kSinkBufferUs));
    }
    if (m_sinkDevice && m_sink->error() == QAudio::NoError) {
        m_outputProblemReported = false;
        return;
    }
    // Read before stopSink, which clears m_sink.
    const int error = m_sink ? int(m_sink->error()) : int(QAudio::OpenError);
    stopSink();
    // A start is tried again with every mixed buffer, so the flag limits the report to one until a
    // sink starts or the mixer is switched.
    if (!m_outputProblemReported) {
        m_outputProblemReported = true;
        Q_EMIT outputUnavailable(I18n::text("stemOutputCannotStart").arg(error));
    }
}

void StemAudioMixer::processOriginalBuffer(const QAudioBuffer& buffer, qint64 positionMs)
{
    if (!m_enabled || !buffer.isValid())
        return;
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const int rate = format.sampleRate();
    const QAudioFormat::SampleFormat sampleFormat = format.sampleFormat();
    if (rate <= 0 || channels < 1 || channels > 2 || !knownSampleFormat(sampleFormat)) {
        if (!m_outputProblemReported) {
            m_outputProblemReported = true;
            Q_EMIT outputUnavailable(I18n::text("stemUnsupportedFormat"));
        }
        return;
    }

    // Qt gives the start time in microseconds, or -1 when unknown. Then positionMs is used, then
    // the end of the previous buffer; that may be -1 too, hence the clamp to 0.
    qint64 p = buffer.startTime();
    if (p < 0)
        p = positionMs >= 0 ? positionMs * 1000 : m_positionUs;
    p = qMax<qint64>(0, p);

    // m_positionUs is where this buffer should start. A larger gap means a seek, and the sink is
    // dropped so that sound queued from the old place is not played.
    if (m_positionUs >= 0 && qAbs(m_positionUs - p) > kJumpResetUs)
        resetOutput();

    const int chunkSpec = specIndexAt(double(p) / 1000000.0);
    if (chunkSpec >= 0) {
        ensureChunkLoaded(chunkSpec);
        ensureChunkLoaded(nextChunkIndex(chunkSpec));
    }

    // Nothing to mix yet, but the position is still tracked, so addChunk knows which chunks are
    // near.
    if (m_decodedChunks.isEmpty() && !hasReadyFullTracks()) {
        resetOutput();
        m_positionUs = p + buffer.duration();
        return;
    }

    const qsizetype frames = buffer.frameCount();
    const int bytesPerSample = format.bytesPerSample();
    const int bytesPerFrame = format.bytesPerFrame();
    // With no mix running there is nothing to fade from, so the gains start at their targets.
    if (!m_mixOutputActive) {
        for (int i = 0; i < 3; ++i)
            m_currentGains[i] = m_targetGains[i];
    }
    bool smoothing = false;
    for (int i = 0; i < 3; ++i)
        smoothing = smoothing || m_currentGains[i] != m_targetGains[i];

    if (frames <= 0 || qsizetype(buffer.byteCount()) < frames * bytesPerFrame) {
        const bool wasActive = m_mixOutputActive;
        resetOutput();
        m_positionUs = p;
        if (wasActive)
            Q_EMIT playbackFallback();
        return;
    }

    QByteArray out(buffer.byteCount(), '\0');
    const char* in = buffer.constData<char>();
    char* dst = out.data();
    // Change per frame such that going from 0 to 1 takes kGainRampSeconds; at 48000 Hz a ramp of
    // 0.01 s would give steps of 1/480.
    const float step = 1.0f / (float(rate) * float(kGainRampSeconds));
    std::shared_ptr<DecodedChunk> chunk;
    // The source of the last covered frame: a chunk index, -2 for the full tracks, or -1 for none.
    int lastSource = -1;
    bool anyCovered = false;
    const double startSec = double(p) / 1000000.0;
    FullTracks* full = hasReadyFullTracks() ? m_fullTracks.get() : nullptr;

    for (qsizetype i = 0; i < frames; ++i) {
        if (smoothing) {
            for (int g = 0; g < 3; ++g)
                rampToward(m_currentGains[g], m_targetGains[g], step);
        }
        const double t = startSec + double(i) / double(rate);
        // The chunk is looked up again only when the time leaves it, so a buffer crossing a border
        // switches at the right frame.
        if (!chunk || !(chunk->startSec <= t && t < chunk->endSec))
            chunk = chunkAt(t);

        const char* frame = in + i * bytesPerFrame;
        const float inLeft = readSample(frame, sampleFormat);
        const float inRight = channels > 1 ? readSample(frame + bytesPerSample, sampleFormat) : inLeft;
        float mixLeft = inLeft;
        float mixRight = inRight;
        const float vocalsGain = m_currentGains[1];
        const float accompanimentGain = m_currentGains[2];
        bool covered = false;

        if (chunk) {
            const double x = double(kOutputRate) * (t - chunk->startSec);
            const qint64 j = qint64(x);
            // The last frame has no successor to interpolate with, so it falls through to the full
            // tracks or the original.
            if (j >= 0 && j + 1 < chunk->frames()) {
                const float f = float(x - double(j));
                const float* v = chunk->vocals.constData() + j * 2;
                const float* a = chunk->accompaniment.constData() + j * 2;
                const float vl = v[0] + (v[2] - v[0]) * f;
                const float vr = v[1] + (v[3] - v[1]) * f;
                const float al = a[0] + (a[2] - a[0]) * f;
                const float ar = a[1] + (a[3] - a[1]) * f;
                mixLeft = vocalsGain * vl + accompanimentGain * al;
                mixRight = vocalsGain * vr + accompanimentGain * ar;
                covered = true;
                lastSource = chunk->index;
            }
        }
        if (!covered && full) {
            float vl, vr, al, ar;
            // Both stems must deliver; with only one, the original frame is kept rather than half
            // a mix.
            if (full->vocals.sample(t, vl, vr) && full->accompaniment.sample(t, al, ar)) {
                mixLeft = vocalsGain * vl + accompanimentGain * al;
                mixRight = vocalsGain * vr + accompanimentGain * ar;
                covered = true;
                lastSource = -2;
            }
        }
        anyCovered = anyCovered || covered;

        char* target = dst + i * bytesPerFrame;
        // The master gain also applies to frames taken from the original, so the volume holds
        // across gaps in the stems.
        const float master = m_currentGains[0];
        if (channels == 1) {
            writeSample(target, sampleFormat, (mixLeft + mixRight) * 0.5f * master);
        } else {
            writeSample(target, sampleFormat, mixLeft * master);
            writeSample(target + bytesPerSample, sampleFormat, mixRight * master);
        }
    }

    const qint64 d = qint64(double(frames) * 1000000.0 / double(rate));
    // Not one frame came from stems, so the output is discarded and the original has to be heard.
    // wasActive is read first because resetOutput clears it, and the fallback is announced only
    // when a mix was playing.
    if (!anyCovered) {
        const bool wasActive = m_mixOutputActive;
        resetOutput();
        m_positionUs = p + d;
        if (wasActive)
            Q_EMIT playbackFallback();
        return;
    }

    m_positionUs = p + d;
    ensureSink(format);
    if (!m_sinkDevice)
        return;
    qint64 written = 0;
    // The device may take the data in parts; the loop ends when it accepts nothing, so a full sink
    // does not block playback.
    while (written < out.size() && m_sinkDevice) {
        const qint64 n = m_sinkDevice->write(out.constData() + written, out.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (!m_sinkDevice || !m_sink)
        return;
    if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        const int error = int(m_sink->error());
        resetOutput();
        Q_EMIT outputUnavailable(I18n::text("stemOutputFailed").arg(error));
        return;
    }
    if (written <= 0)
        return;
    // Announced only after the sink has accepted data, so listeners do not switch over to an
    // output that is still silent.
    if (!m_mixOutputActive) {
        m_mixOutputActive = true;
        Q_EMIT mixOutputChanged(true);
    }
    // Runs only on a change of source. The internal -2 keeps full tracks distinct from the -1 of a
    // fresh start, so their first buffer counts as a change too, while the signal reports them as
    // -1.
    if (lastSource != m_lastActiveChunk) {
        m_lastActiveChunk = lastSource;
        if (lastSource >= 0)
            evictChunksAround(lastSource);
        Q_EMIT playbackActive(lastSource >= 0 ? lastSource : -1);
    }
}
