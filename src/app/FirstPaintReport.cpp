#include "app/FirstPaintReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

double clockMs(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Milliseconds since the kernel started this process, -1 when unknown. The
// start time in /proc/self/stat is the 22nd field, in clock ticks since boot;
// the command name (field 2) may hold spaces, so fields count after its ')'.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    constexpr int kStartTimeAfterName = 22 - 3; // fields 3.. follow the name
    if (fields.size() <= kStartTimeAfterName)
        return -1;
    bool ok = false;
    const qulonglong ticks = fields.at(kStartTimeAfterName).toULongLong(&ok);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return -1;
    return clockMs(CLOCK_BOOTTIME) - double(ticks) * 1e3 / double(perSecond);
}

} // namespace

void FirstPaintReport::installIfAsked(QObject* app, QWidget* window)
{
    if (app && window && qEnvironmentVariableIsSet(kVariable))
        app->installEventFilter(new FirstPaintReport(app, window));
}

FirstPaintReport::FirstPaintReport(QObject* app, QWidget* window)
    : QObject(app)
    , m_window(window)
{
}

bool FirstPaintReport::eventFilter(QObject* watched, QEvent* event)
{
    if (m_done || event->type() != QEvent::Paint || !m_window || !watched->isWidgetType())
        return false;
    if (static_cast<QWidget*>(watched)->window() != m_window)
        return false;
    m_done = true;
    std::fprintf(stderr, "first paint at %.1f ms since process start (monotonic %.3f ms)\n", msSinceProcessStart(),
                 clockMs(CLOCK_MONOTONIC));
    std::fflush(stderr);
    deleteLater();
    return false;
}
