#pragma once

#include "service/VeskNetworkAccessManager.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkReply;

// The audio cache: complete copies of streamed service tracks, one transfer at
// a time. Bytes go to "<name>.part" as they arrive; the file takes its final
// name "<id>-<quality>" only when the whole body arrived and was written.
// The folder is private to the user (0700). GUI thread only.
class MusicDownloader : public QObject
{
    Q_OBJECT
public:
    static MusicDownloader* instance();

    // The process uses instance(); tests may build their own.
    explicit MusicDownloader(QObject* parent = nullptr);
    ~MusicDownloader() override;

    // The cache folder, created (0700) when missing; empty when it cannot be
    // made private to this user.
    static QString cacheDirectory();
    // One of the five quality keys, trimmed and lower-cased; "hq" for an empty
    // or blank text; empty for an unknown key, which is never cached.
    static QString normalizedQuality(const QString& quality);
    // Empty for an unknown quality key.
    static QString cachedAudioFilePath(int musicId, const QString& quality);
    static void purgeCachedAudio(int musicId);
    static void purgeLegacyMd5CacheFiles();

    void download(const QUrl& url, int musicId, const QString& quality);
    void startDownload(const QUrl& url, int musicId, const QString& quality);
    void cancel();
    void abortOversizeDownload();

Q_SIGNALS:
    void bufferReady(const QString& localPath);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished(const QString& localPath);
    void downloadError(const QString& error);

private:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onReadyRead();
    void onReplyFinished();
    bool writeAvailable(QNetworkReply* reply);
    void failTransfer(const QString& message);

    VeskNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr;
    QFile* m_partFile = nullptr;
    QString m_targetPath;
    QString m_quality = QStringLiteral("hq");
    bool m_bufferReady = false;
    qint64 m_written = 0;
    bool m_writeFailed = false;
};
