#pragma once

#include "account/OutsideHosts.h"
#include "support/FakeMusicService.h"
#include "support/FakeTlsFront.h"

#include <QObject>
#include <QUrl>

// GitHub's web, REST API and raw-file hosts and the CDN as four HTTPS origins
// on 127.0.0.1 (one port each) in front of one scripted server: their paths do
// not overlap, and a request's "Host" header tells which origin it reached.
// Tests script the routes through service() like the fake music service's;
// hosts() points a client at the four and trusts the test authority for that
// client only.
class FakeGithub : public QObject
{
    Q_OBJECT
public:
    enum Host { Web, Api, Raw, Cdn, HostCount };

    explicit FakeGithub(QObject* parent = nullptr);

    bool listen();
    QUrl origin(Host host) const; // "https://127.0.0.1:<port>"
    QUrl url(Host host, const QString& pathAndQuery) const;
    OutsideHosts hosts() const;
    FakeMusicService& service() { return m_plain; }
    // True when `request` came in through `host`.
    bool reached(const FakeRequest& request, Host host) const;
    int handshakeFailures() const;

private:
    FakeMusicService m_plain;
    FakeTlsFront m_fronts[HostCount];
};
