/*
 * Serves the spool over HTTP to local players. A connection sends its request head, is admitted if
 * the path holds the right token, gets a response head once the stream's own headers are known,
 * and is then fed by serve(). Two events move the body on: the socket having written data, and
 * pump() being called when the spool changes. dropClient() changes m_clients, so a Client pointer
 * or reference must not be used after a call that may drop one.
 */
#include "playback/LoopbackMediaRelay.h"

#include "playback/HttpMediaSpool.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

LoopbackMediaRelay::LoopbackMediaRelay(std::shared_ptr<HttpMediaSpool> spool)
    : m_spool(std::move(spool))
{
    // Two 64-bit words make 16 random bytes, or 32 hex digits. They form the whole path of the
    // address, so a client must know them to be served.
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    m_token = QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();

    // The server and the timer are children of the relay, so they move with it when it is moved to
    // the network thread.
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(kMaxClients);
    // Port 0 lets the system pick a free port, which can only be asked for once listening has
    // succeeded. On failure m_url stays empty.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning() << "[Stream] 本地转发无法监听:" << m_server->errorString();
    else
        m_url = QUrl(QStringLiteral("http://127.0.0.1:%1/%2")
                         .arg(m_server->serverPort())
                         .arg(QString::fromLatin1(m_token)));
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackMediaRelay::onNewConnection);

    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    // A stall fails the whole stream and not just the client that waited, since all clients are
    // fed from the same download.
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        m_spool->failFromAnyThread(QStringLiteral("音频流读取超时"));
    });
}

LoopbackMediaRelay::~LoopbackMediaRelay()
{
    closeAll();
}

void LoopbackMediaRelay::closeAll()
{
    m_stallTimer->stop();
    m_server->close();
    // The list is emptied and the sockets are disconnected from the relay before they are aborted;
    // otherwise their disconnected signals would come back into dropClient() during the loop.
    const QList<Client> clients = m_clients;
    m_clients.clear();
    for (const Client& c : clients) {
        c.socket->disconnect(this);
        c.socket->abort();
        c.socket->deleteLater();
    }
}

// The pointer holds only until m_clients changes. Delayed calls therefore carry the socket and
// look the client up again; null means that it was dropped meanwhile.
LoopbackMediaRelay::Client* LoopbackMediaRelay::find(QTcpSocket* socket)
{
    for (Client& c : m_clients) {
        if (c.socket == socket)
            return &c;
    }
    return nullptr;
}

void LoopbackMediaRelay::onNewConnection()
{
    // One signal can stand for several connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Connections count as players only once they presented the token;
        // until then they are few and short-lived.
        qsizetype pending = 0;
        QTcpSocket* oldestPending = nullptr;
        // Clients are appended as they arrive, so the first one not admitted is the oldest.
        for (const Client& c : std::as_const(m_clients)) {
            if (c.admitted)
                continue;
            ++pending;
            if (!oldestPending)
                oldestPending = c.socket;
        }
        if (pending >= kMaxPendingClients)
            dropClient(oldestPending, true);
        // The socket is the timer's context, so the call is dropped if the socket is deleted
        // first.
        QTimer::singleShot(m_spool->relayHeadTimeoutMs.load(), socket, [this, socket] {
            if (Client* c = find(socket); c && !c->headDone)
                dropClient(socket, true);
        });
        Client client;
        client.socket = socket;
        m_clients.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onClientReadable(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            // The socket has room again, so more can be sent. serve() may change whether the
            // client waits for data, which the stall timer has to follow.
            if (Client* c = find(socket)) {
                serve(*c);
                updateStallTimer();
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropClient(socket, false); });
        // Data that arrived before readyRead was connected would not be announced again, so it is
        // handled now.
        if (socket->bytesAvailable() > 0)
            onClientReadable(socket);
    }
}

// An abortive drop discards unsent bytes, while the other kind lets them go out for up to 5
// seconds. A socket that is no longer listed is left alone, so dropping it twice does no harm.
void LoopbackMediaRelay::dropClient(QTcpSocket* socket, bool abortive)
{
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i].socket != socket)
            continue;
        m_clients.removeAt(i);
        // Done before the socket is closed, so that its disconnected signal does not lead back
        // here.
        socket->disconnect(this);
        if (abortive || socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            socket->deleteLater();
        } else {
            // Whatever is still buffered goes out before the socket goes.
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); socket->deleteLater(); });
            socket->disconnectFromHost();
        }
        break;
    }
    // The dropped client may have been the only one waiting, and pump() works out the stall timer
    // anew.
    pump();
}

void LoopbackMediaRelay::onClientReadable(QTcpSocket* socket)
{
    Client* client = find(socket);
    if (!client)
        return;
    if (client->headDone) { // one request per connection; ignore anything after it
        socket->readAll();
        return;
    }
    // Reads at most one byte past the limit, which is enough to tell a head that is too long from
    // one that just fits.
    client->head += socket->read(kMaxHeadBytes + 1 - client->head.size());
    if (!client->head.contains("\r\n\r\n")) {
        if (client->head.size() > kMaxHeadBytes)
            dropClient(socket, true);
        return;
    }
    client->headDone = true;
    // A malformed request and a wrong token get the same 404 answer. The drop is not abortive, so
    // the answer still goes out.
    if (!parseHead(*client)) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        dropClient(socket, false);
        return;
    }
    client->admitted = true;
    admit(socket);
    // admit() may have removed other clients and shifted the list, so the earlier pointer is stale
    // and the client is looked up again.
    if (Client* admitted = find(socket))
        respond(*admitted);
}

void LoopbackMediaRelay::admit(QTcpSocket* socket)
{
    // A player that seeks opens a new connection; beyond the limit the
    // oldest player connection goes.
    for (;;) {
        // Counted afresh after each drop, because the list has changed. The new connection is
        // never picked, so the loop ends when it is the only one left.
        int admitted = 0;
        QTcpSocket* oldest = nullptr;
        for (const Client& c : std::as_const(m_clients)) {
            if (!c.admitted)
                continue;
            ++admitted;
            if (!oldest && c.socket != socket)
                oldest = c.socket;
        }
        if (admitted <= kMaxClients || !oldest)
            return;
        dropClient(oldest, true);
    }
}

bool LoopbackMediaRelay::parseHead(Client& client)
{
    // Lines are split at the line feed; trimming each one removes the carriage return.
    const QList<QByteArray> lines = client.head.left(client.head.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    if (request.size() != 3 || (request[0] != "GET" && request[0] != "HEAD") || !request[2].startsWith("HTTP/1."))
        return false;
    if (request[1] != "/" + m_token)
        return false;
    client.headOnly = request[0] == "HEAD";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "range")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!value.startsWith("bytes="))
            continue;
        // "100-199" sets both bounds and "100-" leaves lastByte at -1, meaning up to the end.
        // "-500" has no start that parses, and "0-1,5-6" splits into three parts; both are
        // ignored, and the whole body is sent.
        const QList<QByteArray> bounds = value.mid(6).split('-');
        if (bounds.size() != 2)
            continue;
        bool okFrom = false;
        const qint64 from = bounds[0].toLongLong(&okFrom);
        if (!okFrom || from < 0)
            continue;
        client.from = from;
        bool okLast = false;
        const qint64 last = bounds[1].toLongLong(&okLast);
        client.lastByte = okLast && last >= from ? last : -1;
    }
    return true;
}

void LoopbackMediaRelay::respond(Client& client)
{
    bool headersKnown = false;
    const qint64 total = m_spool->knownSize(&headersKnown);
    if (!headersKnown) {
        client.waiting = true; // answered from pump() once the stream's head is in
        pump();
        return;
    }
    bool ended = false;
    bool failed = false;
    m_spool->readAt(0, nullptr, 0, &ended, &failed);
    QByteArray head;
    // Only a stream that failed with nothing stored gets an error status. With some bytes stored
    // they are still offered, and serve() breaks the connection where they run out.
    if (failed && m_spool->spooledBytes() == 0) {
        client.socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        dropClient(client.socket, false);
        return;
    }
    // With a total of 1000, a start of 1000 is refused and 999 is accepted. An empty body asked
    // for from 0 is let through and answered with a length of 0.
    if (total >= 0 && client.from >= total && !(total == 0 && client.from == 0)) {
        client.socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */"
                             + QByteArray::number(total) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        dropClient(client.socket, false);
        return;
    }
    if (total >= 0) {
        // The last byte is cut to the body and end is one past it. For 900-1999 of 1000 bytes,
        // last is 999, end is 1000 and the length is 100.
        const qint64 last = client.lastByte >= 0 ? qMin(client.lastByte, total - 1) : total - 1;
        client.pos = client.from;
        client.end = last + 1;
        if (client.from > 0 || client.lastByte >= 0) {
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(client.from) + '-'
                + QByteArray::number(last) + '/' + QByteArray::number(total) + "\r\n";
        } else {
            head = "HTTP/1.1 200 OK\r\n";
        }
        head += "Content-Length: " + QByteArray::number(client.end - client.pos) + "\r\n";
    } else {
        // Unknown size: the body runs until the stream ends, from its start.
        client.pos = 0;
        // Tells serve() that no length was promised; closing the connection then marks the end of
        // the body.
        client.end = -1;
        head = "HTTP/1.1 200 OK\r\n";
    }
    head += "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    client.socket->write(head);
    client.responded = true;
    if (client.headOnly) {
        dropClient(client.socket, false);
        return;
    }
    serve(client);
}

// Fills the socket only up to kWriteAheadBytes, so a slow player does not pull the whole file into
// memory. bytesWritten brings the call back here for the next part.
void LoopbackMediaRelay::serve(Client& client)
{
    if (!client.responded)
        return;
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    // A client whose socket is merely full is not waiting for the stream, so it must not keep the
    // stall timer running.
    client.waiting = false;
    while (client.socket->bytesToWrite() < kWriteAheadBytes && (client.end < 0 || client.pos < client.end)) {
        const qint64 want = client.end < 0 ? kPieceBytes : qMin(kPieceBytes, client.end - client.pos);
        bool ended = false;
        bool failed = false;
        const qint64 n = m_spool->readAt(client.pos, piece.data(), want, &ended, &failed);
        if (n > 0) {
            client.socket->write(piece.constData(), n);
            client.pos += n;
            continue;
        }
        if (n < 0 || ended) {
            // A clean end of an unbounded body closes it; anything short of
            // what was promised, or a failure, breaks the connection.
            const bool clean = n == 0 && !failed && client.end < 0;
            QTcpSocket* socket = client.socket;
            // Queued because the caller still holds a reference to this client, and pump() may be
            // looping over the list.
            QMetaObject::invokeMethod(this, [this, socket, clean] { dropClient(socket, !clean); },
                                      Qt::QueuedConnection);
            return;
        }
        // The client has caught up with the download; the next pump() goes on from the same
        // position.
        client.waiting = true;
        return;
    }
    // Everything promised was handed over and the socket's buffer is empty, so the connection can
    // be closed.
    if (client.end >= 0 && client.pos >= client.end && client.socket->bytesToWrite() == 0) {
        QTcpSocket* socket = client.socket;
        QMetaObject::invokeMethod(this, [this, socket] { dropClient(socket, false); }, Qt::QueuedConnection);
    }
}

void LoopbackMediaRelay::pump()
{
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        Client& c = m_clients[i];
        if (c.headDone && !c.responded) {
            bool headersKnown = false;
            m_spool->knownSize(&headersKnown);
            if (headersKnown) {
                QTcpSocket* socket = c.socket;
                // respond() can drop clients, which must not happen while this loop walks the
                // list. Several such calls may be queued for one client, so each checks that no
                // answer was given yet.
                QMetaObject::invokeMethod(this, [this, socket] {
                    if (Client* again = find(socket); again && !again->responded)
                        respond(*again);
                }, Qt::QueuedConnection);
            }
            c.waiting = !headersKnown;
            continue;
        }
        serve(c);
    }
    updateStallTimer();
}

void LoopbackMediaRelay::updateStallTimer()
{
    bool anyWaiting = false;
    for (const Client& c : std::as_const(m_clients))
        anyWaiting = anyWaiting || c.waiting;
    const qint64 spooled = m_spool->spooledBytes();
    bool ended = false;
    bool failed = false;
    m_spool->readAt(0, nullptr, 0, &ended, &failed);
    // Calls that bring no new bytes leave a running timer alone, so frequent pumping cannot put
    // off the timeout. With 5 of 20 seconds gone and nothing new stored, 15 remain.
    if (!anyWaiting || ended) {
        m_stallTimer->stop();
    } else if (!m_stallTimer->isActive() || spooled != m_lastSpooled) {
        // Every new piece of the stream gives a waiting player a new full wait.
        m_stallTimer->start(m_spool->readStallTimeoutMs.load());
    }
    m_lastSpooled = spooled;
}
