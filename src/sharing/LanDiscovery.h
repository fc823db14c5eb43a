#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>

class QUdpSocket;

// The UDP side of LAN discovery: binds the discovery port and sends
// announcements. By default they go to the multicast group (joined on every
// usable interface) and to each interface's broadcast address. Given
// explicit targets (a setting or an environment variable; tests and
// development machines use 127.0.0.1), it sends only to those, hears only
// them, joins no group and broadcasts nothing.
class LanDiscovery : public QObject
{
    Q_OBJECT
public:
    struct Target
    {
        QHostAddress address;
        quint16 port = 0; // 0: the discovery port
    };

    static const QHostAddress& multicastGroup();
    // Explicit targets from the environment variable VESK_LAN_TARGETS, else
    // the setting "lan/targets": IPv4 addresses, optionally "address:port",
    // separated by commas or white space. Returns false when neither is set
    // (the default: multicast and broadcast); true with possibly no valid
    // target, in which case nothing is sent at all.
    static bool configuredTargets(QList<Target>* targets);
    static QList<Target> parseTargets(const QString& text);

    // explicitTargets false: the default multicast and broadcast targets.
    LanDiscovery(quint16 port, bool explicitTargets, const QList<Target>& targets, QObject* parent = nullptr);

    // Chooses the usable interfaces (up, running, not loopback, with an IPv4
    // address). Call before serviceAddresses() and open().
    void chooseInterfaces();
    // Chooses them again; when their addresses changed (a new lease, another
    // network) takes the new ones, joining the group on them, and returns true.
    bool followInterfaces();
    // Where the play-queue service listens: the usable interfaces' IPv4
    // addresses, or 127.0.0.1 when every explicit target is loopback or no
    // interface is usable.
    QList<QHostAddress> serviceAddresses() const;

    bool open(QString* error);
    void close();
    bool isOpen() const;
    quint16 port() const { return m_port; }

    void sendToAll(const QByteArray& datagram);
    // A unicast reply to a peer; to the port an explicit target names for
    // that address, else to the discovery port. 127.0.0.1, here and as a
    // target, means every copy of the program on this machine.
    bool sendTo(const QString& address, const QByteArray& datagram);
    // Whether replies and handshakes may go to `address`: with explicit
    // targets only to one of them, by default to any IPv4 peer.
    bool mayContact(const QString& address) const;

Q_SIGNALS:
    void datagramReceived(const QByteArray& payload, const QString& senderAddress);

private:
    void readPending();
    void deliver(const QByteArray& datagram, const QHostAddress& to, quint16 port);
    void joinGroup();
    void leaveGroup();

    quint16 m_port;
    bool m_explicit;
    QList<Target> m_targets;
    QUdpSocket* m_socket;
    QList<QNetworkInterface> m_interfaces;
};
