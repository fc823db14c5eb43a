/*
 * Forks an Xvfb child, learns its display number through a pipe and ends the child in the
 * destructor. The child inherits the pipe's write end and the parent waits at the read end. A
 * positive pid marks a server this object owns, so a second start is a no-op and the signals go to
 * that child only.
 */
#include "support/XvfbServer.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool XvfbServer::start(const QSize& screen)
{
    if (m_pid > 0)
        return true;
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    // Both strings are built before the fork, so the child has little left to do but system calls
    // before it execs.
    const QByteArray fd = QByteArray::number(fds[1]);
    const QByteArray geometry = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height()) + "x24";
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", geometry.constData(), "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    m_pid = pid;

    // Xvfb writes its display number and a newline once it accepts clients.
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on up to the newline. The parent has closed
    // its write end, so a child that exits (127 when Xvfb is missing) gives end of file at once
    // instead of a full 10 s wait.
    while (!number.endsWith('\n') && ::poll(&p, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, int(n));
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return false;
    }
    // The bytes "99" and a newline become ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

bool XvfbServer::startForThisProcess()
{
    // Child processes inherit this variable, so a test started by another test uses its parent's
    // server and owns none itself.
    if (!qEnvironmentVariableIsEmpty("VZ_XVFB_DISPLAY")) {
        qputenv("DISPLAY", qgetenv("VZ_XVFB_DISPLAY"));
    } else {
        if (!start())
            return false;
        qputenv("DISPLAY", m_display.toLatin1());
        qputenv("VZ_XVFB_DISPLAY", m_display.toLatin1());
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}
