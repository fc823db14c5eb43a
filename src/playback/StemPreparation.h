#pragma once

#include "app/ReplyGeneration.h"
#include "playback/StemCache.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class ApiClient;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class StemAudioMixer;

// Fetches and caches the separated stems of one track and hands them to the
// mixer: the service's separation stream reports chunks as they are cut, each
// chunk's vocals/accompaniment pair is downloaded into the track's stem cache
// and registered with the mixer as soon as it lands; when the chunks do not
// cover the track after "done", the whole-song pair is downloaded and decoded
// instead. Everything runs only while the owner marks it active; deactivation
// cancels the requests (no callback of a cancelled download runs, no partial
// file is committed) but keeps what was collected for a later activation of
// the same track. Indexes and counts from the service are used only within
// 0..StemCache::kMaxChunks - 1. GUI thread only.
class StemPreparation : public QObject
{
    Q_OBJECT
public:
    using DoneCallback = std::function<void(bool ok, const QString& error)>;
    // Writes downloaded bytes to the open save file; returns the count written.
    using FileWriter = std::function<qint64(QIODevice& file, const QByteArray& bytes)>;

    static constexpr int kDownloadTimeoutMs = 120000;
    static constexpr qint64 kMaxErrorBodyBytes = 64 * 1024;

    StemPreparation(ApiClient* apiClient, QNetworkAccessManager* networkManager, QObject* parent = nullptr);
    ~StemPreparation() override;

    // Seams: the cache root (default StemCache::defaultRoot()) and the writer.
    void setCacheRoot(const QString& root);
    void setFileWriter(FileWriter writer);

    void setMixer(StemAudioMixer* mixer);
    // The owner's state: separation running for this track, mixer output given up.
    void setActive(bool active) { m_active = active; }
    void setMixFallback(bool fallback) { m_mixFallback = fallback; }

    // A new track: forgets every chunk and flag (requests must be cancelled first).
    void resetForTrack(int musicId);
    // Forgets the chunk events already handled (a new activation handles them again).
    void forgetSeenChunks() { m_seenChunkKeys.clear(); }
    // Hands every ready chunk to the mixer, then picks how to go on.
    void registerReadyChunks();
    void decidePreparation();

    void loadCachedStems();
    void startStemStream();
    void stopStemStream();
    void onStemStreamEvent(const QString& event, const QVariantMap& data);
    void onStemStreamError(int status, const QString& message);
    void cacheChunk(int index, const QVariantMap& data);
    void registerReadyChunk(int index, const QVariantMap& record);
    void saveChunkManifest(int index, const QVariantMap& record) const;
    void finishStemPreparation();
    void prepareFullTracks();
    void onMixerChunkFailure(int index, const QString& message);
    void cancelStemRequests();
    bool allChunksReady() const;

    void downloadFile(const QString& address, const QString& path, DoneCallback callback);
    void downloadPair(const QString& vocalsAddress, const QString& accompanimentAddress, const QString& vocalsPath,
                      const QString& accompanimentPath, DoneCallback callback);
    // An address from the service: absolute http(s) as given, else joined to the base address.
    static QString resolveAddress(const QString& address);

    // Read access for the owner and tests.
    const StemCache& cache() const { return m_cache; }
    const QMap<int, QVariantMap>& readyChunks() const { return m_readyChunks; }
    int totalChunks() const { return m_totalChunks; }
    bool streamOpen() const { return m_streamReply != nullptr; }
    bool streamDone() const { return m_streamDone; }
    bool fullTracksLoaded() const { return m_fullTracksLoaded; }
    bool fullTracksDownloading() const { return m_fullTracksDownloading; }
    bool fullTracksLoading() const { return m_fullTracksLoading; }
    int activeDownloadCount() const { return int(m_activeDownloads.size()); }
    QString jobId() const { return m_jobId; }

Q_SIGNALS:
    void statusChanged(const QString& text);
    void progressChanged();
    // The service refused the session (401) or the membership (403).
    void accessDenied(int status);

private:
    void setStatus(const QString& text) { Q_EMIT statusChanged(text); }
    void fallbackStatus(const QString& message);
    void onFullTracksReady();
    void onFullTracksFailed(const QString& message);

    ApiClient* m_apiClient = nullptr;
    QNetworkAccessManager* m_networkManager = nullptr;
    QPointer<StemAudioMixer> m_mixer;
    QString m_cacheRoot;
    StemCache m_cache;
    FileWriter m_writer;
    bool m_active = false;
    bool m_mixFallback = false;

    QNetworkReply* m_streamReply = nullptr;
    QSet<QNetworkReply*> m_activeDownloads;
    // A new round on every cancel: a late stream event changes nothing.
    ReplyGeneration m_requests;
    QString m_jobId;
    QMap<int, QVariantMap> m_readyChunks;
    QSet<int> m_pendingChunkDownloads;
    QSet<QString> m_seenChunkKeys;
    QVariantMap m_doneData;
    int m_totalChunks = 0;
    bool m_streamDone = false;
    bool m_fullTracksDownloading = false;
    bool m_fullTracksLoading = false;
    bool m_fullTracksLoaded = false;
};
