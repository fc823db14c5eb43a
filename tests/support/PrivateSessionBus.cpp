/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and reads the address
 * from the first line of its output. The process object is deliberately left to a list that
 * outlives the bus object.
 */
#include "support/PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>

#include <csignal>
#include <sys/prctl.h>

namespace {

// The daemons of the process, reachable until it ends.
QList<QProcess*>& daemons()
{
    // The list holds plain pointers and deletes none of them. A QProcess destructor would kill its
    // daemon.
    static QList<QProcess*> all;
    return all;
}

} // namespace

PrivateSessionBus::~PrivateSessionBus() = default;

bool PrivateSessionBus::start(int timeoutMs)
{
    if (!m_dir.isValid())
        return false;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    m_daemon = new QProcess;
    daemons().append(m_daemon);
    // Ends when this process does (the thread that starts it is the main one).
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(timeoutMs))
        return false;
    // The address gets a time limit of its own, so start() can take about twice `timeoutMs`.
    const QDeadlineTimer deadline(timeoutMs);
    // Output may arrive in pieces, so it waits until a whole line is there; a daemon that exits
    // early ends the wait with false.
    while (!m_daemon->canReadLine()) {
        if (deadline.hasExpired() || !m_daemon->waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    m_address = m_daemon->readLine().trimmed();
    return !m_address.isEmpty();
}
