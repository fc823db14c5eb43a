/*
 * Stores one HTTP body in a temporary file while readers consume it. The reply's handlers run on
 * the network thread, append chunks and set the size, ended and failed state; read() sleeps on
 * m_dataArrived until that state changes, while readAt() never waits for data. The mutex is not
 * recursive, so code here releases it before calling another method that locks it, notifyRelay()
 * above all. Once set, the ended and failed flags are not cleared, and chunks that come after them
 * are dropped.
 */
#include "playback/HttpMediaSpool.h"

#include "app/AppLog.h"
#include "playback/HttpMediaDevice.h"
#include "playback/LoopbackMediaRelay.h"

#include <QDebug>
#include <QDir>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThread>

HttpMediaSpool::HttpMediaSpool(const QUrl& url)
    : m_url(url)
{
}

HttpMediaSpool::~HttpMediaSpool()
{
    delete m_file;
}

// ---- links --------------------------------------------------------------

void HttpMediaSpool::setDevice(HttpMediaDevice* device)
{
    // failFromAnyThread() posts to the device under this same lock, so clearing the link waits for
    // a post in progress. Once this returns with null, no new call can be aimed at the old device.
    QMutexLocker lock(&m_mutex);
    m_device = device;
}

void HttpMediaSpool::setRelay(LoopbackMediaRelay* relay)
{
    QMutexLocker lock(&m_mutex);
    m_relay = relay;
}

LoopbackMediaRelay* HttpMediaSpool::takeRelay()
{
    QMutexLocker lock(&m_mutex);
    // The link is emptied in the same step that hands the relay over, so a later notifyRelay()
    // finds null. The caller then owns the relay and must delete it on the relay's thread.
    LoopbackMediaRelay* relay = m_relay;
    m_relay = nullptr;
    return relay;
}

void HttpMediaSpool::notifyRelay()
{
    QMutexLocker lock(&m_mutex);
    LoopbackMediaRelay* relay = m_relay;
    if (!relay)
        return;
    if (QThread::currentThread() == relay->thread()) {
        // pump() reads the spool through methods that take this mutex, so calling it with the lock
        // held would deadlock.
        lock.unlock(); // it is deleted only on this thread
        relay->pump();
    } else {
        // Posted while the link holds: a relay deleted later drops the call.
        QMetaObject::invokeMethod(relay, [relay] { relay->pump(); }, Qt::QueuedConnection);
    }
}

// ---- reply slot ---------------------------------------------------------

bool HttpMediaSpool::keepReply(QNetworkReply* reply)
{
    QMutexLocker lock(&m_replyMutex);
    // On refusal the reply stays with the caller, who has to dispose of it.
    if (m_replyClosed)
        return false;
    m_reply = reply;
    return true;
}

QNetworkReply* HttpMediaSpool::peekReply() const
{
    QMutexLocker lock(&m_replyMutex);
    return m_reply;
}

// Leaves the slot open, unlike closeReplySlot(). Whoever gets a non-null reply from either is the
// only one to have it and must dispose of it.
QNetworkReply* HttpMediaSpool::takeReply()
{
    QMutexLocker lock(&m_replyMutex);
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    return reply;
}

QNetworkReply* HttpMediaSpool::closeReplySlot()
{
    QMutexLocker lock(&m_replyMutex);
    // Nothing opens the slot again, so a stream that was aborted or has failed cannot be restarted
    // on the same spool.
    m_replyClosed = true;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    return reply;
}

void HttpMediaSpool::disposeOnItsThread(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Disconnecting comes first because abort() emits finished at once, which would run
    // onReplyFinished() for a transfer that is being thrown away.
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

// ---- request and receiving (network thread) -----------------------------

void HttpMediaSpool::sendRequest(QNetworkAccessManager* manager, const QNetworkRequest& request,
                                 const std::function<void()>& beforeKept)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_ended) // aborted or failed before the request went out
            return;
    }
    QNetworkReply* reply = manager->get(request);
    if (!reply)
        return;
    if (beforeKept)
        beforeKept();
    // Checked and kept under one lock: an abort that closed the slot
    // meanwhile leaves no transfer running behind it.
    if (!keepReply(reply)) {
        disposeOnItsThread(reply);
        return;
    }
    // The handlers hold the state, never the device.
    const std::shared_ptr<HttpMediaSpool> self = shared_from_this();
    // Direct connections run the handlers inside the reply's own signals on the network thread, so
    // no two of them run on different threads at once. The spool keeps only a plain pointer to the
    // reply, so the shared pointers held by these lambdas form no ownership cycle.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self] { self->onMetaDataChanged(); },
                     Qt::DirectConnection);
    QObject::connect(reply, &QIODevice::readyRead, reply, [self] { self->onReadyRead(); }, Qt::DirectConnection);
    QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->onReplyFinished(); },
                     Qt::DirectConnection);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [self](qint64, qint64 total) { self->onDownloadProgress(total); }, Qt::DirectConnection);
}

void HttpMediaSpool::onMetaDataChanged()
{
    QNetworkReply* reply = peekReply();
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The headers stay unknown during a redirect, so relay clients go on waiting for the final
    // response.
    if (status >= 300 && status < 400)
        return; // a redirect that is being followed
    if (status >= 400) {
        // Fail before any of the error body can reach the player.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        failFromAnyThread(QStringLiteral("音频流请求失败: HTTP %1 %2").arg(status).arg(reason).trimmed());
        // Not from inside the reply's own signal: drop it on the next turn.
        const std::shared_ptr<HttpMediaSpool> self = shared_from_this();
        QMetaObject::invokeMethod(reply, [self] { disposeOnItsThread(self->takeReply()); }, Qt::QueuedConnection);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // The first size found is kept. The total in Content-Range is preferred because
        // Content-Length covers only the part being sent: "bytes 0-99/1000" gives 1000, not 100. A
        // total of "*" does not parse and falls back to Content-Length.
        if (m_totalSize < 0) {
            const QByteArray range = reply->rawHeader("Content-Range");
            bool ok = false;
            const qint64 fromRange = range.mid(range.lastIndexOf('/') + 1).trimmed().toLongLong(&ok);
            if (!range.isEmpty() && ok && fromRange > 0) {
                m_totalSize = fromRange;
            } else {
                const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                // A missing or zero length leaves the size at -1, which means unknown.
                if (length > 0)
                    m_totalSize = length;
            }
        }
        m_headersKnown = true;
        m_dataArrived.wakeAll();
    }
    notifyRelay();
}

void HttpMediaSpool::onReadyRead()
{
    QNetworkReply* reply = peekReply();
    if (!reply)
        return;
    bool known = false;
    {
        QMutexLocker lock(&m_mutex);
        known = m_headersKnown;
    }
    // The status has to be judged before any data is stored. For a status of 400 or more the reply
    // is still in the slot after this call, but the stream is already marked failed, so
    // appendChunk() drops the error body.
    if (!known) {
        onMetaDataChanged();
        if (!peekReply())
            return;
    }
    const QString error = appendChunk(reply->readAll());
    // Marking the failure stops later chunks from being stored; the reply itself is disposed of
    // when the device handles the posted failure.
    if (!error.isEmpty())
        failFromAnyThread(error);
    notifyRelay();
}

void HttpMediaSpool::onDownloadProgress(qint64 total)
{
    // The total is -1 when the server gave none. It only fills a gap: a size already taken from
    // the headers stays.
    if (total <= 0)
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_totalSize < 0)
            m_totalSize = total;
        m_dataArrived.wakeAll();
    }
    notifyRelay();
}

void HttpMediaSpool::onReplyFinished()
{
    // A null reply means that an abort or a failure took it first and has already settled how the
    // stream ends.
    QNetworkReply* reply = takeReply();
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString chunkError;
    // The last bytes must be stored before m_ended is set below, since appendChunk() drops
    // whatever comes after the end.
    if (status < 400)
        chunkError = appendChunk(reply->readAll());
    const QNetworkReply::NetworkError code = reply->error();
    const QString errorString = reply->errorString();
    reply->disconnect();
    reply->deleteLater();
    if (!chunkError.isEmpty()) {
        failFromAnyThread(chunkError);
    } else if (status >= 400) {
        failFromAnyThread(QStringLiteral("音频流请求失败: %1").arg(errorString));
    } else if (code != QNetworkReply::NoError && code != QNetworkReply::OperationCanceledError) {
        failFromAnyThread(QStringLiteral("音频流请求失败: %1").arg(errorString));
    } else if (code == QNetworkReply::NoError) {
        QMutexLocker lock(&m_mutex);
        m_ended = true;
        m_headersKnown = true;
        m_dataArrived.wakeAll();
    }
    notifyRelay();
}

// ---- spool file ---------------------------------------------------------

bool HttpMediaSpool::createFile()
{
    QMutexLocker lock(&m_mutex);
    delete m_file;
    m_file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/vezorivev-stream-XXXXXX"));
    if (m_file->open())
        return true;
    m_storageFailed = true;
    return false;
}

void HttpMediaSpool::startRequestClock()
{
    QMutexLocker lock(&m_mutex);
    m_requestTimer.start();
    m_firstDataMs = -1;
}

// Chunks arriving after an end or a failure are dropped with an empty result, so the caller does
// not report a second error for them.
QString HttpMediaSpool::appendChunk(const QByteArray& data)
{
    if (data.isEmpty())
        return QString();
    QMutexLocker lock(&m_mutex);
    if (m_failed || m_ended)
        return QString();
    // A chunk that would pass the limit is refused whole, before anything is written. With a limit
    // of 100 and 90 bytes stored, 10 more fit and 11 do not.
    if (m_spooledBytes + data.size() > maxBodyBytes.load())
        return QStringLiteral("音频体积超过 500 MiB，已取消播放");
    // The file has a single position, which read() and readAt() also move, so each write seeks to
    // the end of the stored data first.
    if (!m_file || !m_file->seek(m_spooledBytes) || m_file->write(data) != data.size() || !m_file->flush()) {
        m_storageFailed = true;
        return QStringLiteral("写入音频流临时文件失败");
    }
    const bool first = m_spooledBytes == 0;
    // The count grows only after the whole chunk was written and flushed, so readers never look at
    // a partly written one.
    m_spooledBytes += data.size();
    if (first) {
        m_firstDataMs = m_requestTimer.elapsed();
        qInfo().noquote() << QStringLiteral("[Stream] 首包到达 耗时%1（%2）")
                                 .arg(AppLog::msText(m_firstDataMs), AppLog::safeUrl(m_url));
    }
    m_dataArrived.wakeAll();
    return QString();
}

// This is an end without failure: read() first hands out what is stored and then returns 0.
void HttpMediaSpool::markEnded()
{
    QMutexLocker lock(&m_mutex);
    m_ended = true;
    m_dataArrived.wakeAll();
}

void HttpMediaSpool::dropFile()
{
    QMutexLocker lock(&m_mutex);
    delete m_file;
    // The byte count stays as it was, so reading a position below it now gives -1 and not a false
    // end of stream.
    m_file = nullptr;
    m_ended = true;
    m_dataArrived.wakeAll();
}

// ---- failure ------------------------------------------------------------

bool HttpMediaSpool::markFailed(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    const bool first = !m_failed;
    if (first) {
        m_failed = true;
        m_errorText = message;
    }
    // Set for later failures too, so failed always implies ended, and loops that test only one of
    // the two still stop.
    m_ended = true;
    m_dataArrived.wakeAll();
    return first;
}

void HttpMediaSpool::failFromAnyThread(const QString& message)
{
    // The state changes at once, so readers and the relay need not wait for the device's thread.
    // The device's fail() runs later, marks the same failure again without effect, closes the
    // reply slot and emits the error.
    markFailed(message);
    notifyRelay();
    QMutexLocker lock(&m_mutex);
    // Posted while the link holds: a device destroyed later drops the call.
    if (HttpMediaDevice* device = m_device)
        QMetaObject::invokeMethod(device, [device, message] { device->fail(message); }, Qt::QueuedConnection);
}

// ---- reading ------------------------------------------------------------

qint64 HttpMediaSpool::read(char* data, qint64 maxSize)
{
    if (maxSize < 1)
        return 0;
    QMutexLocker lock(&m_mutex);
    // Only the first read waits for a reserve: 256 KiB or 1.5 seconds, whichever comes first. A
    // shorter body ends the wait as soon as it is complete.
    if (!m_prebuffered) {
        QElapsedTimer waited;
        waited.start();
        while (!m_failed && !m_ended && m_spooledBytes < kPrebufferBytes) {
            const qint64 left = kPrebufferWaitMs - waited.elapsed();
            if (left <= 0)
                break;
            // Never sleeps past the time limit: with 1480 ms gone, 20 ms are left and the wait is
            // 20 ms, not 50.
            m_dataArrived.wait(&m_mutex, qMin<qint64>(50, left));
        }
        m_prebuffered = true;
        qInfo().noquote() << QStringLiteral("[Stream] 预缓冲 %1KB / 等待%2（%3）")
                                 .arg(m_spooledBytes / 1024)
                                 .arg(AppLog::msText(waited.elapsed()), AppLog::safeUrl(m_url));
    }
    QElapsedTimer waited;
    waited.start();
    // A wake does not mean that the wanted bytes are there, since a seek may have gone far ahead
    // of the download. Each wake starts a new full timeout, so the limit applies to silence and
    // not to the total wait.
    while (!m_failed && !m_ended && m_readPos >= m_spooledBytes) {
        if (!m_dataArrived.wait(&m_mutex, readStallTimeoutMs.load())) {
            // failFromAnyThread() takes this mutex itself, so it has to be released first.
            lock.unlock();
            failFromAnyThread(QStringLiteral("音频流读取超时"));
            return -1;
        }
    }
    if (waited.elapsed() >= 200)
        qWarning().noquote() << QStringLiteral("[Stream] 等数据 %1（缓冲%2KB）（%3）")
                                    .arg(AppLog::msText(waited.elapsed()))
                                    .arg((m_spooledBytes - m_readPos) / 1024)
                                    .arg(AppLog::safeUrl(m_url));
    // Bytes already stored are served even after a failure; the error shows only once they are
    // used up. With 1000 stored and the position at 900, a request for 4096 gives 100.
    if (m_readPos < m_spooledBytes) {
        const qint64 want = qMin(maxSize, m_spooledBytes - m_readPos);
        if (!m_file || !m_file->seek(m_readPos))
            return -1;
        const qint64 got = m_file->read(data, want);
        if (got < 1)
            return -1;
        m_readPos += got;
        return got;
    }
    return (m_ended && !m_failed) ? 0 : -1;
}

// Leaves m_readPos alone, so each relay client can read at its own offset. The flags and the bytes
// are taken under one lock, so a count of 0 with ended set means that nothing more will come at
// that offset. A null buffer or a size of 0 asks for the flags alone.
qint64 HttpMediaSpool::readAt(qint64 offset, char* data, qint64 maxSize, bool* ended, bool* failed) const
{
    QMutexLocker lock(&m_mutex);
    if (ended)
        *ended = m_ended;
    if (failed)
        *failed = m_failed;
    if (maxSize < 1 || !data)
        return 0;
    if (offset >= m_spooledBytes)
        return 0;
    if (!m_file || !m_file->seek(offset))
        return -1;
    const qint64 got = m_file->read(data, qMin(maxSize, m_spooledBytes - offset));
    return got < 1 ? -1 : got;
}

qint64 HttpMediaSpool::knownSize(bool* headersKnown) const
{
    QMutexLocker lock(&m_mutex);
    if (headersKnown)
        *headersKnown = m_headersKnown || m_ended;
    // A declared size wins even if the body ended short of it. The stored count stands in for it
    // only after an end without failure.
    if (m_totalSize >= 0)
        return m_totalSize;
    return (m_ended && !m_failed) ? m_spooledBytes : -1;
}

qint64 HttpMediaSpool::size(bool mayWait) const
{
    QMutexLocker lock(&m_mutex);
    // At most 40 rounds of 100 ms, about 4 seconds. Any wake uses up a round, so arriving chunks
    // can shorten the wait. The result is still -1 if no size turned up.
    if (m_totalSize < 0 && mayWait) {
        for (int i = 0; i < kSizeWaitRounds && m_totalSize < 0 && !m_ended && !m_failed; ++i)
            m_dataArrived.wait(&m_mutex, kSizeWaitMs);
    }
    return m_totalSize;
}

qint64 HttpMediaSpool::readPos() const
{
    QMutexLocker lock(&m_mutex);
    return m_readPos;
}

bool HttpMediaSpool::seek(qint64 pos)
{
    QMutexLocker lock(&m_mutex);
    // A position past the stored or even the total size is accepted: read() then waits there, or
    // returns 0 once the stream has ended.
    if (pos < 0 || m_failed)
        return false;
    m_readPos = pos;
    return true;
}

bool HttpMediaSpool::atEnd() const
{
    QMutexLocker lock(&m_mutex);
    // Also true after a failure once the stored bytes are read, because failing sets the ended
    // flag.
    return m_ended && m_readPos >= m_spooledBytes;
}

qint64 HttpMediaSpool::available() const
{
    QMutexLocker lock(&m_mutex);
    // A seek can put the position past the stored data: position 500 with 300 stored gives 0, not
    // -200.
    return qMax<qint64>(0, m_spooledBytes - m_readPos);
}

QString HttpMediaSpool::errorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorText;
}

bool HttpMediaSpool::hasFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

bool HttpMediaSpool::storageFailed() const
{
    QMutexLocker lock(&m_mutex);
    return m_storageFailed;
}

qint64 HttpMediaSpool::spooledBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_spooledBytes;
}
