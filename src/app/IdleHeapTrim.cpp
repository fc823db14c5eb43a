/*
 * Waits for a quiet period, then runs malloc_trim on a pool thread and returns to this object's
 * thread through a future watcher. A timeout during a run only sets m_again, and the finished
 * handler turns that into a new request with its own full quiet period.
 */
#include "app/IdleHeapTrim.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

IdleHeapTrim* IdleHeapTrim::instance()
{
    static IdleHeapTrim* trim = new IdleHeapTrim(QCoreApplication::instance());
    return trim;
}

IdleHeapTrim::IdleHeapTrim(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &IdleHeapTrim::trim);
}

void IdleHeapTrim::request()
{
    m_quiet.start();
}

void IdleHeapTrim::trim()
{
    if (m_running) {
        // One at a time; the request that came meanwhile trims after it.
        m_again = true;
        return;
    }
    m_running = true;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_running = false;
        emit trimmed();
        if (std::exchange(m_again, false))
            request();
    });
    // Set after connecting, so that finished cannot be missed. Without glibc the task is empty,
    // yet trimmed() still follows.
    watcher->setFuture(QtConcurrent::run([] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }));
}
