#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class HttpMediaDevice;
class LoopbackMediaRelay;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTemporaryFile;

// The state of one streamed body that its HttpMediaDevice, the device's
// network thread and its LoopbackMediaRelay share: the spool file with its
// counters and flags, the running reply, and links to the device and the
// relay. Each holds it through a shared pointer, so work still queued on the
// network thread when the device goes finds this state alive and the link to
// the device cleared, never a dangling device.
//
// `m_mutex` guards the state and the file; `m_replyMutex` guards the reply
// slot alone. The two are never held at the same time.
class HttpMediaSpool : public std::enable_shared_from_this<HttpMediaSpool>
{
public:
    static constexpr qint64 kMaxBodyBytes = 500LL * 1024 * 1024;
    static constexpr qint64 kPrebufferBytes = 262144;
    static constexpr int kPrebufferWaitMs = 1500;
    static constexpr int kReadStallTimeoutMs = 20000;
    static constexpr int kSizeWaitRounds = 40;
    static constexpr int kSizeWaitMs = 100;
    static constexpr int kRelayHeadTimeoutMs = 5000;

    explicit HttpMediaSpool(const QUrl& url);
    ~HttpMediaSpool(); // removes the spool file
    HttpMediaSpool(const HttpMediaSpool&) = delete;
    HttpMediaSpool& operator=(const HttpMediaSpool&) = delete;

    const QUrl& url() const { return m_url; }

    // Links. The device clears its own before it goes; the relay's is taken
    // on the network thread just before the relay is deleted there.
    void setDevice(HttpMediaDevice* device);
    void setRelay(LoopbackMediaRelay* relay);
    LoopbackMediaRelay* takeRelay();
    // Lets the relay serve what is new (at once on its thread, else queued).
    void notifyRelay();

    // The reply slot. An abort or a failure closes it: a reply offered after
    // that is refused, and the one it held is handed back to be disposed of.
    bool keepReply(QNetworkReply* reply);
    QNetworkReply* peekReply() const;
    QNetworkReply* takeReply();
    QNetworkReply* closeReplySlot();

    // Network thread: makes the request and handles its reply. `beforeKept`
    // (tests only) runs between the request going out and the reply being kept.
    void sendRequest(QNetworkAccessManager* manager, const QNetworkRequest& request,
                     const std::function<void()>& beforeKept);
    static void disposeOnItsThread(QNetworkReply* reply);

    // A new, empty spool file in place of any previous one; false on failure.
    bool createFile();
    void startRequestClock();
    // Stores a chunk; an error message, or empty on success (or when dropped).
    QString appendChunk(const QByteArray& data);

    // No more data will come (finished, aborted); wakes the readers.
    void markEnded();
    // The network thread has ended: the file goes, the stream has ended.
    void dropFile();
    // Sets failed and ended; the first message stays. True for the first failure.
    bool markFailed(const QString& message);
    // markFailed, let the relay know, and post the failure to the device while it exists.
    void failFromAnyThread(const QString& message);

    // The reader's side, with the device's rules (see HttpMediaDevice).
    qint64 read(char* data, qint64 maxSize);
    qint64 size(bool mayWait) const;
    qint64 readPos() const;
    bool seek(qint64 pos);
    bool atEnd() const;
    qint64 available() const;
    QString errorText() const;
    bool hasFailed() const;
    // The spool file could not be created or written (a full or unwritable
    // temporary folder), as opposed to the network failing.
    bool storageFailed() const;
    qint64 spooledBytes() const;

    // The relay's side: spooled bytes at `offset` without waiting (the count,
    // 0 when none are there yet, -1 when the file cannot be read), and whether
    // the stream has ended or failed.
    qint64 readAt(qint64 offset, char* data, qint64 maxSize, bool* ended, bool* failed) const;
    // The body's size when known (also once the body ended); -1 otherwise.
    // `headersKnown` is set once the response head has arrived or the stream ended.
    qint64 knownSize(bool* headersKnown) const;

    // Timings and limits, adjustable by tests.
    std::atomic<int> readStallTimeoutMs{kReadStallTimeoutMs};
    std::atomic<qint64> maxBodyBytes{kMaxBodyBytes};
    std::atomic<int> relayHeadTimeoutMs{kRelayHeadTimeoutMs};

private:
    void onMetaDataChanged();
    void onReadyRead();
    void onReplyFinished();
    void onDownloadProgress(qint64 total);

    const QUrl m_url;

    mutable QMutex m_replyMutex;
    QNetworkReply* m_reply = nullptr;
    bool m_replyClosed = false;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_dataArrived;
    HttpMediaDevice* m_device = nullptr;
    LoopbackMediaRelay* m_relay = nullptr;
    QTemporaryFile* m_file = nullptr;
    qint64 m_totalSize = -1;
    qint64 m_spooledBytes = 0;
    qint64 m_readPos = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_storageFailed = false;
    bool m_headersKnown = false;
    bool m_prebuffered = false;
    QString m_errorText;
    QElapsedTimer m_requestTimer;
    qint64 m_firstDataMs = -1;
};
