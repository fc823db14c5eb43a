/*
 * Serves the local play queue over TCP to other devices of the same account. A connection is
 * accepted with a deadline and must send a valid subscribe line before it runs out. It then gets
 * the current snapshot, later broadcasts and answers to its pings. m_clients holds the accepted
 * connections and m_subscribers those past the handshake, and the disconnected handler takes a
 * socket out of both. Listening servers can be replaced without dropping the clients.
 */
#include "sharing/LanQueueService.h"

#include "sharing/LanLineBuffer.h"
#include "sharing/LanProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

const char* const kSubscribed = "lanSubscribed";
const char* const kConnection = "lanConnection";
// A subscriber that lets this much pile up unread is dropped rather than
// buffered without end.
constexpr qint64 kMaxUnsentBytes = 2 * LanProtocol::kMaxLineBytes;

// Per-connection state, a child of its socket.
class Connection : public QObject
{
public:
    explicit Connection(QTcpSocket* socket)
        : QObject(socket)
        , lines(LanProtocol::kMaxLineBytes)
        , deadline(new QTimer(this))
    {
        deadline->setSingleShot(true);
    }
    LanLineBuffer lines;
    QTimer* deadline;
};

// The cast is valid because acceptPending() stores nothing but a Connection under this property.
// The result is null if the property was never set.
Connection* connectionOf(QTcpSocket* socket)
{
    return static_cast<Connection*>(socket->property(kConnection).value<QObject*>());
}

} // namespace

LanQueueService::LanQueueService(Hooks hooks, int subscribeTimeoutMs, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_subscribeTimeoutMs(subscribeTimeoutMs)
{
}

bool LanQueueService::listen(const QList<QHostAddress>& addresses, QString* error)
{
    close();
    return listenOn(addresses, 0, error);
}

bool LanQueueService::relisten(const QList<QHostAddress>& addresses, QString* error)
{
    // Has to be read before closeServers(), which sets m_port to 0. Getting the same port again
    // keeps the port that peers already know; if it is taken, the system picks a new one.
    // Connected clients stay.
    const quint16 previous = m_port;
    closeServers();
    if (previous != 0) {
        QString ignored;
        if (listenOn(addresses, previous, &ignored))
            return true;
    }
    return listenOn(addresses, 0, error);
}

// All servers share one port. With port 0 the system picks one for the first address, say 50123,
// and the remaining addresses must then bind 50123 too. A failure before any server listens ends
// the attempt, while a later one only costs that address.
bool LanQueueService::listenOn(const QList<QHostAddress>& addresses, quint16 port, QString* error)
{
    m_port = port;
    for (const QHostAddress& address : addresses) {
        auto* server = new QTcpServer(this);
        if (!server->listen(address, m_port)) {
            if (m_servers.isEmpty())
                *error = server->errorString();
            else
                qWarning("[LAN] queue service not listening on %s: %s", qUtf8Printable(address.toString()),
                         qUtf8Printable(server->errorString()));
            delete server;
            if (m_servers.isEmpty()) {
                m_port = 0;
                return false;
            }
            continue;
        }
        m_port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] { acceptPending(server); });
        m_servers.append(server);
    }
    if (m_servers.isEmpty()) {
        *error = QStringLiteral("no address to listen on");
        m_port = 0;
        return false;
    }
    return true;
}

void LanQueueService::close()
{
    const QList<QTcpSocket*> clients = m_clients;
    m_clients.clear();
    m_subscribers.clear();
    for (QTcpSocket* socket : clients) {
        // Cuts the handlers first, so that closing the socket doesn't run the disconnected handler
        // for a client already taken off the lists.
        socket->disconnect(this);
        if (Connection* conn = connectionOf(socket))
            conn->deadline->stop();
        socket->disconnectFromHost();
        socket->deleteLater();
    }
    closeServers();
}

void LanQueueService::closeServers()
{
    for (QTcpServer* server : std::as_const(m_servers)) {
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
    m_port = 0;
}

void LanQueueService::acceptPending(QTcpServer* server)
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        if (m_clients.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Accepted sockets are children of their server, which an address
        // change deletes; the service keeps them across it.
        socket->setParent(this);
        auto* conn = new Connection(socket);
        socket->setProperty(kConnection, QVariant::fromValue<QObject*>(conn));
        socket->setProperty(kSubscribed, false);
        m_clients.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.removeOne(socket);
            m_subscribers.removeOne(socket);
            socket->disconnect(this);
            // The socket is still emitting the signal that led here, so it can't be deleted
            // directly. Its Connection, with buffer and timer, goes with it as a child.
            socket->deleteLater();
        });
        connect(conn->deadline, &QTimer::timeout, this, [this, socket] {
            if (!socket->property(kSubscribed).toBool())
                drop(socket);
        });
        conn->deadline->start(m_subscribeTimeoutMs);
    }
}

void LanQueueService::drop(QTcpSocket* socket)
{
    // Closing may emit disconnected at once, which removes it from the list.
    socket->disconnectFromHost();
    // disconnectFromHost() waits for unsent bytes, which a peer that doesn't read could delay for
    // long; abort() ends the link now.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

void LanQueueService::subscribe(QTcpSocket* socket)
{
    const QHostAddress from = socket->peerAddress();
    QList<QTcpSocket*> sameAddress;
    for (QTcpSocket* other : std::as_const(m_subscribers)) {
        if (other->peerAddress().isEqual(from, QHostAddress::TolerantConversion))
            sameAddress.append(other);
    }
    // Makes room for the new subscription by dropping the oldest ones, which come first because
    // m_subscribers is in order of subscribing. Were the cap 4 with 4 present, i = 0 drops one and
    // i = 1 stops, leaving 3 plus the new one.
    for (qsizetype i = 0; i + kMaxSubscriptionsPerAddress <= sameAddress.size(); ++i) {
        QTcpSocket* oldest = sameAddress.at(i);
        m_subscribers.removeOne(oldest);
        oldest->setProperty(kSubscribed, false);
        drop(oldest);
    }
    socket->setProperty(kSubscribed, true);
    m_subscribers.append(socket);
}

void LanQueueService::write(QTcpSocket* socket, const QByteArray& line)
{
    // The limit is 8 MiB, twice the longest line. With 5 MiB still waiting, a 4 MiB snapshot drops
    // the peer, while a 2 MiB one is still queued.
    if (socket->bytesToWrite() + line.size() > kMaxUnsentBytes) {
        socket->abort();
        return;
    }
    socket->write(line);
    socket->flush();
}

void LanQueueService::serve(QTcpSocket* socket)
{
    Connection* conn = connectionOf(socket);
    if (!conn)
        return;
    if (!conn->lines.append(socket->readAll())) {
        drop(socket);
        return;
    }
    QByteArray line;
    // The state is checked on every pass because write() may abort the socket. Socket and
    // Connection remain valid until control returns to the event loop, as they are removed with
    // deleteLater().
    while (socket->state() == QAbstractSocket::ConnectedState && conn->lines.takeLine(&line)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        const QString type = o.value(QStringLiteral("type")).toString();
        // After the handshake only pings are answered; other messages are ignored and the link
        // stays open.
        if (socket->property(kSubscribed).toBool()) {
            if (type == QLatin1String("ping"))
                write(socket, LanProtocol::pongLine());
            continue;
        }
        if (type == QLatin1String("subscribe") && m_hooks.acceptsTag(o.value(QStringLiteral("accountTag")).toString())) {
            conn->deadline->stop();
            subscribe(socket);
            write(socket, m_hooks.snapshotLine());
            continue;
        }
        // Before the handshake, any JSON object other than an accepted subscribe ends the
        // connection. Lines that are not JSON objects are skipped, but the deadline keeps running.
        drop(socket);
        return;
    }
}

void LanQueueService::broadcast(const QByteArray& line)
{
    // Works on a copy, because write() can abort a slow client, whose disconnected handler then
    // removes it from m_clients during the loop.
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* socket : clients) {
        if (socket->property(kSubscribed).toBool() && socket->state() == QAbstractSocket::ConnectedState)
            write(socket, line);
    }
}
