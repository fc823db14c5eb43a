/*
 * Turns devices coming and going into user notices. A device id enters the told set when it
 * appears, waits on a timer of its own once it is gone, and is forgotten when that timer runs out.
 * The resulting notices collect in one list, which a shared single-shot timer empties by emitting
 * them.
 */
#include "shell/LanNotices.h"

#include <QTimer>

#include <utility>

LanNotices::LanNotices(QObject* parent)
    : QObject(parent)
    , m_gatherTimer(new QTimer(this))
{
    m_gatherTimer->setSingleShot(true);
    m_gatherTimer->setInterval(kGatherMs);
    connect(m_gatherTimer, &QTimer::timeout, this, &LanNotices::flush);
}

void LanNotices::setTimings(int graceMs, int gatherMs)
{
    m_graceMs = graceMs;
    m_gatherTimer->setInterval(gatherMs);
}

void LanNotices::deviceAppeared(const QString& deviceId, const QString& name)
{
    if (deviceId.isEmpty())
        return;
    if (QTimer* leaving = m_leaving.take(deviceId)) {
        // Back within the grace time: the user never heard it go.
        leaving->deleteLater();
        return;
    }
    if (m_told.contains(deviceId))
        return;
    m_told.insert(deviceId);
    gather(true, name);
}

void LanNotices::deviceGone(const QString& deviceId, const QString& name)
{
    // A device not told as connected leaves without a word, and a second loss while the first
    // still waits does not restart the grace time.
    if (!m_told.contains(deviceId) || m_leaving.contains(deviceId))
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    m_leaving.insert(deviceId, timer);
    connect(timer, &QTimer::timeout, this, [this, deviceId, name, timer] {
        if (m_leaving.value(deviceId) != timer)
            return;
        m_leaving.remove(deviceId);
        timer->deleteLater();
        m_told.remove(deviceId);
        gather(false, name);
    });
    timer->start(m_graceMs);
}

void LanNotices::gather(bool connected, const QString& name)
{
    const std::pair<bool, QString> notice(connected, name.trimmed());
    if (!m_gathered.contains(notice))
        m_gathered.append(notice);
    if (!m_gatherTimer->isActive())
        m_gatherTimer->start();
}

void LanNotices::flush()
{
    // The list is emptied before anything is emitted, so a notice gathered by a receiver joins the
    // next round and leaves this loop alone.
    const QList<std::pair<bool, QString>> notices = std::exchange(m_gathered, {});
    for (const auto& [connected, name] : notices) {
        if (connected)
            Q_EMIT connectedNotice(name);
        else
            Q_EMIT disconnectedNotice(name);
    }
}
