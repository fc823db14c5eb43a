/*
 * Runs the HTTP side of the assistant server, with one table entry and one request per connection.
 * An entry starts in Reading, where bytes collect until the parser has a full request; it then
 * goes to Answering and on to Closing or Stream, or from Reading to Draining when refused. The
 * phase decides who may write, so a handler looks the entry up and checks it before replying.
 * JSON-RPC bodies go to m_rpc, whose callback sends the answer on the POST's own connection or on
 * the session's event stream. A socket call can end in onDisconnected(), so entries and iterators
 * must not be trusted after one.
 */
#include "assistant/McpServer.h"

#include "assistant/McpToolHost.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kSessionHeader = QByteArrayLiteral("Mcp-Session-Id");
const QByteArray kAllowedMethods = QByteArrayLiteral("GET, POST, DELETE, OPTIONS");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 202: return QByteArrayLiteral("Accepted");
    case 204: return QByteArrayLiteral("No Content");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 413: return QByteArrayLiteral("Payload Too Large");
    case 415: return QByteArrayLiteral("Unsupported Media Type");
    case 431: return QByteArrayLiteral("Request Header Fields Too Large");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("OK");
    }
}

// Expects a bare host without port or brackets, as QUrl::host() gives it: "[::1]:8080" in a URL
// arrives here as "::1".
bool isLoopbackName(const QString& host)
{
    const QString h = host.toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost") || h == QLatin1String("::1");
}

// Compares without leaving early, so the time taken tells nothing about where
// the texts differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = qMax(a.size(), b.size());
    // Starting at 1 for unequal sizes keeps the zero padding below from matching: "ab" and "ab"
    // plus a zero byte would otherwise compare equal.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? uchar(b.at(i)) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

QByteArray errorBody(const QByteArray& error)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromLatin1(error)}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

McpServer::McpServer(QObject* parent)
    : QObject(parent)
    , m_keepAlive(new QTimer(this))
{
    connect(m_keepAlive, &QTimer::timeout, this, &McpServer::onKeepAlive);
}

McpServer::~McpServer()
{
    // Cuts the socket signals off while the tables their slots use still exist. It also emits
    // runningChanged(false) if the server was active.
    stop();
}

void McpServer::setTimings(const Timings& timings)
{
    // A running keep-alive timer restarts with the new interval at once. Deadlines already ticking
    // keep their old one; the new values apply the next time a deadline is started.
    m_timings = timings;
    if (m_keepAlive->isActive())
        m_keepAlive->start(m_timings.keepAliveMs);
}

bool McpServer::start(quint16 port, const QString& token, bool allowRemote)
{
    // Makes start() double as a restart: the old run's connections, sessions and port are gone
    // before the new listener is made, so a failed listen leaves the server stopped.
    stop();
    // A token of nothing but spaces becomes empty here, and then allowRemote has no effect.
    m_token = token.trimmed();
    // Without a token, other machines never get to the server.
    const bool remote = allowRemote && !m_token.isEmpty();
    m_loopbackOnly = !remote;
    m_tcpServer = new QTcpServer(this);
    if (!m_tcpServer->listen(remote ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost), port)) {
        m_lastError = m_tcpServer->errorString();
        delete m_tcpServer;
        m_tcpServer = nullptr;
        emit runningChanged(false);
        return false;
    }
    // Read back from the listener, because with port 0 the system picks the number.
    m_port = m_tcpServer->serverPort();
    m_lastError.clear();
    connect(m_tcpServer, &QTcpServer::newConnection, this, &McpServer::onNewConnection);
    m_keepAlive->start(m_timings.keepAliveMs);
    emit runningChanged(true);
    return true;
}

void McpServer::stop()
{
    // Must be worked out before the tables and the port are cleared below; it keeps a stop() of an
    // idle server from emitting a signal.
    const bool wasActive = !m_sessions.isEmpty() || m_port != 0;
    // Starts a new generation, so tool answers still pending from this run are turned away in the
    // callback of processPayload().
    m_runs.next();
    m_keepAlive->stop();
    // Move every table aside first: a disconnect below may report at once.
    QTcpServer* listener = std::exchange(m_tcpServer, nullptr);
    const QHash<QTcpSocket*, Connection> connections = std::exchange(m_connections, {});
    m_overflowCount = 0;
    const QList<QPointer<QTcpSocket>> streams = m_sessions.takeStreams();
    m_port = 0;
    // Cut every connection off from this server before the listener's deferred
    // deletion closes them, so none of them reaches a later run.
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        if (it->deadline) {
            disconnect(it->deadline, nullptr, this, nullptr);
            it->deadline->stop();
        }
    }
    for (const QPointer<QTcpSocket>& stream : streams) {
        if (stream)
            stream->disconnectFromHost();
    }
    if (listener) {
        listener->close();
        // Accepted sockets are children of the listener and are deleted with it. Deferring that
        // lets a stop() called from inside one of their slots return before its socket goes away.
        listener->deleteLater();
    }
    if (wasActive)
        emit runningChanged(false);
}

bool McpServer::isRunning() const
{
    return m_tcpServer && m_tcpServer->isListening();
}

QString McpServer::endpointUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port);
}

QHostAddress McpServer::listenAddress() const
{
    return m_tcpServer ? m_tcpServer->serverAddress() : QHostAddress();
}

void McpServer::onNewConnection()
{
    // Takes all waiting connections in one go. The listener is tested again on each round because
    // track() may already serve a request, and that work could end in stop().
    while (m_tcpServer && m_tcpServer->hasPendingConnections()) {
        QTcpSocket* socket = m_tcpServer->nextPendingConnection();
        if (!socket)
            break;
        // Eviction is tried only when no slot is free. If it finds nobody to drop, the newcomer
        // gets a 503, and once kMaxConnections such refusals are open, a bare abort.
        if (slotsTaken() < kMaxConnections || evictOldestUntrusted()) {
            track(socket, false);
            continue;
        }
        if (m_overflowCount >= kMaxConnections) {
            // Even the refusals are at their limit: no answer at all.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Answered, and read until the client is quiet, so that the answer
        // is not lost to a reset of a connection closed with unread bytes.
        track(socket, true);
        refuse(socket, 503, "too many connections");
    }
}

void McpServer::track(QTcpSocket* socket, bool overflow)
{
    Connection connection;
    connection.age.start();
    // Serials grow in order of arrival, which is how evictOldestUntrusted() finds the oldest entry
    // in an unordered hash.
    connection.serial = m_nextSerial++;
    connection.overflow = overflow;
    // A child of the socket, so the timer goes away with it and cannot fire for a deleted socket.
    connection.deadline = new QTimer(socket);
    connection.deadline->setSingleShot(true);
    connect(connection.deadline, &QTimer::timeout, this, [this, socket] { onDeadline(socket); });
    // Until the header block is in, the shorter limit applies: with 5000 ms for the head and 30000
    // ms for the request, this starts at 5000.
    connection.deadline->start(qMin(m_timings.headTimeoutMs, m_timings.requestTimeoutMs));
    // Has to come before the onReadyRead() call below, which throws away the bytes of a socket
    // that has no entry.
    m_connections.insert(socket, connection);
    if (overflow)
        ++m_overflowCount;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
    // Bytes that came in before the connect above may raise no further readyRead, so they are read
    // now. An overflow socket is left alone: parsing could move it out of Reading, and then
    // refuse() would send no 503.
    if (!overflow && socket->bytesAvailable() > 0)
        onReadyRead(socket);
}

// Frees a slot by dropping the connection with the lowest serial that has not shown a valid token.
// With serials 4 (trusted), 7 and 9, number 7 goes. Without a configured token, a connection
// counts as trusted as soon as its headers are complete. Returns false when there is nobody to
// drop.
bool McpServer::evictOldestUntrusted()
{
    QTcpSocket* oldest = nullptr;
    quint64 serial = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->overflow || it->trusted)
            continue;
        if (!oldest || it->serial < serial) {
            oldest = it.key();
            serial = it->serial;
        }
    }
    if (!oldest)
        return false;
    // Done after the loop, since it erases from the table being walked.
    dropConnection(oldest);
    return true;
}

void McpServer::dropConnection(QTcpSocket* socket)
{
    // Cleaned up here and not by the disconnect signal, which an abort may
    // or may not report at once.
    disconnect(socket, nullptr, this, nullptr);
    onDisconnected(socket);
    // The socket still exists here, because onDisconnected() only schedules its deletion.
    socket->abort();
}

void McpServer::onReadyRead(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->readAll();
        return;
    }
    switch (it->phase) {
    case Phase::Reading: {
        it->buffer.append(socket->readAll());
        // Parses from the first byte each time, so the buffer must stay whole until the request is
        // complete or refused.
        const McpRequestParser::Result parsed = McpRequestParser::parse(it->buffer);
        if (parsed.headComplete && !it->headSeen) {
            // The head is in: the token is known, and the body has what is
            // left of the request's time.
            it->headSeen = true;
            it->trusted = m_token.isEmpty() || tokenAccepted(parsed.request);
            // Runs once per connection, so a slowly dripping body cannot extend its time. With a
            // limit of 30000 ms and 1200 ms gone, 28800 remain; if the time is already used up,
            // qMax gives 0 and the timer fires on the next pass of the event loop.
            it->deadline->start(qMax(0, m_timings.requestTimeoutMs - int(it->age.elapsed())));
        }
        if (parsed.state == McpRequestParser::State::Incomplete)
            return;
        if (parsed.state == McpRequestParser::State::Refused) {
            refuse(socket, parsed.status, parsed.error);
            return;
        }
        // One request per connection: whatever follows it is ignored.
        it->phase = Phase::Answering;
        it->buffer.clear();
        it->deadline->stop();
        dispatch(socket, parsed.request);
        return;
    }
    case Phase::Draining: {
        it->drained += socket->readAll().size();
        // Each arrival restarts the quiet timer, so a client that never pauses would hold the
        // connection for good. It is closed after 16 KiB plus 4 MiB, that is 4210688 bytes, or
        // once requestTimeoutMs has passed since the refusal.
        if (it->drained > McpRequestParser::kMaxHeaderBytes + McpRequestParser::kMaxBodyBytes
            || it->drainClock.elapsed() > m_timings.requestTimeoutMs) {
            it->deadline->stop();
            socket->disconnectFromHost();
            return;
        }
        it->deadline->start(m_timings.drainQuietMs);
        return;
    }
    case Phase::Answering:
    case Phase::Stream:
    case Phase::Closing:
        // Read and dropped, so that late bytes do not pile up in the socket's own buffer.
        socket->readAll();
        return;
    }
}

// Removes all traces of a socket, and is reached from its disconnected signal or directly from
// dropConnection(). The overflow flag has to be read before the entry is erased, or
// m_overflowCount would never come down and later refusals would turn into aborts.
void McpServer::onDisconnected(QTcpSocket* socket)
{
    const auto it = m_connections.constFind(socket);
    if (it != m_connections.cend()) {
        if (it->overflow)
            --m_overflowCount;
        m_connections.erase(it);
    }
    m_sessions.connectionClosed(socket);
    socket->deleteLater();
}

// One timer serves two phases. In Reading it sends the 408, and refuse() starts it again for
// draining; when it fires in Draining, the client has gone quiet and the connection is closed.
void McpServer::onDeadline(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (it->phase == Phase::Reading)
        refuse(socket, 408, "request timeout");
    else if (it->phase == Phase::Draining)
        socket->disconnectFromHost();
}

void McpServer::onKeepAlive()
{
    // Some clients drop an event stream that stays silent for long. Listed
    // first: a stream dropped by its write leaves the table at once.
    QList<QPointer<QTcpSocket>> streams;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->phase == Phase::Stream)
            streams.append(it.key());
    }
    for (const QPointer<QTcpSocket>& stream : streams) {
        // The pointer test catches a deleted socket, and the table test one that was closed by an
        // earlier write in this loop. A line that starts with a colon is a comment in an event
        // stream, which clients ignore.
        if (stream && m_connections.contains(stream))
            writeStream(stream, QByteArrayLiteral(": keep-alive\n\n"));
    }
}

// Builds a complete reply in one piece. Its length is always stated, 0 for an empty body, and it
// always announces the close, as a connection carries only one request.
QByteArray McpServer::httpBlock(int status, const QByteArray& contentType, const QByteArray& body,
                                const Headers& headers)
{
    QByteArray block;
    block.reserve(160 + body.size());
    block += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        block += "Content-Type: " + contentType + "\r\n";
    block += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    block += "Connection: close\r\n";
    for (const auto& [name, value] : headers)
        block += name + ": " + value + "\r\n";
    block += "\r\n";
    block += body;
    return block;
}

void McpServer::writeHttp(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                          const Headers& headers)
{
    const auto it = m_connections.find(socket);
    // No connection gets two replies.
    if (it == m_connections.end() || it->phase != Phase::Answering)
        return;
    // Set before the calls below, since they may end in onDisconnected(), which erases the entry
    // the iterator points to. disconnectFromHost() still sends what is waiting to be written
    // before it closes.
    it->phase = Phase::Closing;
    socket->write(httpBlock(status, contentType, body, headers));
    socket->flush();
    socket->disconnectFromHost(); // may report the close at once
}

void McpServer::writeJsonError(QTcpSocket* socket, int status, const QByteArray& error, const Headers& headers)
{
    writeHttp(socket, status, kJson, errorBody(error), headers);
}

// Answers a connection whose request never reached dispatch(): a parser refusal, a timeout or an
// overflow. It works only in Reading, so a second call sends nothing.
void McpServer::refuse(QTcpSocket* socket, int status, const QByteArray& error)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->phase != Phase::Reading)
        return;
    // The reply goes out at once, but the connection stays open to read and
    // drop what the client is still sending: closing with unread bytes would
    // reset the connection and lose the reply.
    it->phase = Phase::Draining;
    it->buffer.clear();
    it->drainClock.start();
    it->deadline->start(m_timings.drainQuietMs);
    socket->write(httpBlock(status, kJson, errorBody(error), {}));
    socket->flush();
}

bool McpServer::originAllowed(const HttpRequest& request) const
{
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    if (origin == request.headers.constEnd())
        return true;
    const QUrl url(*origin, QUrl::StrictMode);
    return url.isValid() && isLoopbackName(url.host());
}

bool McpServer::hostAllowed(const HttpRequest& request) const
{
    if (!m_loopbackOnly)
        return true;
    const auto host = request.headers.constFind(QStringLiteral("host"));
    if (host == request.headers.constEnd())
        return true;
    // The header holds only a name and perhaps a port, so a scheme is put in front to let QUrl
    // split it. "localhost:8080" passes; "localhost/x" fails on its path and "a@localhost" on its
    // user part.
    const QUrl url(QStringLiteral("http://") + *host, QUrl::StrictMode);
    return url.isValid() && url.path().isEmpty() && url.userInfo().isEmpty() && isLoopbackName(url.host());
}

// Takes the scheme in any letter case but the token byte for byte: "BEARER abc" yields "abc". The
// parser decoded the header as Latin-1, so toLatin1() restores the bytes sent, which are then
// compared with the token in UTF-8.
bool McpServer::tokenAccepted(const HttpRequest& request) const
{
    const QByteArray value = request.headers.value(QStringLiteral("authorization")).toLatin1();
    if (value.size() < 7 || value.left(7).toLower() != "bearer ")
        return false;
    return constantTimeEquals(value.mid(7), m_token.toUtf8());
}

void McpServer::dispatch(QTcpSocket* socket, const HttpRequest& request)
{
    // A web page must not drive the player: only loopback origins, and (on
    // loopback) only loopback host names, against DNS rebinding.
    if (!originAllowed(request) || !hostAllowed(request)) {
        writeJsonError(socket, 403, "forbidden");
        return;
    }
    const QString& method = request.method;
    const QString& path = request.path;
    // Answered ahead of the token check, because a browser's preflight request carries no
    // Authorization header. The origin echoed back has already passed originAllowed().
    if (method == QLatin1String("OPTIONS")) {
        Headers headers{{"Allow", kAllowedMethods},
                        {"Access-Control-Allow-Methods", kAllowedMethods},
                        {"Access-Control-Allow-Headers", "Content-Type, Authorization, Mcp-Session-Id, Accept"}};
        const QString origin = request.headers.value(QStringLiteral("origin"));
        if (!origin.isEmpty())
            headers.append({"Access-Control-Allow-Origin", origin.toLatin1()});
        writeHttp(socket, 204, {}, {}, headers);
        return;
    }
    if (!m_token.isEmpty() && !tokenAccepted(request)) {
        writeJsonError(socket, 401, "unauthorized", {{"WWW-Authenticate", "Bearer"}});
        return;
    }
    const bool post = method == QLatin1String("POST");
    const bool get = method == QLatin1String("GET");
    const bool rpcPost = post && (path == QLatin1String("/mcp") || path == QLatin1String("/messages"));
    if (rpcPost) {
        const QString type = request.headers.value(QStringLiteral("content-type"));
        // Compares only the part before the first semicolon, so "application/json; charset=utf-8"
        // is accepted. A missing header gives an empty type and a 415.
        if (type.section(QLatin1Char(';'), 0, 0).trimmed().compare(QLatin1String("application/json"), Qt::CaseInsensitive) != 0) {
            writeJsonError(socket, 415, "unsupported media type");
            return;
        }
    }
    if (method == QLatin1String("DELETE") && path == QLatin1String("/mcp"))
        handleDelete(socket, request);
    else if (post && path == QLatin1String("/mcp"))
        handleStreamablePost(socket, request);
    else if (post && path == QLatin1String("/messages"))
        handleLegacyPost(socket, request);
    else if (get && path == QLatin1String("/health"))
        writeHttp(socket, 200, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("ok"));
    else if (get && path == QLatin1String("/mcp"))
        handleStreamableGet(socket, request);
    else if (get && path == QLatin1String("/sse"))
        handleLegacySse(socket);
    else
        writeJsonError(socket, 404, "not found");
}

QString McpServer::sessionIdFor(const HttpRequest& request) const
{
    return McpSessionTable::sessionIdFor(request.headers, request.query);
}

QString McpServer::createSession(QTcpSocket* stream)
{
    return m_sessions.create(stream);
}

void McpServer::handleStreamablePost(QTcpSocket* socket, const HttpRequest& request)
{
    QString id = sessionIdFor(request);
    // An id the table does not know is not an error here: the request gets a new session, and the
    // client learns its id from the Mcp-Session-Id header of the reply.
    if (id.isEmpty() || !m_sessions.contains(id))
        id = createSession(nullptr);
    m_sessions.bind(socket, id);
    processPayload(request.body, Target{socket, id});
}

// Turns the connection into an open event stream, which onKeepAlive() then finds by its phase. The
// head states no length, and no deadline is running any more, so the stream lasts until one side
// closes it.
void McpServer::beginStream(QTcpSocket* socket, const QByteArray& head)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->phase != Phase::Answering)
        return;
    it->phase = Phase::Stream;
    socket->write(head);
    socket->flush();
}

void McpServer::handleStreamableGet(QTcpSocket* socket, const HttpRequest& request)
{
    QString id = sessionIdFor(request);
    // A known session takes this socket as its stream; otherwise a new session is made around it.
    // Either way the id goes out in the head.
    if (!id.isEmpty() && m_sessions.contains(id))
        m_sessions.setStream(id, socket);
    else
        id = createSession(socket);
    beginStream(socket, "HTTP/1.1 200 OK\r\n"
                        "Content-Type: text/event-stream\r\n"
                        "Cache-Control: no-cache\r\n"
                        "Connection: keep-alive\r\n"
                        "Mcp-Session-Id: " + id.toLatin1() + "\r\n"
                        "\r\n"
                        ": connected\n\n");
}

void McpServer::handleDelete(QTcpSocket* socket, const HttpRequest& request)
{
    const QString id = sessionIdFor(request);
    if (!id.isEmpty() && m_sessions.contains(id)) {
        // Removed first: the stream's close may be reported inside the disconnect.
        const QPointer<QTcpSocket> stream = m_sessions.remove(id);
        if (stream)
            stream->disconnectFromHost();
    }
    // Sent for an unknown or missing id as well, so repeating a DELETE does no harm.
    writeHttp(socket, 204, {}, {});
}

// Opens the older two-connection transport. The first event tells the client which path to POST
// to, with the new session's id in the query; the answers to those POSTs come back on this stream.
void McpServer::handleLegacySse(QTcpSocket* socket)
{
    const QString id = createSession(socket);
    beginStream(socket, "HTTP/1.1 200 OK\r\n"
                        "Content-Type: text/event-stream\r\n"
                        "Cache-Control: no-cache\r\n"
                        "Connection: keep-alive\r\n"
                        "\r\n"
                        "event: endpoint\n"
                        "data: /messages?sessionId=" + id.toLatin1() + "\n\n");
}

void McpServer::handleLegacyPost(QTcpSocket* socket, const HttpRequest& request)
{
    const QString id = sessionIdFor(request);
    if (id.isEmpty() || !m_sessions.contains(id)) {
        writeJsonError(socket, 404, "unknown session");
        return;
    }
    // Closes the POST's exchange before the payload runs, so the target below names no socket and
    // the answer can only go to the session's stream. The request belongs to the caller's parse
    // result and outlives the connection's entry.
    writeHttp(socket, 202, kJson, {});
    processPayload(request.body, Target{nullptr, id});
}

void McpServer::processPayload(const QByteArray& body, const Target& target)
{
    // An answer that comes after this server was stopped, restarted or
    // deleted writes and touches nothing.
    const QPointer<McpServer> self(this);
    // Taken before the payload runs, so it marks the run that received the request. The callback
    // may come during the call below or much later.
    const ReplyGeneration::Ticket generation = m_runs.current();
    m_rpc.processPayload(body, [self, generation, target](bool hasReply, const QByteArray& json) {
        if (!self || !self->m_runs.admit(generation))
            return;
        if (hasReply)
            self->sendRpcDocument(target, json);
        else
            self->sendAccepted(target);
    });
}

// Prefers the POST's own connection. If that has closed in the meantime, or the target never had
// one, the session's event stream gets the document; with no stream either, the answer is dropped.
void McpServer::sendRpcDocument(const Target& target, const QByteArray& json)
{
    if (target.socket && m_connections.contains(target.socket)) {
        Headers headers;
        if (!target.sessionId.isEmpty())
            headers.append({kSessionHeader, target.sessionId.toLatin1()});
        writeHttp(target.socket, 200, kJson, json, headers);
        return;
    }
    if (QTcpSocket* stream = m_sessions.stream(target.sessionId))
        writeSse(stream, json, QByteArrayLiteral("message"));
}

// Used when a payload has nothing to return, for example a lone notification. A target without a
// socket has already had its 202 from handleLegacyPost().
void McpServer::sendAccepted(const Target& target)
{
    if (!target.socket || !m_connections.contains(target.socket))
        return;
    Headers headers;
    if (!target.sessionId.isEmpty())
        headers.append({kSessionHeader, target.sessionId.toLatin1()});
    writeHttp(target.socket, 202, kJson, {}, headers);
}

void McpServer::writeSse(QTcpSocket* socket, const QByteArray& data, const QByteArray& event)
{
    if (!socket)
        return;
    QByteArray block;
    block.reserve(data.size() + event.size() + 32);
    if (!event.isEmpty())
        block += "event: " + event + '\n';
    // Each line needs its own "data: " prefix, and the blank line after the loop ends the event. A
    // message with data "a\nb" becomes "event: message", "data: a", "data: b" and an empty line.
    for (const QByteArray& line : data.split('\n'))
        block += "data: " + line + '\n';
    block += '\n';
    writeStream(socket, block);
}

bool McpServer::writeStream(QTcpSocket* socket, const QByteArray& bytes)
{
    const qint64 unsent = socket->bytesToWrite();
    // Only a backlog counts against the limit: with nothing unsent, a single block of any size is
    // accepted. Without this check, a client that stops reading would make the write buffer grow
    // with each event.
    if (unsent > 0 && unsent + bytes.size() > kMaxStreamUnsentBytes) {
        qWarning("[MCP] event stream dropped: its client left %lld bytes unread", static_cast<long long>(unsent));
        socket->abort(); // reports the close at once
        return false;
    }
    socket->write(bytes);
    socket->flush();
    return true;
}
