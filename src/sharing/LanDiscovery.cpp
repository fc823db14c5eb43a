/*
 * Carries announcement datagrams over one shared UDP socket, in one of two modes fixed at
 * construction. Without explicit targets it joins a multicast group on the usable IPv4 interfaces
 * and sends to that group and to their broadcast addresses; with them it sends to the listed
 * addresses and drops datagrams from others. chooseInterfaces() has to run before
 * serviceAddresses() and open(), which read the stored interface list, and close() empties that
 * list again. Payload and sender go out by signal, and judging the content is left to the
 * receiver.
 */
#include "sharing/LanDiscovery.h"

#include <QNetworkDatagram>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QUdpSocket>

namespace {

const QHostAddress kGroup(QStringLiteral("239.255.77.77"));
// Every socket bound to a port on this machine hears a datagram sent here;
// it never leaves the loopback interface.
const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));

} // namespace

// Copies of the program on one machine share the discovery port, and the
// system hands a datagram sent to 127.0.0.1 to only one of them (often the
// sender itself): sent to the loopback broadcast address as well, it reaches
// them all. A copy may then read it twice, which changes nothing.
void LanDiscovery::deliver(const QByteArray& datagram, const QHostAddress& to, quint16 port)
{
    m_socket->writeDatagram(datagram, to, port);
    if (to == QHostAddress(QHostAddress::LocalHost))
        m_socket->writeDatagram(datagram, kLoopbackBroadcast, port);
}

namespace {

bool isUsable(const QNetworkInterface& iface)
{
    const auto flags = iface.flags();
    // Loopback is left out here; the loopback case is served by explicit targets and by the
    // fallback in serviceAddresses().
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
        || flags.testFlag(QNetworkInterface::IsLoopBack))
        return false;
    // An interface with only IPv6 addresses is of no use, as the socket, the group and the targets
    // are all IPv4.
    for (const QNetworkAddressEntry& e : iface.addressEntries()) {
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
            return true;
    }
    return false;
}

QList<QNetworkInterface> usableInterfaces()
{
    QList<QNetworkInterface> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (isUsable(iface))
            out.append(iface);
    }
    return out;
}

// What announcing and listening take from an interface list: names, IPv4
// addresses, prefixes and broadcast addresses.
QStringList describe(const QList<QNetworkInterface>& interfaces)
{
    // Serves as the comparison of two interface lists in followInterfaces(). IPv6 entries are
    // skipped, so a change among them does not cause the group to be left and joined again.
    QStringList out;
    for (const QNetworkInterface& iface : interfaces) {
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                out << QStringLiteral("%1 %2/%3 %4")
                           .arg(iface.name(), e.ip().toString())
                           .arg(e.prefixLength())
                           .arg(e.broadcast().toString());
        }
    }
    return out;
}

} // namespace

const QHostAddress& LanDiscovery::multicastGroup()
{
    return kGroup;
}

QList<LanDiscovery::Target> LanDiscovery::parseTargets(const QString& text)
{
    QList<Target> out;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        QString host = part;
        // Stays 0 when the entry names no port; senders then use the discovery port.
        quint16 port = 0;
        // The first colon splits host and port, so an IPv6 text such as "::1" fails at the port
        // and is skipped.
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            bool ok = false;
            const uint p = part.mid(colon + 1).toUInt(&ok);
            if (!ok || p == 0 || p > 65535)
                continue;
            host = part.left(colon);
            port = quint16(p);
        }
        QHostAddress address;
        // Takes literal addresses only; host names are not looked up.
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        out.append({address, port});
    }
    return out;
}

bool LanDiscovery::configuredTargets(QList<Target>* targets)
{
    // The environment variable goes before the setting. When both are blank the function returns
    // false and leaves *targets untouched.
    const QString env = QProcessEnvironment::systemEnvironment().value(QStringLiteral("VESK_LAN_TARGETS"));
    QString text = env.trimmed();
    if (text.isEmpty())
        text = QSettings().value(QStringLiteral("lan/targets")).toString().trimmed();
    if (text.isEmpty())
        return false;
    *targets = parseTargets(text);
    // Still returns true: a text without a usable entry means explicit mode with no peers, not a
    // return to multicast.
    if (targets->isEmpty())
        qWarning("[LAN] no usable discovery target in \"%s\"; announcements stay off", qUtf8Printable(text.left(200)));
    return true;
}

LanDiscovery::LanDiscovery(quint16 port, bool explicitTargets, const QList<Target>& targets, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_explicit(explicitTargets)
    , m_targets(targets)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &LanDiscovery::readPending);
}

void LanDiscovery::chooseInterfaces()
{
    m_interfaces = usableInterfaces();
}

bool LanDiscovery::followInterfaces()
{
    QList<QNetworkInterface> now = usableInterfaces();
    if (describe(now) == describe(m_interfaces))
        return false;
    // The old memberships are left while m_interfaces still holds the old list, and the new ones
    // joined after the swap; the other way round the old interfaces could no longer be named.
    const bool joined = isOpen() && !m_explicit;
    if (joined)
        leaveGroup();
    m_interfaces = std::move(now);
    if (joined)
        joinGroup();
    return true;
}

QList<QHostAddress> LanDiscovery::serviceAddresses() const
{
    // Stays true only in explicit mode with no target outside loopback, which includes an empty
    // list. The service is then offered on this machine alone.
    bool onlyLoopback = m_explicit;
    for (const Target& t : m_targets) {
        if (!t.address.isLoopback())
            onlyLoopback = false;
    }
    QList<QHostAddress> out;
    if (!onlyLoopback) {
        for (const QNetworkInterface& iface : m_interfaces) {
            for (const QNetworkAddressEntry& e : iface.addressEntries()) {
                if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback()
                    && !out.contains(e.ip()))
                    out.append(e.ip());
            }
        }
    }
    // Also reached when no interface has a usable address, so the list is never empty.
    if (out.isEmpty())
        out.append(QHostAddress(QHostAddress::LocalHost));
    return out;
}

bool LanDiscovery::open(QString* error)
{
    // The sharing flags let several copies on one machine bind the same port. On failure the
    // reason goes to *error, which must not be null.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port,
                        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *error = m_socket->errorString();
        return false;
    }
    if (!m_explicit) // explicit targets: no group is joined
        joinGroup();
    return true;
}

void LanDiscovery::joinGroup()
{
    bool joined = false;
    for (const QNetworkInterface& iface : std::as_const(m_interfaces)) {
        // A failed join is only logged and the next interface tried; open() succeeds all the same,
        // as broadcasts can still arrive.
        if (m_socket->joinMulticastGroup(kGroup, iface))
            joined = true;
        else
            qWarning("LAN multicast join failed on %s: %s", qUtf8Printable(iface.humanReadableName()),
                     qUtf8Printable(m_socket->errorString()));
    }
    // With no interface joined, or none listed, the system picks one for the group.
    if (!joined)
        m_socket->joinMulticastGroup(kGroup);
}

void LanDiscovery::leaveGroup()
{
    for (const QNetworkInterface& iface : std::as_const(m_interfaces))
        m_socket->leaveMulticastGroup(kGroup, iface);
    // Which way joinGroup() succeeded is not recorded, so the membership without a named interface
    // is given up as well; leaving one that was not joined merely fails.
    m_socket->leaveMulticastGroup(kGroup);
}

void LanDiscovery::close()
{
    // Has to come before the list is cleared, because leaveGroup() walks it. The state check lets
    // close() be called after a failed bind too.
    if (m_socket->state() == QAbstractSocket::BoundState && !m_explicit)
        leaveGroup();
    m_interfaces.clear();
    m_socket->close();
}

bool LanDiscovery::isOpen() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

void LanDiscovery::sendToAll(const QByteArray& datagram)
{
    if (!isOpen())
        return;
    if (m_explicit) {
        for (const Target& t : m_targets)
            deliver(datagram, t.address, t.port ? t.port : m_port);
        return;
    }
    // Without a known interface the system's routing chooses the way out, for the group and for
    // the general broadcast address.
    if (m_interfaces.isEmpty()) {
        m_socket->writeDatagram(datagram, kGroup, m_port);
        m_socket->writeDatagram(datagram, QHostAddress(QHostAddress::Broadcast), m_port);
        return;
    }
    for (const QNetworkInterface& iface : m_interfaces) {
        // Set anew for each interface; otherwise every multicast datagram would leave through the
        // same one.
        m_socket->setMulticastInterface(iface);
        m_socket->writeDatagram(datagram, kGroup, m_port);
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            // Entries without a broadcast address, as on point-to-point links, are reached by the
            // group datagram only.
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.broadcast().isNull())
                m_socket->writeDatagram(datagram, e.broadcast(), m_port);
        }
    }
}

bool LanDiscovery::sendTo(const QString& address, const QByteArray& datagram)
{
    if (!isOpen() || !mayContact(address))
        return false;
    const QHostAddress to(address);
    // The reply goes to a configured port, not to the port the peer sent from. With targets on
    // ports 4001 and 4002 of one address, the first in the list is used.
    quint16 port = m_port;
    for (const Target& t : m_targets) {
        if (t.address == to && t.port != 0) {
            port = t.port;
            break;
        }
    }
    deliver(datagram, to, port);
    // True means that the datagram was handed to the socket, not that it arrived.
    return true;
}

bool LanDiscovery::mayContact(const QString& address) const
{
    QHostAddress to;
    if (!to.setAddress(address) || to.isNull() || to.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // Without explicit targets any valid IPv4 address will do. With them the address must be
    // listed, whatever its port, and an empty list refuses everyone.
    if (!m_explicit)
        return true;
    for (const Target& t : m_targets) {
        if (t.address == to)
            return true;
    }
    return false;
}

void LanDiscovery::readPending()
{
    // Reads until nothing is left, since one readyRead can stand for several datagrams.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        if (!d.isValid())
            continue;
        // The socket listens on every address; with explicit targets only
        // they are peers, and anyone else who knows the account tag is not.
        const QString sender = d.senderAddress().toString();
        if (m_explicit && !mayContact(sender))
            continue;
        Q_EMIT datagramReceived(d.data(), sender);
    }
}
