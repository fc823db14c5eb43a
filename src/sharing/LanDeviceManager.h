#pragma once

#include "sharing/LanDeviceInfo.h"
#include "sharing/LanDiscovery.h"
#include "sharing/LanQueueSnapshotInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class LanQueueMirror;
class LanQueueService;
class PlayerEngine;
class PlaylistManager;
class QTimer;
class UserManager;

// Finds the same account's other clients on the local network and mirrors
// their play queues. Every running client announces itself by UDP and offers
// its queue on a small TCP service; the user can pick one device and see its
// queue, read-only. The main window starts it once the user is known; stop()
// ends whatever runs. GUI thread only.
class LanDeviceManager : public QObject
{
    Q_OBJECT
public:
    // What the manager talks to and how fast; the program's comes from
    // programSetup(), tests build their own.
    struct Setup
    {
        UserManager* session = nullptr; // null: UserManager::instance()
        PlaylistManager* queue = nullptr; // null: PlaylistManager::instance()
        quint16 discoveryPort = 39393;
        bool explicitTargets = false; // false: multicast group and broadcast addresses
        QList<LanDiscovery::Target> targets;
        // Where the queue service listens, asked again at every announcement
        // tick; null: the usable interfaces' addresses (LanDiscovery).
        std::function<QList<QHostAddress>()> serviceAddresses;
        QString deviceId; // empty: the one stored under "lan/deviceId"
        std::function<qint64()> clock; // ms since the epoch; null: the system clock
        int announceIntervalMs = 5000;
        int expiryIntervalMs = 5000;
        int expiryAfterMs = 15000;
        int replyIntervalMs = 10000;
        int broadcastDelayMs = 50;
        int reconnectDelayMs = 1000;
        int subscribeTimeoutMs = 5000;
    };
    static constexpr int kMaxDevices = 64;

    static LanDeviceManager* instance();
    // Targets from VESK_LAN_TARGETS or the setting "lan/targets", else the defaults.
    static Setup programSetup();

    explicit LanDeviceManager(const Setup& setup, QObject* parent = nullptr);
    ~LanDeviceManager() override;

    void start();
    // Closes every connection and socket, forgets devices and the remote queue
    // and announces both changes; does nothing when nothing runs.
    void stop();
    bool isRunning() const { return m_running; }

    void setPlayerEngine(PlayerEngine* engine);

    const QList<LanDeviceInfo>& devices() const { return m_devices; }
    QString deviceId() const;
    QString deviceName() const;
    QString accountTag() const;
    quint16 servicePort() const;

    // An empty id returns to the local queue.
    void selectDevice(const QString& deviceId);
    QString selectedDeviceId() const { return m_selectedDeviceId; }
    const LanQueueSnapshotInfo& remoteSnapshot() const;
    LanQueueSnapshotInfo buildSnapshot() const;
    qint64 queueRevision() const { return m_queueRevision; }
    int serviceConnectionCount() const;

Q_SIGNALS:
    void devicesChanged();
    void deviceDiscovered(const QString& deviceName, const QString& deviceId);
    void deviceDisconnected(const QString& deviceName, const QString& deviceId);
    void remoteQueueChanged();
    void remoteConnectionChanged(bool connected);

private:
    friend class TestLanDeviceManager;

    int userId() const;
    qint64 now() const;
    LanDeviceInfo self() const;

    void announceTick();
    QList<QHostAddress> currentServiceAddresses() const;
    void followAddressChanges();
    void sendAnnouncement();
    void sendAnnouncementTo(const QString& address);
    void receiveAnnouncement(const QByteArray& datagram, const QString& senderAddress);
    bool mayReply(const QString& deviceId, const QString& address);
    void pruneReplyTimes();
    void sendDiscoveryHandshake(const LanDeviceInfo& device);
    void expireDevices();
    void publishDevices();
    static void labelDevices(QList<LanDeviceInfo>& devices, const QString& ownName);

    QByteArray snapshotJson() const;
    QByteArray subscribeLine() const;
    void scheduleQueueBroadcast();
    void broadcastQueue();
    void connectRemote();
    void openSelected();
    void closeRemote();

    Setup m_setup;
    UserManager* m_session;
    PlaylistManager* m_queue;
    LanDiscovery* m_discovery;
    LanQueueService* m_service;
    LanQueueMirror* m_mirror;
    QTimer* m_announceTimer;
    QTimer* m_expiryTimer;
    QTimer* m_broadcastTimer;
    QPointer<PlayerEngine> m_engine;
    QList<QMetaObject::Connection> m_engineConnections;

    bool m_running = false;
    QString m_currentAccountTag;
    QList<QHostAddress> m_serviceAddresses; // where the queue service listens, sorted
    QList<LanDeviceInfo> m_devices;
    QString m_selectedDeviceId;
    qint64 m_queueRevision = 0;
    // When this client last replied to a device, by device id and by sender
    // address; both bound who can make it reply how often.
    QHash<QString, qint64> m_lastReplyById;
    QHash<QString, qint64> m_lastReplyByAddress;
};
