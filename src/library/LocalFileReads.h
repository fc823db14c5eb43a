#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <type_traits>
#include <utility>

class QThreadPool;

// Every read of a file of the user's (tags, the quality probe, lyrics beside
// or inside a track, playlist files) runs here and never on the GUI thread: a
// music folder may sit on a share or a disk that sleeps for a minute, and a
// path may name a pipe nobody writes into. Reads run on a pool of their own,
// so one stuck on a file that never answers holds none of the threads other
// work needs, and the pool is never waited for, not even when the program
// ends. A result comes back to the GUI thread through a queued call, and
// only while the object that asked lives. A read's worker touches no widget;
// callers capture a generation when they ask and drop a result that is stale
// on arrival.
namespace LocalFileReads {

// More reads than this wait for a thread; a read stuck for good holds one.
inline constexpr int kMaxThreads = 16;

QThreadPool* pool();

// A hook every read passes on its worker thread before it reads the bytes
// of `path`. Tests hold reads in it, as a sleeping share would (it answers
// what a file is at once, and its reads late); none is set otherwise.
using Gate = std::function<void(const QString& path)>;
void setGate(Gate gate);
void passGate(const QString& path);

// Runs `read()` on the pool and hands its result to `done` on the GUI thread
// through a queued call, never before run() has returned, and only while
// `context` (a GUI-thread object) lives. `path` names the file whose bytes
// `read` reads (empty: it only asks what a path is).
template <typename Read, typename Done>
void run(QObject* context, const QString& path, Read read, Done done)
{
    // Not QFuture::then(context): Qt 6.4 asserts when the context is gone
    // before the read ends, as a page closed during a slow read would be.
    QtConcurrent::run(pool(), [path, read = std::move(read), done = std::move(done),
                               guard = QPointer<QObject>(context)]() mutable {
        if (!path.isEmpty())
            passGate(path);
        auto result = read();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard = std::move(guard), done = std::move(done), result = std::move(result)] {
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace LocalFileReads
