#pragma once

#include "sharing/LanDeviceManager.h"

#include <QVariant>

#include <functional>
#include <memory>

class PlaylistManager;
class UserManager;

// One LAN client for tests and benchmarks: a session of its own (credentials
// in memory), a play queue of its own and a LanDeviceManager that sends only
// to the given 127.0.0.1 targets, on a clock the caller moves.
class LanTestClient
{
public:
    LanTestClient(const QString& deviceId, quint16 discoveryPort, const QList<LanDiscovery::Target>& targets,
                  const std::function<void(LanDeviceManager::Setup&)>& tweak = {});
    ~LanTestClient();

    // Signs in with a user record holding `userId` as "id" (none when invalid).
    void signIn(const QVariant& userId = 7);
    // A UDP port on 127.0.0.1 that nothing holds at the moment.
    static quint16 freeUdpPort();

    qint64 clockMs = 1'000'000;
    std::unique_ptr<UserManager> session;
    std::unique_ptr<PlaylistManager> queue;
    std::unique_ptr<LanDeviceManager> manager;
};
