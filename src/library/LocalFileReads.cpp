/*
 * Holds the one thread pool for file reads and the optional gate in front of them. The gate is
 * shared behind a mutex, since setGate() and the workers may run on different threads.
 */
#include "library/LocalFileReads.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <memory>

namespace {

QMutex& gateMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<const LocalFileReads::Gate>& gateSlot()
{
    static std::shared_ptr<const LocalFileReads::Gate> gate;
    return gate;
}

} // namespace

QThreadPool* LocalFileReads::pool()
{
    // Never deleted: deleting a pool waits for its reads, and one may wait
    // on a file for good.
    static QThreadPool* const readers = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("LocalFileReads"));
        p->setMaxThreadCount(kMaxThreads);
        return p;
    }();
    return readers;
}

void LocalFileReads::setGate(Gate gate)
{
    QMutexLocker lock(&gateMutex());
    gateSlot() = gate ? std::make_shared<const Gate>(std::move(gate)) : nullptr;
}

void LocalFileReads::passGate(const QString& path)
{
    // The copy keeps the gate alive and lets it run outside the lock, so a gate that blocks holds
    // up neither setGate() nor other reads.
    std::shared_ptr<const Gate> gate;
    {
        QMutexLocker lock(&gateMutex());
        gate = gateSlot();
    }
    if (gate)
        (*gate)(path);
}
