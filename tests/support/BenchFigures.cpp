/*
 * Times repeated work, reduces the rounds to a median and a worst value and prints them against a
 * goal; beside that it reads memory and processor time from Linux. measure() passes its raw times
 * to of(), whose result goes to report().
 */
#include "support/BenchFigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>

BenchFigures BenchFigures::measure(int rounds, const std::function<void()>& run)
{
    QList<double> ms;
    for (int i = 0; i < std::max(1, rounds); ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        ms << clock.nsecsElapsed() / 1e6;
    }
    return of(ms);
}

// The list is taken by value, so sorting leaves the caller's order alone. With an even count the
// upper middle value is the median: 1, 2, 3, 4 gives index 2, which is 3.
BenchFigures BenchFigures::of(QList<double> milliseconds)
{
    if (milliseconds.isEmpty())
        return {};
    std::sort(milliseconds.begin(), milliseconds.end());
    return {milliseconds.at(milliseconds.size() / 2), milliseconds.last(), int(milliseconds.size())};
}

bool BenchFigures::report(const char* name, const BenchFigures& figures, double goalMs)
{
    const bool ok = figures.samples > 0 && figures.median <= goalMs;
    std::printf("%-48s median %7.2f ms  worst %7.2f ms  goal %.0f ms  %s\n", name, figures.median, figures.worst,
                goalMs, ok ? "ok" : "OVER");
    return ok;
}

double BenchFigures::residentMiB(qint64 pid, const char* field)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            // The kernel gives kB, so "VmRSS: 20480 kB" becomes 20 MiB.
            return parts.size() >= 2 ? parts.at(1).toDouble() / 1024.0 : -1;
        }
    }
    return -1;
}

double BenchFigures::threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BenchFigures::runEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The time is checked between passes, so a slow event handler can stretch the run past `ms`.
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
