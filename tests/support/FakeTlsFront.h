#pragma once

#include <QTcpServer>

// A TLS front on 127.0.0.1: every connection is decrypted with the test
// authority's server certificate (TestTlsAuthority) and its bytes are passed
// both ways to a plain server on 127.0.0.1. Put in front of a
// FakeMusicService it makes an HTTPS host of it.
class FakeTlsFront : public QTcpServer
{
    Q_OBJECT
public:
    explicit FakeTlsFront(QObject* parent = nullptr);

    // Listens on 127.0.0.1 and passes connections to `backendPort`.
    bool listenLocal(quint16 backendPort, quint16 port = 0);
    int handshakeFailures() const { return m_handshakeFailures; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    quint16 m_backendPort = 0;
    int m_handshakeFailures = 0;
};
