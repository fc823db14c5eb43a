/*
 * Wires a LanDeviceManager to a session and a queue owned by the same client. The manager gets
 * plain pointers to both, so they are built before it.
 */
#include "support/LanTestClient.h"

#include "app/UserManager.h"
#include "playback/PlaylistManager.h"
#include "support/MemoryCredentialStore.h"

#include <QUdpSocket>

LanTestClient::LanTestClient(const QString& deviceId, quint16 discoveryPort,
                             const QList<LanDiscovery::Target>& targets,
                             const std::function<void(LanDeviceManager::Setup&)>& tweak)
    : session(std::make_unique<UserManager>(std::make_unique<MemoryCredentialStore>()))
    , queue(std::make_unique<PlaylistManager>())
{
    LanDeviceManager::Setup setup;
    setup.session = session.get();
    setup.queue = queue.get();
    setup.discoveryPort = discoveryPort;
    setup.explicitTargets = true;
    setup.targets = targets;
    setup.deviceId = deviceId;
    // Reads clockMs through this at each call, so changing the field moves the manager's time.
    setup.clock = [this] { return clockMs; };
    setup.reconnectDelayMs = 50;
    // Runs after the defaults are set, so a caller can override them, the reconnect delay of 50 ms
    // for example.
    if (tweak)
        tweak(setup);
    manager = std::make_unique<LanDeviceManager>(setup);
}

LanTestClient::~LanTestClient()
{
    // The manager talks to the session and the queue until it is gone.
    manager.reset();
}

void LanTestClient::signIn(const QVariant& userId)
{
    QVariantMap info;
    if (userId.isValid())
        info.insert(QStringLiteral("id"), userId);
    session->setLoginInfo(QStringLiteral("token"), info, QString());
}

quint16 LanTestClient::freeUdpPort()
{
    QUdpSocket probe;
    // Port 0 lets the system choose. The probe lets go of the port on return, and a failed bind
    // gives 0.
    return probe.bind(QHostAddress(QHostAddress::LocalHost), 0) ? probe.localPort() : 0;
}
