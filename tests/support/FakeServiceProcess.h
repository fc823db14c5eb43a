#pragma once

#include <QProcess>
#include <QString>

// The standalone fake service (`fake-music-service`) as a child process on a
// free loopback port, for the tests and benchmarks that run the whole
// program. It is ended with this object.
class FakeServiceProcess
{
public:
    FakeServiceProcess() = default;
    ~FakeServiceProcess();
    FakeServiceProcess(const FakeServiceProcess&) = delete;
    FakeServiceProcess& operator=(const FakeServiceProcess&) = delete;

    // Starts `program` and reads the port from its first line, then the
    // outside hosts it plays; false when it did not start or named no port
    // within `timeoutMs`.
    bool start(const QString& program, int timeoutMs = 30000);
    // "http://127.0.0.1:<port>" once started.
    QString apiBase() const { return m_apiBase; }
    // Points the program's outside hosts (the music source's repository
    // among them) at the service's own, trusting its authority, as
    // `./dev.sh demo` does; without them the program finds the demo source
    // unverifiable and leaves it after a while.
    void pointOutsideHosts(QProcessEnvironment* environment) const;
    // SIGTERM, then SIGKILL when it has not ended within 10 s.
    void stop();

private:
    QProcess m_process;
    QString m_apiBase;
    QString m_outsideHosts;
    QString m_outsideAuthority;
};
