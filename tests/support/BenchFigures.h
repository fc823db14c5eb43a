#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

// The figures a benchmark prints: the median and the worst of its rounds,
// against a goal ("OVER" when the median misses it or nothing was measured;
// the run goes on).
class BenchFigures
{
public:
    double median = 0;
    double worst = 0;
    int samples = 0;

    // Times `run` `rounds` times (at least once), in milliseconds.
    static BenchFigures measure(int rounds, const std::function<void()>& run);
    static BenchFigures of(QList<double> milliseconds);
    // Prints one line and returns whether the median is within `goalMs`.
    static bool report(const char* name, const BenchFigures& figures, double goalMs);
    // The resident set of process `pid` (0: this one) in MiB from its
    // /proc status line `field` ("VmRSS:", or "VmHWM:" for the peak); -1 when
    // it cannot be read.
    static double residentMiB(qint64 pid = 0, const char* field = "VmRSS:");
    // The calling thread's processor time in milliseconds: on a loaded
    // machine it shows the work apart from the waiting for a processor.
    static double threadCpuMs();
    // Runs the event loop for `ms` milliseconds, whatever comes or does not
    // come in that time (so that timers, replies and repaints due by then
    // have had their turn); it does not wait for the loop to be idle.
    static void runEventsFor(int ms);
};
