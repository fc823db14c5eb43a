#pragma once

#include <QIODevice>
#include <QUrl>

#include <functional>
#include <memory>

class HttpMediaSpool;
class QNetworkReply;
class QThread;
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
//
// What the network thread and the relay work on lives in an HttpMediaSpool
// that they share with the device, so the device may be destroyed while its
// thread is stuck: the thread's queued work then runs on that state alone.
class HttpMediaDevice : public QIODevice
{
    Q_OBJECT
public:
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
    // The stream failed because its temporary file could not be created or
    // written: the disk, not the network.
    bool storageFailed() const;
    qint64 spooledBytes() const;
    QNetworkReply* peekReply() const;
    QNetworkReply* takeReply();

    void failFromAnyThread(const QString& message);
    void fail(const QString& message);

    // Test seams for the long timeouts and limits.
    void setReadStallTimeoutMs(int ms);
    int readStallTimeoutMs() const;
    void setMaxBodyBytes(qint64 bytes);
    void setThreadStopWaitMs(int ms) { m_threadStopWaitMs = ms; }
    // How long the relay waits for a connection's request head. Set before
    // any connection is made.
    void setRelayHeadTimeoutMs(int ms);
    // For tests: runs `task` on the network thread, queued behind its work.
    // Only before shutdown.
    void postToNetworkThread(std::function<void()> task);
    // For tests: runs on the network thread once the request went out, before
    // its reply is kept. Set before start().
    void setBeforeReplyStoredHook(std::function<void()> hook) { m_beforeReplyStored = std::move(hook); }

Q_SIGNALS:
    void fetchError(const QString& error);
    // The network thread has ended after a shutdown; the device may be deleted.
    void retired();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void onThreadFinished();
    void disposeReply(QNetworkReply* reply, bool blocking);
    void stopNetworkThread();

    QUrl m_url;
    std::shared_ptr<HttpMediaSpool> m_spool;
    QThread* m_networkThread = nullptr;
    VeskNetworkAccessManager* m_networkManager = nullptr;
    QUrl m_relayUrl;
    // GUI thread only.
    bool m_errorReported = false;
    bool m_shutDown = false;
    int m_threadStopWaitMs = kThreadStopWaitMs;
    std::function<void()> m_beforeReplyStored;
};
