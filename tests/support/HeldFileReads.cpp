/*
 * Puts a gate into LocalFileReads that blocks reader threads on a wait condition while their path
 * is in the held set. The set and both counts live in one State behind one mutex, taken by the
 * gate and by the test's calls alike. answerAll() uses none of this: it alternates between the
 * reader pool and the event loop.
 */
#include "support/HeldFileReads.h"

#include "library/LocalFileReads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

// Shared with the hook, which a reader may still be running when the test's
// object goes.
struct HeldFileReads::State
{
    int holdLimitMs = 0;
    QMutex mutex;
    QWaitCondition released;
    QSet<QString> held;
    QHash<QString, int> waiting;
    int onGuiThread = 0;

    void pass(const QString& path)
    {
        QMutexLocker lock(&mutex);
        // Returns before any wait, since a GUI thread blocked here could not go on to call
        // release().
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++onGuiThread;
            return;
        }
        // One deadline covers the whole wait, so wake-ups meant for other paths don't prolong it.
        const QDeadlineTimer deadline(holdLimitMs);
        waiting[path] += 1;
        // release() wakes the waiters of every path, so each looks for its own path again; the
        // mutex is free while it waits.
        while (held.contains(path) && !deadline.hasExpired())
            released.wait(&mutex, deadline);
        if (--waiting[path] == 0)
            waiting.remove(path);
    }
};

HeldFileReads::HeldFileReads(int holdLimitMs)
    : m_state(std::make_shared<State>())
{
    m_state->holdLimitMs = holdLimitMs;
    LocalFileReads::setGate([state = m_state](const QString& path) { state->pass(path); });
}

HeldFileReads::~HeldFileReads()
{
    // The gate goes first so that later reads don't enter it. The set must be empty before the
    // wake-up, or the woken readers would wait again.
    LocalFileReads::setGate(nullptr);
    QMutexLocker lock(&m_state->mutex);
    m_state->held.clear();
    m_state->released.wakeAll();
}

void HeldFileReads::hold(const QString& path)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->held.insert(path);
}

void HeldFileReads::release(const QString& path)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->held.remove(path);
    m_state->released.wakeAll();
}

int HeldFileReads::waiting(const QString& path) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->waiting.value(path);
}

int HeldFileReads::onGuiThread() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->onGuiThread;
}

bool HeldFileReads::answerAll(int timeoutMs)
{
    // A result may start the next read (lyrics in the tags after the
    // sidecar, after a service answer): a few rounds more see it through.
    const QDeadlineTimer deadline(timeoutMs);
    for (int quiet = 0; quiet < 3;) {
        if (!LocalFileReads::pool()->waitForDone(int(deadline.remainingTime())))
            return false;
        QCoreApplication::processEvents();
        // A read still running after the results were delivered sets the count back to 0, so the
        // three quiet rounds must follow one another.
        quiet = LocalFileReads::pool()->activeThreadCount() > 0 ? 0 : quiet + 1;
    }
    return true;
}
