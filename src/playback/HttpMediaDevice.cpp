/*
 * Runs one streamed download for its owner: start() posts the request to a network thread, reads
 * and seeks go straight to the shared spool, and failures on other threads come back as queued
 * calls to fail(). Once the request is posted, body data reaches the spool without this object
 * taking part. Ending has a fixed order: the reply is taken and disposed of first, and the task
 * that stops the thread is posted after that, because a queued disposal needs the thread's event
 * loop.
 */
#include "playback/HttpMediaDevice.h"

#include "app/AppLog.h"
#include "playback/HttpMediaSpool.h"
#include "playback/LoopbackMediaRelay.h"
#include "service/VeskNetworkAccessManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace {

// Without an application object this is false, so waits that are barred on the GUI thread are then
// allowed.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

HttpMediaDevice::HttpMediaDevice(const QUrl& url, QObject* parent)
    : QIODevice(parent)
    , m_url(url)
    , m_spool(std::make_shared<HttpMediaSpool>(url))
{
    m_spool->setDevice(this);
    m_networkThread = new QThread;
    m_networkManager = new VeskNetworkAccessManager;
    m_networkManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Neither the relay nor the manager gets a parent, since moveToThread() refuses an object that
    // has one. The relay listens as soon as it is built, so its address is known here; an empty
    // address means listening failed, and start() reports that.
    auto* relay = new LoopbackMediaRelay(m_spool);
    m_relayUrl = relay->url();

    m_networkThread->setObjectName(QStringLiteral("vesk-http-media"));
    m_networkManager->moveToThread(m_networkThread);
    relay->moveToThread(m_networkThread);
    m_spool->setRelay(relay);
    // Queued, so the slot runs on the device's thread and not on the one that is ending.
    connect(m_networkThread, &QThread::finished, this, &HttpMediaDevice::onThreadFinished, Qt::QueuedConnection);
    m_networkThread->start(QThread::InheritPriority);
}

HttpMediaDevice::~HttpMediaDevice()
{
    // From here on nothing that runs on the network thread reaches this object.
    m_spool->setDevice(nullptr);
    // After shutdown() the stop task is already posted and may have deleted the manager, so it
    // must not be posted to again.
    const bool stopPosted = m_shutDown;
    m_shutDown = true;
    abort();
    if (!stopPosted)
        stopNetworkThread();
    if (m_networkThread->isRunning())
        m_networkThread->wait(m_threadStopWaitMs);
    if (m_networkThread->isRunning()) {
        // Never terminate a thread that may hold a lock: leave it to end on
        // its own, with the shared state, and let it delete itself then. The
        // spool file goes when the last of that work lets the state go.
        qCritical().noquote() << QStringLiteral("[Stream] 网络线程 %1 内未退出，留待其自行结束（%2）")
                                     .arg(AppLog::msText(m_threadStopWaitMs), AppLog::safeUrl(m_url));
        // The thread may still finish after this object is gone, so its signal must no longer lead
        // here.
        m_networkThread->disconnect(this);
        connect(m_networkThread, &QThread::finished, m_networkThread, &QObject::deleteLater);
    } else {
        // With the thread ended nobody appends any more, and dropping the file also wakes readers
        // still waiting on the spool.
        delete m_networkThread;
        m_spool->dropFile();
    }
}

void HttpMediaDevice::stopNetworkThread()
{
    // The relay and the manager live on the network thread and end there: the
    // relay at once, the manager (with its replies) as the thread finishes.
    // The task holds what it needs itself: the device may be gone when it runs.
    QMetaObject::invokeMethod(m_networkManager, [spool = m_spool, manager = m_networkManager] {
        // The relay is deleted on its own thread because notifyRelay() relies on that when it
        // calls pump() without the lock.
        delete spool->takeRelay();
        manager->deleteLater();
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
}

void HttpMediaDevice::postToNetworkThread(std::function<void()> task)
{
    // The manager is the receiver only because it lives on the network thread, whose event loop
    // then runs the task.
    QMetaObject::invokeMethod(m_networkManager, std::move(task), Qt::QueuedConnection);
}

void HttpMediaDevice::setReadStallTimeoutMs(int ms)
{
    m_spool->readStallTimeoutMs = ms;
}

int HttpMediaDevice::readStallTimeoutMs() const
{
    return m_spool->readStallTimeoutMs.load();
}

void HttpMediaDevice::setMaxBodyBytes(qint64 bytes)
{
    m_spool->maxBodyBytes = bytes;
}

void HttpMediaDevice::setRelayHeadTimeoutMs(int ms)
{
    m_spool->relayHeadTimeoutMs = ms;
}

// ---- request ------------------------------------------------------------

void HttpMediaDevice::start()
{
    if (m_spool->peekReply() || m_shutDown)
        return;
    if (m_relayUrl.isEmpty()) {
        fail(QStringLiteral("音频流本地转发无法启动"));
        return;
    }
    // The clock starts before the request is queued, so the logged time to the first data includes
    // the wait for the network thread.
    m_spool->startRequestClock();
    qInfo().noquote() << QStringLiteral("[Stream] 发起请求 %1").arg(AppLog::safeUrl(m_url));
    // The file must exist before the request is posted: appendChunk() treats a missing file as a
    // storage failure.
    if (!m_spool->createFile()) {
        fail(QStringLiteral("无法创建音频流临时文件"));
        return;
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The task holds copies and the shared spool, not this object. If abort() comes before it
    // runs, sendRequest() finds the stream ended and sends nothing.
    QMetaObject::invokeMethod(
        m_networkManager,
        [spool = m_spool, manager = m_networkManager, request, hook = m_beforeReplyStored] {
            spool->sendRequest(manager, request, hook);
        },
        Qt::QueuedConnection);
}

// ---- reading (any non-GUI reader) ---------------------------------------

qint64 HttpMediaDevice::readData(char* data, qint64 maxSize)
{
    return m_spool->read(data, maxSize);
}

qint64 HttpMediaDevice::size() const
{
    // Waiting is ruled out on the GUI thread, and on the network thread too, where it would hold
    // up the very headers it waits for.
    return m_spool->size(!onMainThread() && QThread::currentThread() != m_networkThread);
}

qint64 HttpMediaDevice::pos() const
{
    return m_spool->readPos();
}

bool HttpMediaDevice::seek(qint64 pos)
{
    // The spool goes first because it can refuse, for a negative position or a failed stream; the
    // base class then stays where it was.
    if (!m_spool->seek(pos))
        return false;
    // Keep the base class's own buffer and position in step.
    QIODevice::seek(pos);
    return true;
}

bool HttpMediaDevice::atEnd() const
{
    return m_spool->atEnd();
}

qint64 HttpMediaDevice::bytesAvailable() const
{
    // The base class may call size(), which takes the state lock: not under it.
    const qint64 base = QIODevice::bytesAvailable();
    return base + m_spool->available();
}

QString HttpMediaDevice::errorString() const
{
    return m_spool->errorText();
}

bool HttpMediaDevice::hasFailed() const
{
    return m_spool->hasFailed();
}

bool HttpMediaDevice::storageFailed() const
{
    return m_spool->storageFailed();
}

qint64 HttpMediaDevice::spooledBytes() const
{
    return m_spool->spooledBytes();
}

QNetworkReply* HttpMediaDevice::peekReply() const
{
    return m_spool->peekReply();
}

QNetworkReply* HttpMediaDevice::takeReply()
{
    return m_spool->takeReply();
}

// ---- failure, abort, shutdown -------------------------------------------

void HttpMediaDevice::failFromAnyThread(const QString& message)
{
    m_spool->failFromAnyThread(message);
}

// Several failures of one stream can arrive here, such as a read timeout and then a network error.
// Each is logged, but fetchError goes out once and the spool keeps its first message.
void HttpMediaDevice::fail(const QString& message)
{
    qWarning().noquote() << QStringLiteral("[Stream] 失败：%1（%2）").arg(message, AppLog::safeUrl(m_url));
    m_spool->markFailed(message);
    disposeReply(m_spool->closeReplySlot(), false);
    m_spool->notifyRelay();
    if (!m_errorReported) {
        m_errorReported = true;
        emit fetchError(message);
    }
}

// Closing the slot and marking the end together cover a request still on its way: it is either
// never sent or its reply is refused. Readers wake, get what is already spooled, and then see a
// normal end.
void HttpMediaDevice::abort()
{
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = m_spool->closeReplySlot();
    m_spool->markEnded();
    disposeReply(reply, !onMainThread());
    m_spool->notifyRelay();
    if (timer.elapsed() >= 100)
        qWarning().noquote() << QStringLiteral("[Stream] abort 耗时 %1（%2）")
                                    .arg(AppLog::msText(timer.elapsed()), AppLog::safeUrl(m_url));
}

// A reply may only be touched on its own thread, so the work is run there or posted there. When
// the network thread is not running there is nothing to post to, and the reply is left to its
// manager.
void HttpMediaDevice::disposeReply(QNetworkReply* reply, bool blocking)
{
    if (!reply)
        return;
    if (QThread::currentThread() == reply->thread()) {
        HttpMediaSpool::disposeOnItsThread(reply);
        return;
    }
    if (!m_networkThread->isRunning())
        return;
    if (blocking && onMainThread()) {
        qWarning() << "[Stream] 试图在 GUI 线程阻塞等待网络线程，已降级为异步";
        blocking = false;
    }
    // A blocking call from the reply's own thread would deadlock; the thread check above has
    // already handled that case.
    QMetaObject::invokeMethod(reply, [reply] { HttpMediaSpool::disposeOnItsThread(reply); },
                              blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// Does not wait for the thread. The caller keeps the device until retired() is emitted, or deletes
// it and lets the destructor do the waiting.
void HttpMediaDevice::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    QElapsedTimer timer;
    timer.start();
    abort();
    stopNetworkThread();
    qInfo().noquote() << QStringLiteral("[Stream] 设备退役 耗时%1 %2")
                             .arg(AppLog::msText(timer.elapsed()), AppLog::safeUrl(m_url));
}

// A reader may still hold the device open here; dropping the file ends the stream for it before
// the owner hears of the retirement.
void HttpMediaDevice::onThreadFinished()
{
    m_spool->dropFile();
    if (m_shutDown)
        emit retired();
}
