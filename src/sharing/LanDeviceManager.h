#pragma once

#include <QObject>

// Finds the same account's other clients on the local network and mirrors
// their play queues. Discovery and the queue service start with the main
// window; stop() ends whatever runs.
class LanDeviceManager : public QObject
{
    Q_OBJECT
public:
    static LanDeviceManager* instance();

    bool isRunning() const { return m_running; }
    // Closes every connection and socket, forgets devices and the remote queue
    // and announces both changes; does nothing when nothing runs.
    void stop();

Q_SIGNALS:
    void devicesChanged();
    void remoteQueueChanged();

private:
    LanDeviceManager() = default;

    bool m_running = false;
};
