#pragma once

#include <QSize>
#include <QString>

#include <sys/types.h>

// A private X server (Xvfb) for the few tests that need a real OpenGL context,
// started before the application object exists. It listens on a local socket
// only, takes a free display number by itself and is stopped (only the one
// process it started) when this object goes.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False when Xvfb is missing or did not come up within 10 s.
    bool start(const QSize& screen = QSize(1600, 1200));
    // ":N" once started.
    QString display() const { return m_display; }

    // Starts one and points DISPLAY and QT_QPA_PLATFORM (xcb) at it, unless
    // DISPLAY already names a server given by a parent test process. False
    // when there is no server to use.
    bool startForThisProcess();

private:
    pid_t m_pid = -1;
    QString m_display;
};
