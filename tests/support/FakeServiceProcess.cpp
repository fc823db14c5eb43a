/*
 * Runs the fake service as a child process and learns from its standard output where it listens.
 * `start` reads the port line first and then the outside host lines, all against one deadline, and
 * keeps the results in members. `apiBase` and `pointOutsideHosts` only hand out what `start`
 * stored, so they have nothing to give before it. `stop` runs from the destructor too and does
 * nothing when no process is running.
 */
#include "support/FakeServiceProcess.h"

#include <QDeadlineTimer>

FakeServiceProcess::~FakeServiceProcess()
{
    stop();
}

namespace {

// The next line of `process`' output, trimmed; empty when none came in time.
QByteArray nextLine(QProcess& process, const QDeadlineTimer& deadline)
{
    while (!process.canReadLine()) {
        // The floor of 1 ms keeps the wait positive when the deadline runs out just after the
        // check; a negative value would make Qt wait without limit.
        if (deadline.hasExpired() || !process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return {};
    }
    return process.readLine().trimmed();
}

} // namespace

bool FakeServiceProcess::start(const QString& program, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    // The child's error output goes straight to the test's own, so only standard output is parsed
    // for lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(int(deadline.remainingTime())))
        return false;
    bool ok = false;
    const int port = nextLine(m_process, deadline).toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return false;
    m_apiBase = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // "base address: ...", "outside hosts: ...", "outside authority: ...",
    // then "demo room: ..." closes what it prints at start.
    for (QByteArray line = nextLine(m_process, deadline); !line.isEmpty() && !line.startsWith("demo room:");
         line = nextLine(m_process, deadline)) {
        // 15 is the length of "outside hosts: " with its trailing space, and 19 that of "outside
        // authority: ". Other lines, such as the base address, are passed over.
        if (line.startsWith("outside hosts: "))
            m_outsideHosts = QString::fromUtf8(line.mid(15));
        else if (line.startsWith("outside authority: "))
            m_outsideAuthority = QString::fromUtf8(line.mid(19));
    }
    return true;
}

void FakeServiceProcess::pointOutsideHosts(QProcessEnvironment* environment) const
{
    if (m_outsideHosts.isEmpty())
        return;
    environment->insert(QStringLiteral("VESK_OUTSIDE_HOSTS"), m_outsideHosts);
    if (!m_outsideAuthority.isEmpty())
        environment->insert(QStringLiteral("VESK_OUTSIDE_CA"), m_outsideAuthority);
}

void FakeServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
