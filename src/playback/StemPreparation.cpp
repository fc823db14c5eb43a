/*
 * Carries a track's stems from service events to the mixer. Stream events feed cacheChunk, which
 * downloads a pair, saves its manifest and registers it. When the stream is done and no chunk
 * download is pending, finishStemPreparation reports ready or turns to prepareFullTracks. A chunk
 * failure passed to onMixerChunkFailure leads back into the same decisions. Cancel the requests
 * before resetForTrack, because download callbacks write to whatever cache and maps are current
 * when they run.
 */
#include "playback/StemPreparation.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "playback/StemAudioMixer.h"
#include "service/ApiClient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

QString text(const QVariantMap& data, const char* key)
{
    return data.value(QString::fromLatin1(key)).toString();
}

// An index from the service: within 0..kMaxChunks - 1, else -1.
int boundedIndex(const QVariant& value)
{
    // A failed conversion yields 0, which would pass as the first chunk, so ok is tested too.
    // Narrowing to int comes after the range check.
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && StemCache::isValidIndex(n) ? int(n) : -1;
}


// Drops an unfinished save file and its temporary file now.
void discard(QSaveFile& file)
{
    // cancelWriting only marks the file; the commit call then removes the temporary and leaves any
    // file at the target path as it was.
    file.cancelWriting();
    file.commit();
}

} // namespace

// m_cache starts default-constructed and takes the root only in setCacheRoot or resetForTrack. The
// default writer returns what QIODevice::write gives, which is -1 on error.
StemPreparation::StemPreparation(ApiClient* apiClient, QNetworkAccessManager* networkManager, QObject* parent)
    : QObject(parent)
    , m_apiClient(apiClient)
    , m_networkManager(networkManager)
    , m_cacheRoot(StemCache::defaultRoot())
    , m_writer([](QIODevice& file, const QByteArray& bytes) { return file.write(bytes); })
{
}

StemPreparation::~StemPreparation()
{
    // Done while the members still exist: abort can emit finished at once, and the stream's
    // handler reads m_streamReply.
    cancelStemRequests();
}

void StemPreparation::setCacheRoot(const QString& root)
{
    m_cacheRoot = root;
    // The track id is kept and only the root changes. Entries already in m_readyChunks are not
    // checked against the new root, so set it before loading.
    m_cache = StemCache(m_cacheRoot, m_cache.musicId());
}

void StemPreparation::setFileWriter(FileWriter writer)
{
    m_writer = std::move(writer);
}

void StemPreparation::setMixer(StemAudioMixer* mixer)
{
    // Signals of the previous mixer must no longer change the whole-song flags. Ready chunks are
    // not handed to the new mixer here; registerReadyChunks does that.
    if (m_mixer)
        disconnect(m_mixer, nullptr, this, nullptr);
    m_mixer = mixer;
    if (!mixer)
        return;
    connect(mixer, &StemAudioMixer::fullTracksReady, this, &StemPreparation::onFullTracksReady);
    connect(mixer, &StemAudioMixer::fullTracksFailed, this, &StemPreparation::onFullTracksFailed);
}

void StemPreparation::resetForTrack(int musicId)
{
    // The owner's flags m_active and m_mixFallback survive the reset, and so do the stream reply
    // and the active downloads, which cancelStemRequests handles.
    m_cache = StemCache(m_cacheRoot, musicId);
    m_readyChunks.clear();
    m_pendingChunkDownloads.clear();
    m_seenChunkKeys.clear();
    m_doneData.clear();
    m_jobId.clear();
    m_totalChunks = 0;
    m_streamDone = false;
    m_fullTracksDownloading = false;
    m_fullTracksLoading = false;
    m_fullTracksLoaded = false;
}

void StemPreparation::registerReadyChunks()
{
    // QMap iterates in key order, so the mixer gets the chunks by rising index.
    for (auto it = m_readyChunks.cbegin(); it != m_readyChunks.cend(); ++it)
        registerReadyChunk(it.key(), it.value());
}

void StemPreparation::decidePreparation()
{
    if (m_fullTracksLoaded || allChunksReady()) {
        setStatus(I18n::text("stemCacheRestored"));
        return;
    }
    // Without whole-song files on disk or on their way, the stream must run again. The old done
    // state is cleared first, since startStemStream refuses to start while m_streamDone is set.
    if (!m_fullTracksDownloading && !m_fullTracksLoading && !m_cache.fullTracksUsable()) {
        m_streamDone = false;
        m_doneData.clear();
        startStemStream();
        return;
    }
    setStatus(I18n::text("stemPreparing"));
    prepareFullTracks();
}

bool StemPreparation::allChunksReady() const
{
    // With no known total the loop would be empty and report success. With a total of 3 and chunks
    // 0 and 2 ready, it stops at 1 and answers false.
    if (m_totalChunks < 1)
        return false;
    for (int i = 0; i < m_totalChunks; ++i) {
        if (!m_readyChunks.contains(i))
            return false;
    }
    return true;
}

// ---- Cache ------------------------------------------------------------------

void StemPreparation::loadCachedStems()
{
    const StemCache::Restored restored = m_cache.loadCachedStems();
    for (auto it = restored.readyChunks.cbegin(); it != restored.readyChunks.cend(); ++it)
        m_readyChunks.insert(it.key(), it.value());
    // The total only grows. If 0 was known, the cache reports 4 and two chunks were restored, it
    // becomes 4.
    m_totalChunks = std::max({m_totalChunks, restored.totalChunks, int(m_readyChunks.size())});
    Q_EMIT progressChanged();
}

void StemPreparation::saveChunkManifest(int index, const QVariantMap& record) const
{
    // The total known now is saved with the record, which is why onStemStreamEvent raises
    // m_totalChunks before it calls cacheChunk.
    m_cache.saveChunkManifest(index, record, m_totalChunks);
}

void StemPreparation::registerReadyChunk(int index, const QVariantMap& record)
{
    if (!m_mixer)
        return;
    m_mixer->addChunk(index, record.value(QStringLiteral("startSec")).toDouble(),
                      record.value(QStringLiteral("endSec")).toDouble(), m_cache.chunkVocalsPath(index),
                      m_cache.chunkAccompanimentPath(index));
}

// ---- Stream -----------------------------------------------------------------

void StemPreparation::startStemStream()
{
    // At most one stream is open at a time, and a finished one is not repeated until
    // decidePreparation or resetForTrack clears m_streamDone.
    if (!m_active || !m_apiClient || m_streamReply || m_streamDone)
        return;
    setStatus(I18n::text("stemPreparing"));
    // The callbacks are held outside this object. The weak pointer covers its destruction, and the
    // ticket turns away events from a round that has been cancelled.
    const QPointer<StemPreparation> self(this);
    const ReplyGeneration::Ticket generation = m_requests.current();
    QNetworkReply* reply = m_apiClient->streamStemSeparation(
        m_cache.musicId(),
        [self, generation](const QString& event, const QVariantMap& data) {
            if (self && self->m_requests.admit(generation))
                self->onStemStreamEvent(event, data);
        },
        [self, generation](int status, const QString& message) {
            if (self && self->m_requests.admit(generation))
                self->onStemStreamError(status, message);
        });
    // A callback may run during the call and end the round. Keeping that reply would make the
    // stream look open and block the next start.
    if (!reply || !m_requests.isCurrent(generation))
        return;
    m_streamReply = reply;
    // The comparison keeps a late finish of an older reply from clearing the pointer to a newer
    // one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (m_streamReply == reply)
            m_streamReply = nullptr;
    });
}

void StemPreparation::stopStemStream()
{
    QNetworkReply* reply = m_streamReply;
    // Cleared before the abort, so that a finished signal sent from within it finds nothing left
    // to do.
    m_streamReply = nullptr;
    if (reply)
        reply->abort();
}

void StemPreparation::onStemStreamEvent(const QString& event, const QVariantMap& data)
{
    if (!m_active)
        return;
    if (event == QLatin1String("queued")) {
        const QString job = text(data, "jobId");
        // An event without an id keeps the earlier job, whose id is part of the key for seen
        // chunks.
        if (!job.isEmpty())
            m_jobId = job;
        if (m_readyChunks.isEmpty()) {
            // A missing position reads as 0, a negative one is raised to 0, and a huge one is cut
            // to the largest int.
            const qint64 position = std::clamp(data.value(QStringLiteral("queuePosition")).toLongLong(), qint64(0),
                                               qint64(std::numeric_limits<int>::max()));
            setStatus(I18n::text("stemQueued").arg(position));
        }
    } else if (event == QLatin1String("start") || event == QLatin1String("meta")) {
        // A later, smaller count does not shrink the total: after 12, a count of 8 leaves 12.
        m_totalChunks = std::max(m_totalChunks, StemCache::boundedCount(data.value(QStringLiteral("totalChunks"))));
        Q_EMIT progressChanged();
        if (m_readyChunks.isEmpty()) {
            setStatus(m_totalChunks < 1
                          ? I18n::text("stemPreparing")
                          : I18n::count("stemProcessing", m_totalChunks));
        }
    } else if (event == QLatin1String("chunk")) {
        const int index = boundedIndex(data.value(QStringLiteral("index")));
        if (index < 0)
            return;
        // The index itself proves a minimum: chunk 4 without a count still makes the total at
        // least 5.
        m_totalChunks = std::max({m_totalChunks, StemCache::boundedCount(data.value(QStringLiteral("totalChunks"))),
                                  index + 1});
        // The job id is part of the key, so index 4 of a new job is handled although index 4 of
        // the old one was seen. The key is stored before cacheChunk checks the data, so a repeat
        // of a rejected chunk is dropped as well.
        const QString key = m_jobId + QLatin1Char(':') + QString::number(index);
        if (m_seenChunkKeys.contains(key))
            return;
        m_seenChunkKeys.insert(key);
        if (!m_mixFallback)
            setStatus(I18n::text("stemChunkDownloading").arg(index + 1).arg(std::max(index + 1, m_totalChunks)));
        cacheChunk(index, data);
    } else if (event == QLatin1String("done")) {
        // Set before finishStemPreparation, which returns at once without it. The data is kept
        // because chunk downloads may end later and prepareFullTracks then needs its addresses.
        m_streamDone = true;
        m_doneData = data;
        finishStemPreparation();
    } else if (event == QLatin1String("error")) {
        const QString message = text(data, "message").trimmed();
        setStatus(message.isEmpty() ? I18n::text("stemServiceUnavailable")
                                    : I18n::text("stemServiceUnavailableDetail").arg(message));
    }
}

void StemPreparation::onStemStreamError(int status, const QString& message)
{
    if (!m_active)
        return;
    // A refused session or membership goes to the owner as a signal, without a status text from
    // here.
    if (status == 401 || status == 403) {
        Q_EMIT accessDenied(status);
        return;
    }
    const QString trimmed = message.trimmed();
    setStatus(trimmed.isEmpty() ? I18n::text("stemServiceUnavailable") : I18n::text("stemServiceUnavailableDetail").arg(trimmed));
}

void StemPreparation::cacheChunk(int index, const QVariantMap& data)
{
    if (!StemCache::isValidIndex(index) || m_pendingChunkDownloads.contains(index))
        return;
    const double startSec = data.value(QStringLiteral("startSec")).toDouble();
    const double endSec = data.value(QStringLiteral("endSec")).toDouble();
    // Written as a negated condition so that NaN is rejected too. A missing endSec reads as 0 and
    // fails as well.
    if (!(startSec >= 0 && startSec < endSec))
        return;
    QVariantMap record = data;
    record.insert(QStringLiteral("index"), index);
    // Files left from an earlier run make the chunk ready without a download. Completion is not
    // checked here; the done event does that.
    if (m_cache.chunkFilesUsable(index)) {
        m_readyChunks.insert(index, record);
        saveChunkManifest(index, record);
        registerReadyChunk(index, record);
        Q_EMIT progressChanged();
        return;
    }
    const QString vocalsUrl = text(data, "vocalsUrl");
    const QString accompanimentUrl = text(data, "accompanimentUrl");
    // A chunk without both addresses stays out of m_readyChunks, so after the done event the
    // whole-song pair has to take over.
    if (vocalsUrl.isEmpty() || accompanimentUrl.isEmpty())
        return;
    // Must come before downloadPair, which can call back before it returns, for instance when both
    // files are already fresh. Inserted afterwards, the index would stay pending and completion
    // would never be reached.
    m_pendingChunkDownloads.insert(index);
    downloadPair(vocalsUrl, accompanimentUrl, m_cache.chunkVocalsPath(index), m_cache.chunkAccompanimentPath(index),
                 [this, index, record](bool ok, const QString& error) {
                     // Removed on success and failure alike, and before finishStemPreparation
                     // below, which waits for this set to be empty. One failed chunk does not stop
                     // the others.
                     m_pendingChunkDownloads.remove(index);
                     if (ok) {
                         m_readyChunks.insert(index, record);
                         saveChunkManifest(index, record);
                         registerReadyChunk(index, record);
                         Q_EMIT progressChanged();
                     } else if (m_active) {
                         fallbackStatus(error);
                     }
                     finishStemPreparation();
                 });
}

// ---- Completion and the whole-song stems -------------------------------------

void StemPreparation::finishStemPreparation()
{
    // Reached from the done event and from the end of each chunk download; whichever comes last
    // passes this check.
    if (!m_active || !m_streamDone || !m_pendingChunkDownloads.isEmpty())
        return;
    Q_EMIT progressChanged();
    if (allChunksReady()) {
        if (!m_mixFallback)
            setStatus(I18n::text("stemReady"));
        return;
    }
    prepareFullTracks();
}

void StemPreparation::prepareFullTracks()
{
    // The three flags stand for loaded, on its way from the service, and being decoded; any of
    // them makes a second call do nothing.
    if (m_fullTracksLoaded || m_fullTracksDownloading || m_fullTracksLoading)
        return;
    const QString vocalsPath = m_cache.fullTrackPath(true);
    const QString accompanimentPath = m_cache.fullTrackPath(false);
    if (m_cache.fullTracksUsable()) {
        if (!m_mixer)
            return;
        // Set before the call, so that an answer arriving during it is not overwritten.
        m_fullTracksLoading = true;
        m_mixer->loadFullTracks(vocalsPath, accompanimentPath);
        return;
    }
    const QString vocalsUrl = text(m_doneData, "vocalsUrl");
    const QString accompanimentUrl = text(m_doneData, "accompanimentUrl");
    if (vocalsUrl.isEmpty() || accompanimentUrl.isEmpty()) {
        // Index -1 stands for the whole song: only the fallback status is shown, and no chunk is
        // dropped.
        onMixerChunkFailure(-1, I18n::text("stemServerIncomplete"));
        return;
    }
    m_fullTracksDownloading = true;
    if (!m_mixFallback)
        setStatus(I18n::text("stemPreparing"));
    downloadPair(vocalsUrl, accompanimentUrl, vocalsPath, accompanimentPath,
                 [this, vocalsPath, accompanimentPath](bool ok, const QString& error) {
                     m_fullTracksDownloading = false;
                     if (!ok) {
                         onMixerChunkFailure(-1, error);
                         return;
                     }
                     // If the load is skipped, the files stay in the cache, where a later
                     // prepareFullTracks finds them without a download.
                     if (m_active && m_mixer) {
                         m_fullTracksLoading = true;
                         m_mixer->loadFullTracks(vocalsPath, accompanimentPath);
                     }
                 });
}

void StemPreparation::onFullTracksReady()
{
    // The result is recorded even while inactive, so that a later activation of the same track
    // need not load again; only the status depends on m_active.
    m_fullTracksLoading = false;
    m_fullTracksLoaded = true;
    Q_EMIT progressChanged();
    if (m_active && !m_mixFallback)
        setStatus(I18n::text("stemReady"));
}

void StemPreparation::onFullTracksFailed(const QString& message)
{
    m_fullTracksLoading = false;
    // Removing the files makes the next attempt download them again instead of loading the same
    // failed pair.
    m_cache.removeFullTracks();
    onMixerChunkFailure(-1, message);
}

void StemPreparation::fallbackStatus(const QString& message)
{
    const QString trimmed = message.trimmed();
    setStatus(trimmed.isEmpty() ? I18n::text("stemPlaybackFallback") : I18n::text("stemPlaybackFallbackDetail").arg(trimmed));
}

// Shows the fallback text and, for a real chunk, forgets it in memory and on disk, then picks a
// replacement. After done with 5 chunks ready, losing chunk 2 makes allChunksReady false and leads
// to the whole-song pair. Before done, usable whole-song files are preferred, and a stream is
// started only if none is open.
void StemPreparation::onMixerChunkFailure(int index, const QString& message)
{
    if (!m_active)
        return;
    fallbackStatus(message);
    if (index < 0)
        return;
    m_readyChunks.remove(index);
    m_cache.removeChunk(index);
    Q_EMIT progressChanged();
    if (m_streamDone)
        finishStemPreparation();
    else if (m_cache.fullTracksUsable())
        prepareFullTracks();
    else if (!m_streamReply)
        startStemStream();
}

void StemPreparation::cancelStemRequests()
{
    // The round changes first, so that callbacks set off by the aborts below are already refused.
    m_requests.next();
    stopStemStream();
    // Each reply is disconnected before its abort, so its finished handler does not run. That
    // releases the shared save file, which drops its temporary when destroyed uncommitted, and it
    // leaves deleteLater to this loop.
    const QSet<QNetworkReply*> downloads = m_activeDownloads;
    m_activeDownloads.clear();
    for (QNetworkReply* reply : downloads) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    // The callbacks that would have cleared these no longer run. m_fullTracksLoading stays,
    // because the mixer's load is not cancelled here.
    m_pendingChunkDownloads.clear();
    m_fullTracksDownloading = false;
}

// ---- Downloads --------------------------------------------------------------

QString StemPreparation::resolveAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    // Otherwise exactly one slash is supplied where the address lacks it: both "/a.wav" and
    // "a.wav" become the base followed by "/a.wav".
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")))
        return trimmed;
    const QString base = QString::fromUtf8(Theme::kApiBase);
    return trimmed.startsWith(QLatin1Char('/')) ? base + trimmed : base + QLatin1Char('/') + trimmed;
}

void StemPreparation::downloadFile(const QString& address, const QString& path, DoneCallback callback)
{
    // The callback runs before this method returns, so callers must have their state set up
    // beforehand. The same holds when the save file cannot be opened.
    if (StemCache::isFreshCacheFile(path)) {
        callback(true, QString());
        return;
    }
    // QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(path).absolutePath());

    // The body goes to a save file as it arrives; only a complete transfer in
    // which every write went through replaces the target.
    struct Download
    {
        QSaveFile file;
        // Bytes the writer accepted, compared with the announced length at the end.
        qint64 written = 0;
        // Once set, the rest of the body is read but no longer written.
        bool shortWrite = false;
        QByteArray errorBody; // the first bytes of a refusal
    };
    // Shared by both handlers below; the file lives until the last of them is gone.
    auto download = std::make_shared<Download>();
    download->file.setFileName(path);
    if (!download->file.open(QIODevice::WriteOnly)) {
        callback(false, download->file.errorString());
        return;
    }

    QNetworkRequest request{QUrl(resolveAddress(address))};
    request.setTransferTimeout(kDownloadTimeoutMs);
    QNetworkReply* reply = m_networkManager->get(request);
    m_activeDownloads.insert(reply);

    const auto take = [this, reply, download] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Any status but 200 keeps the body out of the file and collects it for the error message.
        if (status != 200) {
            const QByteArray bytes = reply->readAll();
            // With 65000 bytes held, 536 remain of the 65536 allowed, so 1000 new bytes are cut to
            // 536.
            const qint64 room = kMaxErrorBodyBytes - download->errorBody.size();
            if (room > 0)
                download->errorBody.append(bytes.left(room));
            return;
        }
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty() || download->shortWrite)
            return;
        const qint64 n = m_writer(download->file, bytes);
        if (n == bytes.size())
            download->written += n;
        else
            download->shortWrite = true;
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, download, take, callback = std::move(callback)] {
        m_activeDownloads.remove(reply);
        // Picks up whatever is still unread when the reply finishes, before the totals are judged.
        take();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        if (error != QNetworkReply::NoError || status != 200) {
            // A body that is not a JSON object gives an empty message, and the network error text
            // is used instead.
            const QString message = QJsonDocument::fromJson(download->errorBody)
                                        .object()
                                        .value(QLatin1String("message"))
                                        .toString();
            discard(download->file);
            callback(false, message.isEmpty() ? errorText : message);
            return;
        }
        if (download->shortWrite) {
            // Read before discard, because cancelWriting sets an error text of its own. "Unknown
            // error" is QIODevice's default when no cause was set, as with a writer that merely
            // returned too few bytes.
            const QString why = download->file.errorString();
            discard(download->file);
            callback(false, why.isEmpty() || why == QLatin1String("Unknown error") ? I18n::text("stemDownloadIncomplete") : why);
            return;
        }
        // An announced 1000 bytes with 900 written fails. Without a length header only an empty
        // body can be noticed.
        if (download->written < 1 || (length.isValid() && length.toLongLong() != download->written)) {
            discard(download->file);
            callback(false, I18n::text("stemDownloadIncomplete"));
            return;
        }
        // The target path changes only here, when the finished temporary takes its place.
        if (!download->file.commit()) {
            callback(false, download->file.errorString());
            return;
        }
        callback(true, QString());
    });
}

void StemPreparation::downloadPair(const QString& vocalsAddress, const QString& accompanimentAddress,
                                   const QString& vocalsPath, const QString& accompanimentPath, DoneCallback callback)
{
    // State shared by the two downloads. Both run to their end even if one fails, and the callback
    // gets one result for the pair.
    struct Pair
    {
        int finished = 0;
        bool allOk = true;
        QString firstError;
        DoneCallback callback;
    };
    auto pair = std::make_shared<Pair>();
    pair->callback = std::move(callback);
    const auto completion = [pair](bool ok, const QString& error) {
        // allOk is still true only at the first failure, so a second one does not replace its
        // message.
        if (!ok && pair->allOk)
            pair->firstError = error;
        if (!ok)
            pair->allOk = false;
        // Counting to two also works when the first download calls back before the second has
        // begun. After a cancel the count stays short and the callback does not run.
        if (++pair->finished == 2)
            pair->callback(pair->allOk, pair->firstError);
    };
    downloadFile(vocalsAddress, vocalsPath, completion);
    downloadFile(accompanimentAddress, accompanimentPath, completion);
}
