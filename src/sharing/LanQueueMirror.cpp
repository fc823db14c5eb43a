/*
 * Follows another device's play queue over one TCP link. Connecting sends the subscription,
 * incoming lines become snapshots, and a lost link starts a single-shot timer. When that fires,
 * reconnectDue() leaves it to the owner to call open() again, as nothing here reconnects by
 * itself.
 */
#include "sharing/LanQueueMirror.h"

#include "sharing/LanProtocol.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

LanQueueMirror::LanQueueMirror(Hooks hooks, int reconnectDelayMs, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_link(new QTcpSocket(this))
    , m_reconnect(new QTimer(this))
    , m_lines(LanProtocol::kMaxLineBytes)
{
    m_reconnect->setSingleShot(true);
    m_reconnect->setInterval(reconnectDelayMs);
    connect(m_reconnect, &QTimer::timeout, this, &LanQueueMirror::reconnectDue);
    connect(m_link, &QTcpSocket::connected, this, [this] {
        m_link->write(m_hooks.subscribeLine());
        m_link->flush();
        Q_EMIT connectionChanged(true);
    });
    connect(m_link, &QTcpSocket::readyRead, this, &LanQueueMirror::readLines);
    connect(m_link, &QTcpSocket::disconnected, this, &LanQueueMirror::linkLost);
    connect(m_link, &QTcpSocket::errorOccurred, this, &LanQueueMirror::linkLost);
}

void LanQueueMirror::open(const QString& address, quint16 port)
{
    // Half a line or an overflow left by the previous link must not spoil the new stream.
    m_lines.clear();
    m_link->connectToHost(QHostAddress(address), port);
}

void LanQueueMirror::close()
{
    m_reconnect->stop();
    // abort() can emit disconnected at once, and without this flag linkLost() would start the
    // retry timer again.
    m_closing = true;
    if (m_link->state() != QAbstractSocket::UnconnectedState)
        m_link->abort();
    m_closing = false;
    m_lines.clear();
    m_snapshot = LanQueueSnapshotInfo();
    Q_EMIT snapshotChanged();
    Q_EMIT connectionChanged(false);
}

bool LanQueueMirror::isLinkOpen() const
{
    return m_link->state() != QAbstractSocket::UnconnectedState;
}

bool LanQueueMirror::reconnectPending() const
{
    return m_reconnect->isActive();
}

void LanQueueMirror::readLines()
{
    if (!m_lines.append(m_link->readAll())) {
        // A line over the cap: drop the link; the retry starts afresh.
        m_link->abort();
        return;
    }
    QByteArray line;
    while (m_lines.takeLine(&line)) {
        LanQueueSnapshotInfo fresh;
        // Other messages and malformed lines leave the last good snapshot in place.
        if (!LanProtocol::parseSnapshot(line, &fresh))
            continue;
        m_snapshot = std::move(fresh);
        Q_EMIT snapshotChanged();
    }
}

// One drop can arrive here twice, as errorOccurred and as disconnected. The isActive() test keeps
// the second call from restarting the delay.
void LanQueueMirror::linkLost()
{
    if (m_closing)
        return;
    Q_EMIT connectionChanged(false);
    if (m_hooks.wantsReconnect() && !m_reconnect->isActive())
        m_reconnect->start();
}
