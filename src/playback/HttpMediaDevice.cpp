#include "playback/HttpMediaDevice.h"

#include "app/AppLog.h"
#include "playback/LoopbackMediaRelay.h"
#include "service/VeskNetworkAccessManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThread>

namespace {

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

HttpMediaDevice::HttpMediaDevice(const QUrl& url, QObject* parent)
    : QIODevice(parent)
    , m_url(url)
{
    m_networkThread = new QThread;
    m_networkManager = new VeskNetworkAccessManager;
    m_networkManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_relay = new LoopbackMediaRelay(this);
    m_relayUrl = m_relay->url();

    m_networkThread->setObjectName(QStringLiteral("vesk-http-media"));
    m_networkManager->moveToThread(m_networkThread);
    m_relay->moveToThread(m_networkThread);
    connect(m_networkThread, &QThread::finished, this, &HttpMediaDevice::onThreadFinished, Qt::QueuedConnection);
    m_networkThread->start(QThread::InheritPriority);
}

HttpMediaDevice::~HttpMediaDevice()
{
    bool stopPosted = false;
    {
        QMutexLocker lock(&m_stateMutex);
        stopPosted = m_shutDown;
        m_shutDown = true;
    }
    abort();
    if (!stopPosted)
        stopNetworkThread();
    if (m_networkThread->isRunning())
        m_networkThread->wait(kThreadStopWaitMs);
    if (m_networkThread->isRunning()) {
        // Never terminate a thread that may hold a lock: leave it to end on
        // its own and let it delete itself then.
        qCritical().noquote() << QStringLiteral("[Stream] 网络线程 %1 内未退出，留待其自行结束（%2）")
                                     .arg(AppLog::msText(kThreadStopWaitMs), AppLog::safeUrl(m_url));
        m_networkThread->disconnect(this);
        connect(m_networkThread, &QThread::finished, m_networkThread, &QObject::deleteLater);
    } else {
        delete m_networkThread;
    }
    QMutexLocker lock(&m_stateMutex);
    delete m_spoolFile;
    m_spoolFile = nullptr;
}

void HttpMediaDevice::stopNetworkThread()
{
    // The relay and the manager live on the network thread and end there:
    // the relay at once, the manager (with its replies) as the thread finishes.
    QMetaObject::invokeMethod(m_networkManager, [this] {
        LoopbackMediaRelay* relay = nullptr;
        {
            QMutexLocker lock(&m_stateMutex);
            relay = m_relay;
            m_relay = nullptr;
        }
        delete relay;
        m_networkManager->deleteLater();
        m_networkThread->quit();
    }, Qt::QueuedConnection);
}

bool HttpMediaDevice::onNetworkThread() const
{
    return QThread::currentThread() == m_networkThread;
}

// ---- request ------------------------------------------------------------

void HttpMediaDevice::start()
{
    {
        QMutexLocker lock(&m_replyMutex);
        if (m_reply)
            return;
    }
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_shutDown)
            return;
    }
    if (m_relayUrl.isEmpty()) {
        fail(QStringLiteral("音频流本地转发无法启动"));
        return;
    }
    m_requestTimer.start();
    m_firstDataMs = -1;
    qInfo().noquote() << QStringLiteral("[Stream] 发起请求 %1").arg(AppLog::safeUrl(m_url));

    bool opened = false;
    {
        QMutexLocker lock(&m_stateMutex);
        delete m_spoolFile;
        m_spoolFile = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/vezorivev-stream-XXXXXX"));
        opened = m_spoolFile->open();
    }
    if (!opened) {
        fail(QStringLiteral("无法创建音频流临时文件"));
        return;
    }

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QMetaObject::invokeMethod(m_networkManager, [this, request] {
        {
            QMutexLocker lock(&m_stateMutex);
            if (m_ended) // aborted or failed before the request went out
                return;
        }
        QNetworkReply* reply = m_networkManager->get(request);
        if (!reply)
            return;
        {
            QMutexLocker lock(&m_replyMutex);
            m_reply = reply;
        }
        connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { onMetaDataChanged(); }, Qt::DirectConnection);
        connect(reply, &QIODevice::readyRead, reply, [this] { onReadyRead(); }, Qt::DirectConnection);
        connect(reply, &QNetworkReply::finished, reply, [this] { onReplyFinished(); }, Qt::DirectConnection);
        connect(reply, &QNetworkReply::downloadProgress, reply,
                [this](qint64 received, qint64 total) { onDownloadProgress(received, total); },
                Qt::DirectConnection);
    }, Qt::QueuedConnection);
}

// ---- receiving (network thread) -----------------------------------------

void HttpMediaDevice::onMetaDataChanged()
{
    QNetworkReply* reply = peekReply();
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect that is being followed
    if (status >= 400) {
        // Fail before any of the error body can reach the player.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        failFromAnyThread(QStringLiteral("音频流请求失败: HTTP %1 %2").arg(status).arg(reason).trimmed());
        // Not from inside the reply's own signal: drop it on the next turn.
        QMetaObject::invokeMethod(m_networkManager, [this] { disposeReply(takeReply(), false); },
                                  Qt::QueuedConnection);
        return;
    }
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_totalSize < 0) {
            const QByteArray range = reply->rawHeader("Content-Range");
            bool ok = false;
            const qint64 fromRange = range.mid(range.lastIndexOf('/') + 1).trimmed().toLongLong(&ok);
            if (!range.isEmpty() && ok && fromRange > 0) {
                m_totalSize = fromRange;
            } else {
                const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                if (length > 0)
                    m_totalSize = length;
            }
        }
        m_headersKnown = true;
        m_dataArrived.wakeAll();
    }
    notifyRelay();
}

void HttpMediaDevice::onReadyRead()
{
    QNetworkReply* reply = peekReply();
    if (!reply)
        return;
    bool known = false;
    {
        QMutexLocker lock(&m_stateMutex);
        known = m_headersKnown;
    }
    if (!known) {
        onMetaDataChanged();
        if (!peekReply())
            return;
    }
    const QString error = appendChunk(reply->readAll());
    if (!error.isEmpty())
        failFromAnyThread(error);
    notifyRelay();
}

void HttpMediaDevice::onDownloadProgress(qint64, qint64 total)
{
    if (total <= 0)
        return;
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_totalSize < 0)
            m_totalSize = total;
        m_dataArrived.wakeAll();
    }
    notifyRelay();
}

QString HttpMediaDevice::appendChunk(const QByteArray& data)
{
    if (data.isEmpty())
        return QString();
    QMutexLocker lock(&m_stateMutex);
    if (m_failed || m_ended)
        return QString();
    if (m_spooledBytes + data.size() > m_maxBodyBytes)
        return QStringLiteral("音频体积超过 500 MiB，已取消播放");
    if (!m_spoolFile || !m_spoolFile->seek(m_spooledBytes) || m_spoolFile->write(data) != data.size()
        || !m_spoolFile->flush())
        return QStringLiteral("写入音频流临时文件失败");
    const bool first = m_spooledBytes == 0;
    m_spooledBytes += data.size();
    if (first) {
        m_firstDataMs = m_requestTimer.elapsed();
        qInfo().noquote() << QStringLiteral("[Stream] 首包到达 耗时%1（%2）")
                                 .arg(AppLog::msText(m_firstDataMs), AppLog::safeUrl(m_url));
    }
    m_dataArrived.wakeAll();
    return QString();
}

void HttpMediaDevice::onReplyFinished()
{
    QNetworkReply* reply = takeReply();
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString chunkError;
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
        QMutexLocker lock(&m_stateMutex);
        m_ended = true;
        m_headersKnown = true;
        m_dataArrived.wakeAll();
    }
    notifyRelay();
}

void HttpMediaDevice::notifyRelay()
{
    QMutexLocker lock(&m_stateMutex);
    if (!m_relay)
        return;
    if (onNetworkThread()) {
        LoopbackMediaRelay* relay = m_relay; // deleted only on this thread
        lock.unlock();
        relay->pump();
    } else {
        QMetaObject::invokeMethod(m_relay, [relay = m_relay] { relay->pump(); }, Qt::QueuedConnection);
    }
}

// ---- reading (any non-GUI reader) ---------------------------------------

qint64 HttpMediaDevice::readData(char* data, qint64 maxSize)
{
    if (maxSize < 1)
        return 0;
    QMutexLocker lock(&m_stateMutex);
    if (!m_prebuffered) {
        QElapsedTimer waited;
        waited.start();
        while (!m_failed && !m_ended && m_spooledBytes < kPrebufferBytes) {
            const qint64 left = kPrebufferWaitMs - waited.elapsed();
            if (left <= 0)
                break;
            m_dataArrived.wait(&m_stateMutex, qMin<qint64>(50, left));
        }
        m_prebuffered = true;
        qInfo().noquote() << QStringLiteral("[Stream] 预缓冲 %1KB / 等待%2（%3）")
                                 .arg(m_spooledBytes / 1024)
                                 .arg(AppLog::msText(waited.elapsed()), AppLog::safeUrl(m_url));
    }
    QElapsedTimer waited;
    waited.start();
    while (!m_failed && !m_ended && m_readPos >= m_spooledBytes) {
        if (!m_dataArrived.wait(&m_stateMutex, m_readStallTimeoutMs.load())) {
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
    if (m_readPos < m_spooledBytes) {
        const qint64 want = qMin(maxSize, m_spooledBytes - m_readPos);
        if (!m_spoolFile || !m_spoolFile->seek(m_readPos))
            return -1;
        const qint64 got = m_spoolFile->read(data, want);
        if (got < 1)
            return -1;
        m_readPos += got;
        return got;
    }
    return (m_ended && !m_failed) ? 0 : -1;
}

qint64 HttpMediaDevice::readSpooledAt(qint64 offset, char* data, qint64 maxSize, bool* ended, bool* failed) const
{
    QMutexLocker lock(&m_stateMutex);
    if (ended)
        *ended = m_ended;
    if (failed)
        *failed = m_failed;
    if (maxSize < 1 || !data)
        return 0;
    if (offset >= m_spooledBytes)
        return 0;
    if (!m_spoolFile || !m_spoolFile->seek(offset))
        return -1;
    const qint64 got = m_spoolFile->read(data, qMin(maxSize, m_spooledBytes - offset));
    return got < 1 ? -1 : got;
}

qint64 HttpMediaDevice::knownSize(bool* headersKnown) const
{
    QMutexLocker lock(&m_stateMutex);
    if (headersKnown)
        *headersKnown = m_headersKnown || m_ended;
    if (m_totalSize >= 0)
        return m_totalSize;
    return (m_ended && !m_failed) ? m_spooledBytes : -1;
}

qint64 HttpMediaDevice::size() const
{
    QMutexLocker lock(&m_stateMutex);
    if (m_totalSize < 0 && !onMainThread() && QThread::currentThread() != m_networkThread) {
        for (int i = 0; i < kSizeWaitRounds && m_totalSize < 0 && !m_ended && !m_failed; ++i)
            m_dataArrived.wait(&m_stateMutex, kSizeWaitMs);
    }
    return m_totalSize;
}

qint64 HttpMediaDevice::pos() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_readPos;
}

bool HttpMediaDevice::seek(qint64 pos)
{
    {
        QMutexLocker lock(&m_stateMutex);
        if (pos < 0 || m_failed)
            return false;
        m_readPos = pos;
    }
    // Keep the base class's own buffer and position in step.
    QIODevice::seek(pos);
    return true;
}

bool HttpMediaDevice::atEnd() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_ended && m_readPos >= m_spooledBytes;
}

qint64 HttpMediaDevice::bytesAvailable() const
{
    const qint64 base = QIODevice::bytesAvailable();
    QMutexLocker lock(&m_stateMutex);
    return base + qMax<qint64>(0, m_spooledBytes - m_readPos);
}

QString HttpMediaDevice::errorString() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_errorText;
}

bool HttpMediaDevice::hasFailed() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_failed;
}

qint64 HttpMediaDevice::spooledBytes() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_spooledBytes;
}

QNetworkReply* HttpMediaDevice::peekReply() const
{
    QMutexLocker lock(&m_replyMutex);
    return m_reply;
}

QNetworkReply* HttpMediaDevice::takeReply()
{
    QMutexLocker lock(&m_replyMutex);
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    return reply;
}

// ---- failure, abort, shutdown -------------------------------------------

void HttpMediaDevice::markFailed(const QString& message)
{
    QMutexLocker lock(&m_stateMutex);
    if (!m_failed) {
        m_failed = true;
        m_errorText = message;
    }
    m_ended = true;
    m_dataArrived.wakeAll();
}

void HttpMediaDevice::failFromAnyThread(const QString& message)
{
    markFailed(message);
    notifyRelay();
    QMetaObject::invokeMethod(this, [this, message] { fail(message); }, Qt::QueuedConnection);
}

void HttpMediaDevice::fail(const QString& message)
{
    qWarning().noquote() << QStringLiteral("[Stream] 失败：%1（%2）").arg(message, AppLog::safeUrl(m_url));
    markFailed(message);
    disposeReply(takeReply(), false);
    bool report = false;
    {
        QMutexLocker lock(&m_stateMutex);
        report = !m_errorReported;
        m_errorReported = true;
    }
    if (report)
        emit fetchError(message);
}

void HttpMediaDevice::abort()
{
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = takeReply();
    {
        QMutexLocker lock(&m_stateMutex);
        m_ended = true;
        m_dataArrived.wakeAll();
    }
    disposeReply(reply, !onMainThread());
    notifyRelay();
    if (timer.elapsed() >= 100)
        qWarning().noquote() << QStringLiteral("[Stream] abort 耗时 %1（%2）")
                                    .arg(AppLog::msText(timer.elapsed()), AppLog::safeUrl(m_url));
}

void HttpMediaDevice::disposeReply(QNetworkReply* reply, bool blocking)
{
    if (!reply)
        return;
    auto dispose = [reply] {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    };
    if (QThread::currentThread() == reply->thread()) {
        dispose();
        return;
    }
    if (!m_networkThread->isRunning())
        return;
    if (blocking && onMainThread()) {
        qWarning() << "[Stream] 试图在 GUI 线程阻塞等待网络线程，已降级为异步";
        blocking = false;
    }
    QMetaObject::invokeMethod(reply, dispose, blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void HttpMediaDevice::shutdown()
{
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
    }
    QElapsedTimer timer;
    timer.start();
    abort();
    stopNetworkThread();
    qInfo().noquote() << QStringLiteral("[Stream] 设备退役 耗时%1 %2")
                             .arg(AppLog::msText(timer.elapsed()), AppLog::safeUrl(m_url));
}

void HttpMediaDevice::onThreadFinished()
{
    bool retiredNow = false;
    {
        QMutexLocker lock(&m_stateMutex);
        delete m_spoolFile;
        m_spoolFile = nullptr;
        m_ended = true;
        m_dataArrived.wakeAll();
        retiredNow = m_shutDown;
    }
    if (retiredNow)
        emit retired();
}
