#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own: a dbus-daemon with no service folders (so
// nothing real is ever activated on it). It ends with the test process, not
// with the object: GLib's shared session connection (opened by the dconf
// settings module, for one) raises SIGTERM in the process when its bus closes,
// so a bus stopped while the process still runs can end a passing test with
// that signal.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();

    // Starts the daemon and waits for its address. False when it cannot run.
    bool start(int timeoutMs = 10000);

    QByteArray address() const { return m_address; }
    // A private folder that lives as long as the bus, free for test files.
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess* m_daemon = nullptr; // kept for the process's life
    QByteArray m_address;
};
