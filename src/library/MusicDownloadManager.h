#pragma once

#include "service/MusicInfo.h"
#include "service/VeskNetworkAccessManager.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class ApiClient;
class QFile;
class QNetworkReply;

// Saves service tracks into the user's download folder, one at a time from a
// first-in first-out queue held in memory: a complete audio-cache file is
// copied, anything else is fetched through the playable-address resolver.
// Bytes go to "<id>.part" beside the target with every write checked. Only
// when the whole body arrived are its lyrics saved beside the target, and
// then the file is moved over "Artist - Title.<ext>" (extension from its
// first bytes) and recorded: a listed download has its lyrics file whenever
// the service has lyrics. A failed item is kept, with its reason, until it is
// queued again or dismissed. GUI thread only.
class MusicDownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultStallTimeoutMs = 30000;
    // Failed items kept for the user to see; older ones are forgotten.
    static constexpr int kMaxFailedKept = 200;

    struct Failure
    {
        MusicInfo music;
        QString reason;
    };

    static MusicDownloadManager* instance();

    // The process uses instance(); tests may build their own.
    explicit MusicDownloadManager(QObject* parent = nullptr);
    ~MusicDownloadManager() override;

    // The client whose session the lyrics follow; without one no lyrics are fetched.
    void setApiClient(ApiClient* client);
    // A transfer that receives nothing for this long fails.
    void setStallTimeoutMs(int ms) { m_stallTimeoutMs = ms; }

    QString downloadDir() const;
    bool isDownloaded(int musicId) const;
    bool isPending(int musicId) const;
    bool hasPendingDownloads() const;
    QList<MusicInfo> pendingDownloads() const;
    bool isActiveDownload(int musicId) const;
    qint64 progressReceived(int musicId) const;
    qint64 progressTotal(int musicId) const;
    // Items that failed since they were last queued, newest first.
    QList<Failure> failedDownloads() const { return m_failed; }
    // Why `musicId` failed, or an empty text when it has not.
    QString failureReason(int musicId) const;
    // Removes "<id>.part" files that a run that ended without cleaning up
    // left in the download folder; the running item's file stays.
    void removeStalePartFiles();

    bool downloadMusic(const MusicInfo& music);
    int enqueueAll(const QList<MusicInfo>& list);
    // Removes a queued item, abandons the active one, or forgets a failed one.
    void cancelDownload(int musicId);
    void cancelCurrent();

    // "flac", "wav" or "ogg" by the file's first bytes, else "mp3"; the hint
    // (a content type) decides only when the file cannot be read.
    static QString detectAudioExtension(const QString& filePath, const QString& hint);
    // "Artist - Title.<ext>", sanitised, cut so that it fits kMaxFileNameBytes.
    static QString downloadFileName(const MusicInfo& music, const QString& extension);
    // `name` cut at a code-point boundary so that name + suffix + "." + extension,
    // and the lyrics file beside it while it is written, stay within
    // kMaxFileNameBytes in UTF-8; returns the cut name and the suffix.
    static QString fitFileName(const QString& name, const QString& suffix, const QString& extension);
    static constexpr int kMaxFileNameBytes = 255;
    // Replaces / \ : * ? " < > | and control characters by "_".
    static QString sanitizeFileName(const QString& name);

Q_SIGNALS:
    void downloadProgress(int musicId, qint64 bytesReceived, qint64 bytesTotal);
    void downloadCompleted(int musicId);
    void downloadFailed(int musicId, const QString& error);
    void downloadCancelled(int musicId);
    void downloadsChanged();

private:
    void scheduleNext();
    void startNext();
    void copyCachedToDownload(const QString& cachePath);
    void startNetworkDownload();
    void startNetworkDownloadResolved(const QUrl& url);
    void onReadyRead();
    void onNetworkProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onNetworkFinished();
    void onStalled();
    // The whole audio lies at `partPath`: saves the lyrics, then finalises.
    void completeFromPart(const QString& partPath, const QString& hint);
    void finishFromPart(const QString& partPath, const QString& finalPath);
    // Moves the audio into place and lists it; false with the reason in
    // `error` when either step failed.
    bool finalizeDownload(const MusicInfo& music, const QString& sourcePath, const QString& finalPath,
                          QString* error);
    // A file of this track's name (plain or with its id) that holds exactly
    // the bytes at `part` and no other track's record lists; empty when none.
    QString unlistedCopy(const MusicInfo& music, const QString& extension, const QString& part) const;
    QString targetBaseName(const MusicInfo& music, const QString& extension) const;
    QString partPath(int musicId) const;
    QString failureText(QNetworkReply* reply) const;
    bool forgetFailure(int musicId);
    void finishCurrent(bool ok, const QString& message);
    void abortCurrentTransfer();
    bool writeAvailable(QNetworkReply* reply);

    QPointer<ApiClient> m_apiClient;
    VeskNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    QNetworkReply* m_lyricsReply = nullptr;
    QFile* m_tempFile = nullptr;
    QList<MusicInfo> m_queue;
    QList<Failure> m_failed;
    MusicInfo m_current;
    QString m_tempPath;
    bool m_active = false;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesWritten = 0;
    bool m_writeFailed = false;
    quint64 m_attempt = 0; // changes whenever the current item ends; late answers compare it
    bool m_nextScheduled = false;
    QTimer m_stallTimer;
    int m_stallTimeoutMs = kDefaultStallTimeoutMs;
};
