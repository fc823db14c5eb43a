#pragma once

#include "sharing/LanLineBuffer.h"
#include "sharing/LanQueueSnapshotInfo.h"

#include <QObject>

#include <functional>

class QTcpSocket;
class QTimer;

// The read-only mirror of one other device's play queue: a link to its
// queue service that subscribes on connect, keeps the last good snapshot and
// retries after a drop while the owner still wants the device.
class LanQueueMirror : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<QByteArray()> subscribeLine;
        std::function<bool()> wantsReconnect; // a device is selected and the manager runs
    };

    LanQueueMirror(Hooks hooks, int reconnectDelayMs, QObject* parent = nullptr);

    void open(const QString& address, quint16 port);
    // Stops retrying, drops the link and the snapshot; always announces both.
    void close();
    bool isLinkOpen() const;
    bool reconnectPending() const;
    const LanQueueSnapshotInfo& snapshot() const { return m_snapshot; }

Q_SIGNALS:
    void snapshotChanged();
    void connectionChanged(bool connected);
    void reconnectDue();

private:
    void readLines();
    void linkLost();

    Hooks m_hooks;
    QTcpSocket* m_link;
    QTimer* m_reconnect;
    LanLineBuffer m_lines;
    LanQueueSnapshotInfo m_snapshot;
    bool m_closing = false;
};
