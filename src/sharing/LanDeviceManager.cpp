#include "sharing/LanDeviceManager.h"

#include <memory>

LanDeviceManager* LanDeviceManager::instance()
{
    static std::unique_ptr<LanDeviceManager> s(new LanDeviceManager);
    return s.get();
}

void LanDeviceManager::stop()
{
    if (!m_running)
        return;
    m_running = false;
    Q_EMIT devicesChanged();
    Q_EMIT remoteQueueChanged();
}
