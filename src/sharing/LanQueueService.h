#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;

// The TCP play-queue service that the same account's other clients
// subscribe to. It answers a valid subscribe with the current snapshot line,
// pings with a pong, and hands every later snapshot to the subscribers.
// Any host on the network can connect, so it holds at most kMaxConnections,
// closes a connection that has not subscribed in time, and closes one whose
// line grows over the protocol's cap or that stops reading. Subscriptions
// never end on their own, so one sender address holds at most
// kMaxSubscriptionsPerAddress of them: a new one closes that address's
// oldest (a device of the account subscribes again when its link drops).
class LanQueueService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    // A device's mirror link and its discovery handshake.
    static constexpr int kMaxSubscriptionsPerAddress = 2;

    struct Hooks
    {
        std::function<bool(const QString& accountTag)> acceptsTag;
        std::function<QByteArray()> snapshotLine;
    };

    LanQueueService(Hooks hooks, int subscribeTimeoutMs, QObject* parent = nullptr);

    // Listens on every address, all on one port chosen by the system.
    // Addresses after the first that fail are skipped (with a warning).
    bool listen(const QList<QHostAddress>& addresses, QString* error);
    // Listens on these addresses instead, keeping the connections and, where
    // it is free on them, the port.
    bool relisten(const QList<QHostAddress>& addresses, QString* error);
    bool isListening() const { return !m_servers.isEmpty(); }
    quint16 port() const { return m_port; }
    // Drops every connection and stops listening.
    void close();

    void broadcast(const QByteArray& line);
    int connectionCount() const { return int(m_clients.size()); }

private:
    bool listenOn(const QList<QHostAddress>& addresses, quint16 port, QString* error);
    void closeServers();
    void acceptPending(QTcpServer* server);
    void serve(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    void subscribe(QTcpSocket* socket);
    void write(QTcpSocket* socket, const QByteArray& line);

    Hooks m_hooks;
    int m_subscribeTimeoutMs;
    QList<QTcpServer*> m_servers;
    quint16 m_port = 0;
    QList<QTcpSocket*> m_clients; // in order of acceptance
    QList<QTcpSocket*> m_subscribers; // in order of subscription
};
