/*
 * Keeps a list of peers of the same account, fed by UDP announcements, next to a TCP service that
 * offers the local play queue and a mirror that follows one peer's queue. A received datagram is
 * parsed, filtered by account tag, perhaps answered, then merged into the list, which is sorted
 * and labelled before devicesChanged goes out. Changes of the local queue or player raise a
 * revision counter, announce it at once and start a short timer that ends in one snapshot
 * broadcast. start() needs a logged-in user with a positive id and opens the service before the
 * UDP socket; stop() undoes both and empties the list.
 */
#include "sharing/LanDeviceManager.h"

#include "app/AppSettings.h"
#include "app/UserManager.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "sharing/LanProtocol.h"
#include "sharing/LanQueueMirror.h"
#include "sharing/LanQueueService.h"

#include <QDateTime>
#include <QHostInfo>
#include <QRandomGenerator64>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QString kDeviceIdKey = QStringLiteral("lan/deviceId");
// A handshake to a host that never answers is given up after this long.
constexpr int kHandshakeTimeoutMs = 5000;

} // namespace

LanDeviceManager* LanDeviceManager::instance()
{
    // Built on the first call; it has no QObject parent, so the static pointer owns it until the
    // program exits.
    static std::unique_ptr<LanDeviceManager> s(new LanDeviceManager(programSetup()));
    return s.get();
}

LanDeviceManager::Setup LanDeviceManager::programSetup()
{
    Setup setup;
    // The result tells that a target text was configured, not that it held a usable entry:
    // explicitTargets can be true with an empty list, and then nothing is announced.
    setup.explicitTargets = LanDiscovery::configuredTargets(&setup.targets);
    return setup;
}

LanDeviceManager::LanDeviceManager(const Setup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
    , m_session(setup.session)
    , m_queue(setup.queue ? setup.queue : PlaylistManager::instance())
    , m_discovery(new LanDiscovery(setup.discoveryPort, setup.explicitTargets, setup.targets, this))
    , m_announceTimer(new QTimer(this))
    , m_expiryTimer(new QTimer(this))
    , m_broadcastTimer(new QTimer(this))
{
    LanQueueService::Hooks serviceHooks;
    // The tag is worked out at each question, so the service compares with the current user and
    // not with the one known at construction.
    serviceHooks.acceptsTag = [this](const QString& tag) { return tag == accountTag(); };
    serviceHooks.snapshotLine = [this] { return snapshotJson(); };
    m_service = new LanQueueService(std::move(serviceHooks), setup.subscribeTimeoutMs, this);

    LanQueueMirror::Hooks mirrorHooks;
    mirrorHooks.subscribeLine = [this] { return subscribeLine(); };
    // Selection and run state decide here; code that drops a device therefore clears
    // m_selectedDeviceId before it closes the mirror.
    mirrorHooks.wantsReconnect = [this] { return m_running && !m_selectedDeviceId.isEmpty(); };
    m_mirror = new LanQueueMirror(std::move(mirrorHooks), setup.reconnectDelayMs, this);
    connect(m_mirror, &LanQueueMirror::snapshotChanged, this, &LanDeviceManager::remoteQueueChanged);
    connect(m_mirror, &LanQueueMirror::connectionChanged, this, &LanDeviceManager::remoteConnectionChanged);
    connect(m_mirror, &LanQueueMirror::reconnectDue, this, [this] {
        // Tested again when the signal arrives, because the selection or the run may have ended
        // since the reconnect was planned.
        if (m_running && !m_selectedDeviceId.isEmpty())
            connectRemote();
    });

    connect(m_discovery, &LanDiscovery::datagramReceived, this, &LanDeviceManager::receiveAnnouncement);

    m_announceTimer->setInterval(setup.announceIntervalMs);
    connect(m_announceTimer, &QTimer::timeout, this, &LanDeviceManager::announceTick);
    m_expiryTimer->setInterval(setup.expiryIntervalMs);
    connect(m_expiryTimer, &QTimer::timeout, this, &LanDeviceManager::expireDevices);
    m_broadcastTimer->setSingleShot(true);
    m_broadcastTimer->setInterval(setup.broadcastDelayMs);
    connect(m_broadcastTimer, &QTimer::timeout, this, &LanDeviceManager::broadcastQueue);

    connect(m_queue, &PlaylistManager::playlistChanged, this, &LanDeviceManager::scheduleQueueBroadcast);
    connect(m_queue, &PlaylistManager::currentIndexChanged, this, &LanDeviceManager::scheduleQueueBroadcast);
    connect(m_queue, &PlaylistManager::playModeChanged, this, &LanDeviceManager::scheduleQueueBroadcast);
}

LanDeviceManager::~LanDeviceManager() = default;

// ---- identity ------------------------------------------------------------

int LanDeviceManager::userId() const
{
    const UserManager* session = m_session ? m_session : UserManager::instance();
    const QVariantMap info = session->userInfo();
    QVariant id = info.value(QStringLiteral("id"));
    // The id is looked up under two keys. Neither present gives -1, and a value that is no number
    // gives 0 from toInt(); start() refuses both.
    if (!id.isValid())
        id = info.value(QStringLiteral("userId"));
    if (!id.isValid())
        return -1;
    return id.toInt();
}

QString LanDeviceManager::accountTag() const
{
    // Derived from the user at each call, so after a change of account it differs from
    // m_currentAccountTag until start() runs again.
    return LanProtocol::accountTag(userId());
}

QString LanDeviceManager::deviceId() const
{
    // An id from the setup wins and is not written to the settings.
    if (!m_setup.deviceId.isEmpty())
        return m_setup.deviceId;
    AppSettings settings;
    QString id = settings.value(kDeviceIdKey).toString();
    if (id.isEmpty()) {
        // A random 64-bit number in hex, stored at once so that later calls and later runs return
        // the same id. Peers tell devices apart by it, and receiveAnnouncement() drops this
        // client's own datagrams by it.
        id = QString::number(QRandomGenerator64::global()->generate(), 16);
        settings.setValue(kDeviceIdKey, id);
    }
    return id;
}

QString LanDeviceManager::deviceName() const
{
    const QString name = QHostInfo::localHostName().trimmed();
    return name.isEmpty() ? QStringLiteral("unknow") : name;
}

quint16 LanDeviceManager::servicePort() const
{
    return m_service->port();
}

qint64 LanDeviceManager::now() const
{
    // Announcements, expiry and the reply limit all read this one clock, so a clock from the setup
    // moves them together; the QTimer intervals do not follow it.
    return m_setup.clock ? m_setup.clock() : QDateTime::currentMSecsSinceEpoch();
}

LanDeviceInfo LanDeviceManager::self() const
{
    // Revision, count and current song come from one snapshot, so an announcement describes a
    // single state of the queue.
    const LanQueueSnapshotInfo snapshot = buildSnapshot();
    LanDeviceInfo me;
    me.deviceId = deviceId();
    me.deviceName = deviceName();
    me.platform = QStringLiteral("pc");
    me.port = servicePort();
    me.accountTag = accountTag();
    me.queueRevision = snapshot.revision;
    me.queueCount = int(snapshot.items.size());
    me.currentMusicId = snapshot.currentMusicId;
    return me;
}

// ---- start and stop --------------------------------------------------------

void LanDeviceManager::start()
{
    const UserManager* session = m_session ? m_session : UserManager::instance();
    if (!session->isLoggedIn())
        return;
    // Before the user's information arrives every account would share the
    // tag of the same placeholder id and see each other's queues.
    if (userId() < 1)
        return;
    const QString tag = accountTag();
    if (m_running) {
        // A repeated call for the same account changes nothing; another account's tag stops the
        // old run first, which drops the devices found under the old tag.
        if (tag == m_currentAccountTag)
            return;
        stop();
    }

    // The interfaces come first because the service addresses and the multicast joins are both
    // taken from the stored list.
    m_discovery->chooseInterfaces();
    m_serviceAddresses = currentServiceAddresses();
    QString error;
    // The service listens before anything is announced, because each announcement carries its
    // port.
    if (!m_service->listen(m_serviceAddresses, &error)) {
        qWarning("LAN queue server listen failed: %s", qUtf8Printable(error));
        m_discovery->close();
        return;
    }
    if (!m_discovery->open(&error)) {
        qWarning("LAN discovery bind failed: %s", qUtf8Printable(error));
        m_discovery->close();
        m_service->close();
        return;
    }

    m_running = true;
    m_currentAccountTag = tag;
    // The counter is not reset by stop(), so a restart within the same process announces a higher
    // revision than the run before it.
    ++m_queueRevision;
    m_announceTimer->start();
    m_expiryTimer->start();
    // The first announcement goes out now instead of after a full interval.
    sendAnnouncement();
}

void LanDeviceManager::stop()
{
    // Looks beyond m_running, since devices, an open link or a pending reconnect also count as
    // something to clear.
    if (!m_running && !m_mirror->isLinkOpen() && !m_mirror->reconnectPending() && m_devices.isEmpty())
        return;
    closeRemote();
    m_service->close();
    m_discovery->close();
    // Without this a quick restart would stay silent towards peers it had answered in the last run
    // until replyIntervalMs had passed.
    m_lastReplyById.clear();
    m_lastReplyByAddress.clear();
    m_announceTimer->stop();
    m_expiryTimer->stop();
    m_broadcastTimer->stop();
    m_running = false;
    m_serviceAddresses.clear();
    m_devices.clear();
    m_selectedDeviceId.clear();
    m_currentAccountTag.clear();
    // Sent after the state is cleared, so a slot that reads back finds no devices, no selection
    // and isRunning() false.
    Q_EMIT devicesChanged();
    Q_EMIT remoteQueueChanged();
    Q_EMIT remoteConnectionChanged(false);
}

// ---- discovery -------------------------------------------------------------

void LanDeviceManager::announceTick()
{
    // Comes first so that the announcement below already carries the port of a service that has
    // just moved.
    followAddressChanges();
    sendAnnouncement();
}

QList<QHostAddress> LanDeviceManager::currentServiceAddresses() const
{
    QList<QHostAddress> addresses =
        m_setup.serviceAddresses ? m_setup.serviceAddresses() : m_discovery->serviceAddresses();
    // A fixed order without duplicates lets followAddressChanges() compare lists with ==; the same
    // addresses reported in another order would otherwise look like a change and move the service.
    // The order is by text, which is enough for that.
    std::sort(addresses.begin(), addresses.end(),
              [](const QHostAddress& a, const QHostAddress& b) { return a.toString() < b.toString(); });
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

// A new lease or another network changes the interfaces' addresses while the
// program runs; the service moves to the new ones so that peers reach it.
void LanDeviceManager::followAddressChanges()
{
    if (!m_running)
        return;
    m_discovery->followInterfaces();
    const QList<QHostAddress> addresses = currentServiceAddresses();
    // Both parts are needed. After a failed relisten m_serviceAddresses still holds the old list,
    // so if the old addresses came back, only isListening() would show that another try is due.
    if (addresses == m_serviceAddresses && m_service->isListening())
        return;
    QStringList names;
    for (const QHostAddress& a : addresses)
        names << a.toString();
    QString error;
    if (m_service->relisten(addresses, &error)) {
        m_serviceAddresses = addresses;
        qInfo("[LAN] queue service now on %s, port %u", qUtf8Printable(names.join(QStringLiteral(", "))),
              unsigned(m_service->port()));
    } else {
        // Tried again at the next tick; until then announcements carry port 0
        // and peers ignore them.
        qWarning("[LAN] queue service cannot listen on %s: %s", qUtf8Printable(names.join(QStringLiteral(", "))),
                 qUtf8Printable(error));
    }
}

void LanDeviceManager::sendAnnouncement()
{
    if (!m_running || !m_discovery->isOpen())
        return;
    m_discovery->sendToAll(LanProtocol::announcement(self(), now()));
}

void LanDeviceManager::sendAnnouncementTo(const QString& address)
{
    if (!m_running || !m_discovery->isOpen())
        return;
    m_discovery->sendTo(address, LanProtocol::announcement(self(), now()));
}

void LanDeviceManager::receiveAnnouncement(const QByteArray& datagram, const QString& senderAddress)
{
    LanDeviceInfo info;
    // Datagrams of other accounts end here, before they can cause a reply or enter the list.
    if (!LanProtocol::parseAnnouncement(datagram, &info) || info.accountTag != accountTag())
        return;
    info.address = senderAddress;
    // The time is taken from the local clock, so a peer whose clock is off does not expire early
    // or late.
    info.lastSeenMs = now();
    // A client can hear its own multicast and broadcast datagrams, hence the check of the id. Port
    // 0 means that the peer has no queue service to connect to.
    if (info.deviceId.isEmpty() || info.deviceId == deviceId() || info.port == 0)
        return;

    // Answering at once makes this client known without waiting for its next tick. The limit also
    // ends the exchange: A announces, B replies, A replies to B, and B then stays silent because
    // it has just answered A.
    if (m_running && mayReply(info.deviceId, senderAddress)) {
        sendAnnouncementTo(senderAddress);
        sendDiscoveryHandshake(info);
    }

    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const LanDeviceInfo& d) { return d.deviceId == info.deviceId; });
    if (it == m_devices.end()) {
        // A full list turns new devices away without a signal; they can enter on a later
        // announcement once expiry has made room. Known devices are still updated.
        if (m_devices.size() >= kMaxDevices)
            return;
        m_devices.append(info);
        Q_EMIT deviceDiscovered(info.deviceName, info.deviceId);
        publishDevices();
        return;
    }
    const bool same = it->address == info.address && it->port == info.port && it->deviceName == info.deviceName
                      && it->queueRevision == info.queueRevision && it->queueCount == info.queueCount;
    const bool trackChanged = it->currentMusicId != info.currentMusicId;
    info.label = it->label; // the name and address it was labelled by are the same
    *it = info;
    // An announcement with nothing new only refreshes lastSeenMs, so the regular ticks of the
    // peers do not make listeners rebuild their lists.
    if (!same || trackChanged)
        publishDevices();
}

bool LanDeviceManager::mayReply(const QString& deviceId, const QString& address)
{
    // One reading of the time serves both the check and the stored values.
    const qint64 t = now();
    auto recent = [&](const QHash<QString, qint64>& table, const QString& key) {
        auto it = table.constFind(key);
        // With replyIntervalMs 10000 and a last reply at 1000, a request at 10999 is refused and
        // one at 11000 is allowed.
        return it != table.constEnd() && t - it.value() < m_setup.replyIntervalMs;
    };
    // Either table can refuse: one address that sends under many ids is held by its address, and
    // one id seen from many addresses by its id.
    if (recent(m_lastReplyById, deviceId) || recent(m_lastReplyByAddress, address))
        return false;
    auto full = [&](const QHash<QString, qint64>& table, const QString& key) {
        // A known key only overwrites its entry, so it fits even into a full table; just a new key
        // needs a free place.
        return !table.contains(key) && table.size() >= kMaxDevices;
    };
    if (full(m_lastReplyById, deviceId) || full(m_lastReplyByAddress, address)) {
        // Old entries are dropped only when room is short, then both tables are tested again. If
        // they are still full of recent replies, the answer is no, which keeps each at kMaxDevices
        // entries.
        pruneReplyTimes();
        if (full(m_lastReplyById, deviceId) || full(m_lastReplyByAddress, address))
            return false;
    }
    // Recorded only when the reply is granted, so refused requests do not lengthen the wait.
    m_lastReplyById.insert(deviceId, t);
    m_lastReplyByAddress.insert(address, t);
    return true;
}

void LanDeviceManager::pruneReplyTimes()
{
    const qint64 limit = now() - m_setup.replyIntervalMs;
    for (QHash<QString, qint64>* table : {&m_lastReplyById, &m_lastReplyByAddress}) {
        for (auto it = table->begin(); it != table->end();) {
            // The exact opposite of the test in mayReply(): an entry this old no longer holds back
            // a reply, so removing it changes no answer.
            if (it.value() <= limit)
                it = table->erase(it);
            else
                ++it;
        }
    }
}

void LanDeviceManager::sendDiscoveryHandshake(const LanDeviceInfo& device)
{
    // mayContact() keeps explicit targets binding for TCP too: an address outside the list gets no
    // connection.
    if (!m_running || device.address.isEmpty() || device.port == 0 || !m_discovery->mayContact(device.address))
        return;
    auto* socket = new QTcpSocket(this);
    // Sends one subscribe line and closes without reading an answer; the line gives the peer this
    // client's tag, id, name and service port. The socket is the context of the handlers and of
    // the timeout below, so they vanish with it.
    connect(socket, &QTcpSocket::connected, socket, [this, socket] {
        socket->write(subscribeLine());
        socket->flush();
        // Closes only after the pending bytes are written; the disconnected signal then deletes
        // the socket.
        socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->abort(); socket->deleteLater(); });
    // Covers a connect that neither succeeds nor fails in time. Several of these paths may call
    // deleteLater() for one socket, which Qt allows.
    QTimer::singleShot(kHandshakeTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    socket->connectToHost(QHostAddress(device.address), device.port);
}

void LanDeviceManager::expireDevices()
{
    const qint64 limit = now() - m_setup.expiryAfterMs;
    bool removed = false;
    // Runs backwards so that removeAt() does not shift entries still to be visited.
    for (qsizetype i = m_devices.size() - 1; i >= 0; --i) {
        // A device exactly at the limit stays: with expiryAfterMs 15000 and now 20000 the limit is
        // 5000, so one last seen at 5000 is kept and one at 4999 goes.
        if (m_devices.at(i).lastSeenMs >= limit)
            continue;
        // A copy, because name and id are still used after the signal, whose slots run while the
        // device is still in the list.
        const LanDeviceInfo gone = m_devices.at(i);
        Q_EMIT deviceDisconnected(gone.deviceName, gone.deviceId);
        if (!m_selectedDeviceId.isEmpty() && gone.deviceId == m_selectedDeviceId) {
            // Cleared before the close, so that a wantsReconnect asked from now on answers false
            // for the lost device.
            m_selectedDeviceId.clear();
            closeRemote();
        }
        m_devices.removeAt(i);
        removed = true;
    }
    pruneReplyTimes();
    if (removed)
        publishDevices();
}

void LanDeviceManager::publishDevices()
{
    std::sort(m_devices.begin(), m_devices.end(), [](const LanDeviceInfo& a, const LanDeviceInfo& b) {
        return a.deviceName.toLower() < b.deviceName.toLower();
    });
    // The whole list is labelled again, because a device that comes or goes can change the label
    // of another one with the same name.
    labelDevices(m_devices, deviceName());
    Q_EMIT devicesChanged();
}

void LanDeviceManager::labelDevices(QList<LanDeviceInfo>& devices, const QString& ownName)
{
    // Three forms result. A unique name "Desk" stays "Desk"; two devices called "Desk" and "desk"
    // at different addresses each get their address in brackets; two at one address, with ports
    // 4001 and 4002, get address and port. This client's own name counts as taken, although it is
    // not in the list.
    const auto sameName = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    for (LanDeviceInfo& d : devices) {
        bool nameShared = sameName(d.deviceName, ownName);
        // Another copy on this machine: only the port tells it from this one.
        bool addressShared = nameShared && QHostAddress(d.address).isLoopback();
        for (const LanDeviceInfo& other : std::as_const(devices)) {
            if (&other == &d || !sameName(other.deviceName, d.deviceName))
                continue;
            nameShared = true;
            addressShared = addressShared || other.address == d.address;
        }
        if (!nameShared)
            d.label = d.deviceName;
        else if (addressShared)
            d.label = QStringLiteral("%1 (%2:%3)").arg(d.deviceName, d.address).arg(d.port);
        else
            d.label = QStringLiteral("%1 (%2)").arg(d.deviceName, d.address);
    }
}

// ---- play-queue service and mirror ---------------------------------------

void LanDeviceManager::setPlayerEngine(PlayerEngine* engine)
{
    if (engine == m_engine)
        return;
    // The stored handles remove just these connections, and they can be used even when the old
    // engine is gone and m_engine has turned null.
    for (const QMetaObject::Connection& c : std::as_const(m_engineConnections))
        disconnect(c);
    m_engineConnections.clear();
    m_engine = engine;
    if (engine) {
        m_engineConnections.append(
            connect(engine, &PlayerEngine::stateChanged, this, &LanDeviceManager::scheduleQueueBroadcast));
        m_engineConnections.append(
            connect(engine, &PlayerEngine::musicStarted, this, &LanDeviceManager::scheduleQueueBroadcast));
    }
}

LanQueueSnapshotInfo LanDeviceManager::buildSnapshot() const
{
    LanQueueSnapshotInfo s;
    s.revision = m_queueRevision;
    s.items = m_queue->playlist();
    s.currentIndex = m_queue->currentIndex();
    s.playMode = m_queue->playMode();
    // The player's song takes precedence over the queue's index. With queue ids 7, 8, 9, index 0
    // and the player at 9, the snapshot says id 9 and index 2. A song that is not in the queue
    // keeps the queue's own index.
    const int engineMusicId = m_engine ? m_engine->currentMusic().id : 0;
    if (engineMusicId != 0) {
        s.currentMusicId = engineMusicId;
        for (qsizetype i = 0; i < s.items.size(); ++i) {
            if (s.items.at(i).id == engineMusicId) {
                s.currentIndex = int(i);
                break;
            }
        }
    } else if (s.currentIndex >= 0 && s.currentIndex < s.items.size()) {
        // Reached only with an index inside the list; an empty queue or index -1 sets no current
        // song.
        s.currentMusicId = s.items.at(s.currentIndex).id;
    }
    s.isPlaying = m_engine ? m_engine->isActuallyPlaying() : false;
    return s;
}

QByteArray LanDeviceManager::snapshotJson() const
{
    return LanProtocol::snapshotLine(buildSnapshot());
}

QByteArray LanDeviceManager::subscribeLine() const
{
    return LanProtocol::subscribeLine(accountTag(), deviceId(), deviceName(), servicePort());
}

int LanDeviceManager::serviceConnectionCount() const
{
    return m_service->connectionCount();
}

void LanDeviceManager::scheduleQueueBroadcast()
{
    if (!m_running)
        return;
    // Raised before the announcement, which carries the new number to peers ahead of the queue
    // itself.
    ++m_queueRevision;
    sendAnnouncement();
    // The running timer is not restarted, so a burst of changes gives one broadcast,
    // broadcastDelayMs after the first of them, and steady changes cannot put it off.
    if (!m_broadcastTimer->isActive())
        m_broadcastTimer->start();
}

void LanDeviceManager::broadcastQueue()
{
    // The snapshot is built now, not when the timer started, so it holds every change of the
    // burst.
    m_service->broadcast(snapshotJson());
}

const LanQueueSnapshotInfo& LanDeviceManager::remoteSnapshot() const
{
    return m_mirror->snapshot();
}

void LanDeviceManager::selectDevice(const QString& id)
{
    if (id == m_selectedDeviceId)
        return;
    // Set before the old link is closed, so that hooks and slots called during the close already
    // see the new choice.
    m_selectedDeviceId = id;
    closeRemote();
    if (id.isEmpty())
        return;
    openSelected();
}

void LanDeviceManager::connectRemote()
{
    // Used for reconnects: the selection stays, and address and port are looked up afresh, so a
    // peer that has announced a new port is tried there.
    closeRemote();
    openSelected();
}

void LanDeviceManager::openSelected()
{
    for (const LanDeviceInfo& d : std::as_const(m_devices)) {
        if (d.deviceId == m_selectedDeviceId) {
            m_mirror->open(d.address, d.port);
            return;
        }
    }
    // The chosen id is not in the list, so no attempt starts; listeners are told that there is no
    // connection instead of waiting for one.
    Q_EMIT remoteConnectionChanged(false);
}

void LanDeviceManager::closeRemote()
{
    m_mirror->close();
}
