/*
 * Plays the outside hosts with one plain server behind several TLS fronts, one per Host value.
 * Each front has its own port, and that port is what tells the hosts apart, both in the addresses
 * given out and in the requests received. listen() has to succeed before the addresses are used.
 */
#include "support/FakeGithub.h"

#include "support/TestTlsAuthority.h"

FakeGithub::FakeGithub(QObject* parent)
    : QObject(parent)
{
}

bool FakeGithub::listen()
{
    // The plain server goes first because each front needs its port to forward to.
    if (!m_plain.listen())
        return false;
    for (FakeTlsFront& front : m_fronts) {
        if (!front.listenLocal(m_plain.port()))
            return false;
    }
    return true;
}

QUrl FakeGithub::origin(Host host) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_fronts[host].serverPort()));
}

// The path is appended as text, so it has to start with a slash or it would run into the port
// number.
QUrl FakeGithub::url(Host host, const QString& pathAndQuery) const
{
    return QUrl(origin(host).toString() + pathAndQuery);
}

OutsideHosts FakeGithub::hosts() const
{
    OutsideHosts hosts;
    hosts.githubWeb = origin(Web);
    hosts.githubApi = origin(Api);
    hosts.githubRaw = origin(Raw);
    hosts.cdn = origin(Cdn);
    // Shares the web front, so reached() cannot tell these two hosts apart.
    hosts.aurWeb = origin(Web);
    hosts.extraCaCertificates = TestTlsAuthority::caCertificates();
    return hosts;
}

bool FakeGithub::reached(const FakeRequest& request, Host host) const
{
    return request.header("Host") == QStringLiteral("127.0.0.1:%1").arg(m_fronts[host].serverPort()).toLatin1();
}

int FakeGithub::handshakeFailures() const
{
    int failures = 0;
    for (const FakeTlsFront& front : m_fronts)
        failures += front.handshakeFailures();
    return failures;
}
