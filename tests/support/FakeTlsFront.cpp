/*
 * Accepts TCP connections, ends TLS on them and relays the decrypted bytes to a plain local
 * server. Each client gets a pair of sockets joined by signal handlers, and closing either side
 * closes the other. The backend socket is a child of the TLS socket, so deleting the latter frees
 * both.
 */
#include "support/FakeTlsFront.h"

#include "support/TestTlsAuthority.h"

#include <QSslSocket>

FakeTlsFront::FakeTlsFront(QObject* parent)
    : QTcpServer(parent)
{
}

bool FakeTlsFront::listenLocal(quint16 backendPort, quint16 port)
{
    m_backendPort = backendPort;
    // The authority has to exist before a client connects, since `incomingConnection` takes its
    // certificate and key from there. Port 0 lets the system choose a free one.
    return TestTlsAuthority::ensure() && listen(QHostAddress::LocalHost, port);
}

void FakeTlsFront::incomingConnection(qintptr descriptor)
{
    auto* tls = new QSslSocket(this);
    if (!tls->setSocketDescriptor(descriptor)) {
        tls->deleteLater();
        return;
    }
    tls->setLocalCertificate(TestTlsAuthority::serverCertificate());
    tls->setPrivateKey(TestTlsAuthority::serverKey());
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);

    auto* plain = new QTcpSocket(tls);
    connect(tls, &QSslSocket::readyRead, plain, [tls, plain] { plain->write(tls->readAll()); });
    connect(plain, &QTcpSocket::readyRead, tls, [tls, plain] { tls->write(plain->readAll()); });
    connect(plain, &QTcpSocket::disconnected, tls, [tls] { tls->disconnectFromHost(); });
    connect(plain, &QTcpSocket::errorOccurred, tls, [tls, plain] {
        // A refused backend connection never reaches `disconnected`, so the client is let go here.
        if (plain->state() != QAbstractSocket::ConnectedState)
            tls->disconnectFromHost();
    });
    connect(tls, &QSslSocket::disconnected, tls, [tls, plain] {
        plain->disconnectFromHost();
        tls->deleteLater();
    });
    connect(tls, &QSslSocket::sslErrors, tls, [this, tls] {
        ++m_handshakeFailures;
        tls->abort();
    });
    connect(tls, &QSslSocket::errorOccurred, tls, [this, tls](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SslHandshakeFailedError)
            ++m_handshakeFailures;
        // A socket that fails before it is connected may give no `disconnected` signal, so it is
        // also deleted here; a second `deleteLater` does no harm.
        if (tls->state() != QAbstractSocket::ConnectedState)
            tls->deleteLater();
    });
    plain->connectToHost(QHostAddress::LocalHost, m_backendPort);
    tls->startServerEncryption();
}
