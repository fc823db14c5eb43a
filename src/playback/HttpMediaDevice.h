#pragma once

#include <QElapsedTimer>
#include <QIODevice>
#include <QMutex>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>

class QNetworkReply;
class QTemporaryFile;
class QThread;
class LoopbackMediaRelay;
class VeskNetworkAccessManager;

// Streams one HTTP(S) address for one player. The body is downloaded once,
// from its first byte, on a network thread of the device's own and spooled to
// a temporary file; reads and seeks are served from that file. A read of bytes
// not yet downloaded blocks its (non-GUI) thread until they arrive, the
// download ends or fails, or no data came for the stall timeout.
//
// Qt 6.4's GStreamer backend reads a source device on the GUI thread, so the
// player is not given this device: it plays relayUrl(), a loopback-only HTTP
// address that the network thread serves from the spool (with Range support),
// and GStreamer's own source thread does the waiting.
class HttpMediaDevice : public QIODevice
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 500LL * 1024 * 1024;
    static constexpr qint64 kPrebufferBytes = 262144;
    static constexpr int kPrebufferWaitMs = 1500;
    static constexpr int kReadStallTimeoutMs = 20000;
    static constexpr int kSizeWaitRounds = 40;
    static constexpr int kSizeWaitMs = 100;
    static constexpr int kThreadStopWaitMs = 3000;

    HttpMediaDevice(const QUrl& url, QObject* parent = nullptr);
    ~HttpMediaDevice() override;

    QUrl url() const { return m_url; }
    // The loopback address the player reads this stream from.
    QUrl relayUrl() const { return m_relayUrl; }

    void start();
    void abort();
    void shutdown();

    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return false; }

    QString errorString() const;
    bool hasFailed() const;
    qint64 spooledBytes() const;
    QNetworkReply* peekReply() const;
    QNetworkReply* takeReply();

    void failFromAnyThread(const QString& message);
    void fail(const QString& message);

    // Reads up to `maxSize` spooled bytes at `offset` without waiting: the
    // count, 0 when none are there yet, -1 when the spool cannot be read.
    // Also reports whether the stream has ended and whether it failed.
    qint64 readSpooledAt(qint64 offset, char* data, qint64 maxSize, bool* ended, bool* failed) const;
    // The body's size when known (also once the body ended); -1 otherwise.
    // `headersKnown` is set once the response head has arrived or the stream ended.
    qint64 knownSize(bool* headersKnown) const;

    // Test seams for the long timeouts.
    void setReadStallTimeoutMs(int ms) { m_readStallTimeoutMs = ms; }
    int readStallTimeoutMs() const { return m_readStallTimeoutMs; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }

Q_SIGNALS:
    void fetchError(const QString& error);
    // The network thread has ended after a shutdown; the device may be deleted.
    void retired();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString appendChunk(const QByteArray& data);
    void onReadyRead();
    void onMetaDataChanged();
    void onReplyFinished();
    void onDownloadProgress(qint64 received, qint64 total);
    void onThreadFinished();
    void disposeReply(QNetworkReply* reply, bool blocking);
    void markFailed(const QString& message);
    void notifyRelay();
    void stopNetworkThread();
    bool onNetworkThread() const;

    QUrl m_url;
    QThread* m_networkThread = nullptr;
    VeskNetworkAccessManager* m_networkManager = nullptr;
    LoopbackMediaRelay* m_relay = nullptr;
    QUrl m_relayUrl;
    QNetworkReply* m_reply = nullptr;
    mutable QMutex m_replyMutex;
    QTemporaryFile* m_spoolFile = nullptr;
    mutable QMutex m_stateMutex;
    mutable QWaitCondition m_dataArrived;
    qint64 m_totalSize = -1;
    qint64 m_spooledBytes = 0;
    qint64 m_readPos = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_headersKnown = false;
    bool m_errorReported = false;
    bool m_shutDown = false;
    bool m_prebuffered = false;
    QString m_errorText;
    QElapsedTimer m_requestTimer;
    qint64 m_firstDataMs = -1;
    std::atomic<int> m_readStallTimeoutMs{kReadStallTimeoutMs};
    std::atomic<qint64> m_maxBodyBytes{kMaxBodyBytes};
};
