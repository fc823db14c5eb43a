/*
 * Runs a scriptable HTTP/1.1 server on the local host for tests. Each accepted socket gets a
 * `FakeConnection`, which cuts the byte stream into requests, queues them and passes them one at a
 * time, each as a `FakeExchange`, to `FakeMusicService::dispatch`. Dispatch picks a route, records
 * the request and runs its handler, which answers with `respond`, with `beginStream`, `write` and
 * `finish`, or with `tunnelTo`. A `FakeResponse` only describes a reply; the exchange turns it
 * into bytes, including delays, slow sending, stalls and cut-offs. A completed exchange reports to
 * the service and then to its connection, which starts the next queued request. If the client
 * leaves first, `socketGone` ends the exchange instead.
 */
#include "support/FakeMusicService.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// A code not listed here still gets a word, so the status line keeps its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// HTTP header names ignore case; the header lookups here go through this, so "content-length" and
// "Content-Length" are one name.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasHeaderIn(const FakeHeaders& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (sameName(h.first, name))
            return true;
    }
    return false;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of `total` bytes.
bool parseRange(const QByteArray& value, qint64 total, qint64* first, qint64* last)
{
    const QByteArray text = value.trimmed();
    // Only a single range is handled. A list of ranges is turned down like a malformed one, and
    // `respond` answers both with 416.
    if (!text.startsWith("bytes=") || text.contains(','))
        return false;
    const QByteArray range = text.mid(6);
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return false;
    const QByteArray a = range.left(dash).trimmed();
    const QByteArray b = range.mid(dash + 1).trimmed();
    bool okA = true;
    bool okB = true;
    // The suffix form asks for the last bytes: "bytes=-3" of 10 gives 7 to 9, and "bytes=-50" of
    // 10 is cut to 0 to 9. An empty body has no last byte and is refused.
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong(&okB);
        if (!okB || suffix <= 0 || total == 0)
            return false;
        *first = qMax<qint64>(0, total - suffix);
        *last = total - 1;
        return true;
    }
    *first = a.toLongLong(&okA);
    *last = b.isEmpty() ? total - 1 : b.toLongLong(&okB);
    // The start has to lie inside the body, but the end may go past it and is cut below: of 10
    // bytes, "bytes=4-99" gives 4 to 9, while "bytes=10-" fails. After a false return the two
    // outputs may already have been written and mean nothing.
    if (!okA || !okB || *first < 0 || *first >= total || *last < *first)
        return false;
    *last = qMin(*last, total - 1);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// FakeRequest

QByteArray FakeRequest::header(const QByteArray& name) const
{
    // Takes the first header of that name. The empty result for a missing header looks the same as
    // an empty value, so use `hasHeader` to tell them apart.
    for (const auto& h : headers) {
        if (sameName(h.first, name))
            return h.second;
    }
    return {};
}

bool FakeRequest::hasHeader(const QByteArray& name) const
{
    return hasHeaderIn(headers, name);
}

// Lets a test see a header that was sent more than once, which `header` hides by returning the
// first.
int FakeRequest::headerCount(const QByteArray& name) const
{
    int n = 0;
    for (const auto& h : headers)
        n += sameName(h.first, name) ? 1 : 0;
    return n;
}

// A body that is not valid JSON, or whose top level is not an object, gives an empty object, so
// handlers see missing members and not an error.
QJsonObject FakeRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// ---------------------------------------------------------------------------
// FakeResponse

FakeResponse::FakeResponse(int s)
    : status(s)
{
}

FakeResponse FakeResponse::json(const QJsonObject& root, int status)
{
    return text(QJsonDocument(root).toJson(QJsonDocument::Compact), status, QByteArrayLiteral("application/json"));
}

FakeResponse FakeResponse::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    FakeResponse r(status);
    r.body = body;
    r.header("Content-Type", contentType);
    return r;
}

// "success" and a present `data` are inserted after `extra` and replace members of the same names.
// Null or undefined data leaves "data" out altogether.
FakeResponse FakeResponse::ok(const QJsonValue& data, const QJsonObject& extra)
{
    QJsonObject root = extra;
    root.insert(QStringLiteral("success"), true);
    if (!data.isUndefined() && !data.isNull())
        root.insert(QStringLiteral("data"), data);
    return json(root);
}

FakeResponse FakeResponse::fail(int status, const QString& message)
{
    return json(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}}, status);
}

// Marks the body as ranged, which makes `respond` announce range support and honour a "Range"
// header. Replies from `text` and `json` ignore that header unless `ranged` is set.
FakeResponse FakeResponse::bytes(const QByteArray& body, const QByteArray& contentType)
{
    FakeResponse r = text(body, 200, contentType);
    r.ranged = true;
    return r;
}

FakeResponse FakeResponse::redirect(const QUrl& to, int status)
{
    FakeResponse r(status);
    r.header("Location", to.toEncoded());
    return r;
}

// Each piece is sent as one chunk, `intervalMs` apart, or all at once when that is zero or less.
// The pieces go out as given, so they have to be framed already, for instance by `fakeSseEvent`.
FakeResponse FakeResponse::events(const QList<QByteArray>& pieces, int intervalMs)
{
    FakeResponse r(200);
    r.header("Content-Type", "text/event-stream").header("Cache-Control", "no-cache");
    r.chunks = pieces;
    r.chunkIntervalMs = intervalMs;
    return r;
}

// The negative delay is the mark for it: `respond` counts the exchange as answered but writes
// nothing.
FakeResponse FakeResponse::never()
{
    FakeResponse r;
    r.delayMs = -1;
    return r;
}

// Appends without looking for the name, so a second call with the same name sends the header
// twice. The setters return the response itself so that they can be chained.
FakeResponse& FakeResponse::header(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

FakeResponse& FakeResponse::delay(int ms)
{
    delayMs = ms;
    return *this;
}

// The rate, stall and cut-off settings are used by `writeBody` alone; a reply made of chunks does
// not look at them.
FakeResponse& FakeResponse::throttle(int rate)
{
    bytesPerSecond = rate;
    return *this;
}

FakeResponse& FakeResponse::stallAfter(qint64 bytes)
{
    stallAfterBytes = bytes;
    return *this;
}

// Zero counts as a real limit, which sends the head alone and then closes; a negative number turns
// the limit off. The same holds for `stallAfter`, except that an empty body has nothing to stall
// on.
FakeResponse& FakeResponse::closeAfter(qint64 bytes)
{
    closeAfterBytes = bytes;
    return *this;
}

FakeResponse& FakeResponse::retryAfter(int seconds)
{
    return header("Retry-After", QByteArray::number(seconds));
}

// The blank line after the data is what makes an event stream client deliver the event. `data`
// goes into a single "data:" line, so it should hold no line break.
QByteArray fakeSseEvent(const QByteArray& name, const QByteArray& data)
{
    QByteArray out;
    if (!name.isEmpty())
        out += "event: " + name + "\n";
    out += "data: " + data + "\n\n";
    return out;
}

// ---------------------------------------------------------------------------
// FakeConnection: one TCP connection, answering its requests one at a time.

class FakeConnection : public QObject
{
public:
    // The service owns the connection and the connection takes the socket over from the server, so
    // deleting the connection later frees the socket with it.
    FakeConnection(FakeMusicService* service, QTcpSocket* socket, int serial)
        : QObject(service)
        , m_service(service)
        , m_socket(socket)
        , m_serial(serial)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &FakeConnection::readRequests);
        connect(socket, &QTcpSocket::disconnected, this, &FakeConnection::closed);
    }

    // Null once the client is gone. The exchange fetches the socket through this before each
    // write, so late timers and handlers find nothing to write to.
    QTcpSocket* socket() const { return m_closed ? nullptr : m_socket; }

    // From now on the connection is a pipe to 127.0.0.1:`port`, which first
    // gets `head` and whatever the client sent after it.
    void tunnel(quint16 port, const QByteArray& head)
    {
        m_tunnel = new QTcpSocket(this);
        connect(m_tunnel, &QTcpSocket::readyRead, this, [this] {
            if (!m_closed)
                m_socket->write(m_tunnel->readAll());
        });
        connect(m_tunnel, &QTcpSocket::disconnected, this, [this] {
            if (!m_closed)
                m_socket->disconnectFromHost();
        });
        // A connect that fails is handled here, so the client is not left waiting. When the far
        // end closes an established pipe, the `disconnected` handler above ends it.
        connect(m_tunnel, &QTcpSocket::errorOccurred, this, [this] {
            if (!m_closed && m_tunnel->state() != QAbstractSocket::ConnectedState)
                m_socket->disconnectFromHost();
        });
        m_tunnel->connectToHost(QHostAddress::LocalHost, port);
        // Written before the connection is up; the socket keeps the bytes until then. `m_buffer`
        // goes along because it may hold client bytes that came in behind the request.
        m_tunnel->write(head + m_buffer);
        m_buffer.clear();
        m_pending.clear();
    }

    void exchangeFinished(FakeExchange* exchange)
    {
        // Ignores an exchange that is not the one being served, so a late report cannot start the
        // next request too early.
        if (exchange != m_current)
            return;
        // Cleared before `startNext`, which does nothing while an exchange is set. The deletion is
        // put off because this is called from the exchange's own `complete`, which is still on the
        // stack.
        m_current = nullptr;
        exchange->deleteLater();
        if (m_closeAfterExchange) {
            m_socket->disconnectFromHost();
            return;
        }
        startNext();
    }

private:
    // Answers a request that cannot be read, without an exchange, so it shows up neither in the
    // recorded requests nor in the in-flight count. After a framing error the start of the next
    // request is unknown, so the buffer is dropped and the connection closes.
    void refuse(int status)
    {
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_buffer.clear();
        m_refused = true;
        m_socket->disconnectFromHost();
    }

    void readRequests()
    {
        // Checked first, because after `tunnel` the bytes are no longer HTTP for this side and
        // pass through unread.
        if (m_tunnel) {
            m_tunnel->write(m_socket->readAll());
            return;
        }
        // Reads and drops what the client still sends while the connection closes, so it is not
        // parsed as a new request.
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        m_buffer.append(m_socket->readAll());
        // One read may bring part of a request or several of them, so this loops until the buffer
        // holds no complete one. Nothing is removed before a request is whole; an unfinished one
        // is parsed again from its head at the next read.
        for (;;) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                // Without this test a head that never ends would let the buffer grow for as long
                // as the client sends.
                if (m_buffer.size() > FakeMusicService::kMaxHeadBytes)
                    refuse(431);
                break;
            }
            if (headEnd > FakeMusicService::kMaxHeadBytes) {
                refuse(431);
                break;
            }
            // Split at the line feed only; the carriage return left on each line goes with
            // `trimmed`.
            const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
                refuse(400);
                break;
            }
            FakeRequest request;
            request.method = requestLine.at(0);
            request.target = requestLine.at(1);
            request.connection = m_serial;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // Only bodies with a "Content-Length" are read. With a transfer coding the end of the
            // body could not be found, and its bytes would be taken for the next request.
            if (request.hasHeader("Transfer-Encoding")) {
                refuse(501);
                break;
            }
            qint64 length = 0;
            if (request.hasHeader("Content-Length")) {
                bool ok = false;
                length = request.header("Content-Length").toLongLong(&ok);
                if (!ok || length < 0) {
                    refuse(400);
                    break;
                }
                // Decided from the announced length as soon as the head is in, so an oversized
                // body is refused without being collected first.
                if (length > FakeMusicService::kMaxBodyBytes) {
                    refuse(413);
                    break;
                }
            }
            const qint64 remaining = m_buffer.size() - (headEnd + 4);
            if (length > remaining)
                break; // wait for the rest of the body
            request.body = m_buffer.mid(headEnd + 4, length);
            // The 4 is the length of the blank-line mark. What remains starts at the head of the
            // next request, which is where the loop expects it.
            m_buffer.remove(0, headEnd + 4 + length);

            const QUrl url = QUrl::fromEncoded(request.target);
            // Routes are matched on the decoded path, so "%20" is a space there, and "%2F" becomes
            // a slash that parts two segments. `target` keeps the raw form, which `tunnelTo` sends
            // on.
            request.path = url.path(QUrl::FullyDecoded);
            request.query = QUrlQuery(url);
            m_pending.append(request);
        }
        startNext();
    }

    // Serves one request at a time, so answers leave in the order the requests came, even when a
    // client sends several without waiting. A handler that answers at once leads back here through
    // `complete` and `exchangeFinished`, before `dispatch` has returned.
    void startNext()
    {
        if (m_current || m_pending.isEmpty() || m_closed)
            return;
        FakeRequest request = m_pending.takeFirst();
        // Noted for the current request only and acted on when its exchange ends, so the answer is
        // written before the connection closes.
        m_closeAfterExchange = sameName(request.header("Connection"), "close");
        m_current = new FakeExchange(this, std::move(request));
        m_current->setParent(this);
        m_service->dispatch(m_current);
    }

    void closed()
    {
        // Set before anything else: closing the tunnel can call its `disconnected` handler, which
        // must then leave the client socket alone.
        m_closed = true;
        if (m_tunnel)
            m_tunnel->disconnectFromHost();
        if (m_current)
            m_current->socketGone();
        deleteLater();
    }

    FakeMusicService* m_service;
    QTcpSocket* m_socket;
    int m_serial;
    // Received bytes not yet cut into a request; it begins at the head of one.
    QByteArray m_buffer;
    QList<FakeRequest> m_pending;
    // Turns null by itself if the exchange is destroyed elsewhere.
    QPointer<FakeExchange> m_current;
    bool m_closeAfterExchange = false;
    bool m_refused = false;
    bool m_closed = false;
    QTcpSocket* m_tunnel = nullptr;
};

// ---------------------------------------------------------------------------
// FakeExchange

FakeExchange::FakeExchange(FakeConnection* connection, FakeRequest request)
    : m_connection(connection)
    , m_request(std::move(request))
{
}

QTcpSocket* FakeExchange::socket() const
{
    return (m_connection && !m_gone) ? m_connection->socket() : nullptr;
}

bool FakeExchange::clientConnected() const
{
    return socket() != nullptr;
}

// Appends the framing the headers lack: chunked for streams, otherwise a length. A
// "Content-Length" set by the test is kept as it is, so a test can announce a length that differs
// from the body.
void FakeExchange::writeHead(int status, const FakeHeaders& headers, qint64 contentLength, bool chunked)
{
    QTcpSocket* s = socket();
    if (!s)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers)
        head += h.first + ": " + h.second + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasHeaderIn(headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "\r\n";
    s->write(head);
}

void FakeExchange::respond(const FakeResponse& response)
{
    // The first answer counts and later ones are dropped. A slot on `exchangeStarted` can thus
    // answer ahead of the route's handler.
    if (m_answered)
        return;
    m_answered = true;
    if (response.delayMs < 0)
        return; // never answered: stays in flight until the client goes

    int status = response.status;
    FakeHeaders headers = response.headers;
    QByteArray body = response.body;
    if (response.ranged) {
        headers.append({QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes")});
        const QByteArray range = m_request.header("Range");
        const qint64 total = body.size();
        // Ranges apply to a plain 200 only; a ranged response with another status keeps its whole
        // body.
        if (!range.isEmpty() && status == 200) {
            qint64 first = 0;
            qint64 last = 0;
            if (parseRange(range, total, &first, &last)) {
                status = 206;
                headers.append({QByteArrayLiteral("Content-Range"), "bytes " + QByteArray::number(first) + '-'
                                                     + QByteArray::number(last) + '/' + QByteArray::number(total)});
                // Both ends are included, hence the 1: "bytes=4-6" of 10 takes 3 bytes and reports
                // "bytes 4-6/10".
                body = body.mid(first, last - first + 1);
            } else {
                status = 416;
                headers.append({QByteArrayLiteral("Content-Range"), "bytes */" + QByteArray::number(total)});
                body.clear();
            }
        }
    }

    // Holds copies of everything, since it may run from a timer long after the caller's response
    // is gone. The socket is looked up again for the same reason: the client may have left during
    // the delay.
    auto send = [this, response, status, headers, body] {
        if (!socket())
            return;
        if (m_request.method == "HEAD") {
            // The head a GET would get, without its body.
            writeHead(status, headers, body.size(), !response.chunks.isEmpty());
            complete();
            return;
        }
        if (!response.chunks.isEmpty()) {
            writeHead(status, headers, 0, true);
            writeChunks(response.chunks, response.chunkIntervalMs);
            return;
        }
        // Announces the full size even when a stall or cut-off will hold part of the body back, so
        // the client can tell that bytes are missing.
        writeHead(status, headers, body.size(), false);
        writeBody(body, response.stallAfterBytes, response.closeAfterBytes, response.bytesPerSecond);
    };
    if (response.delayMs == 0)
        send();
    else
        QTimer::singleShot(response.delayMs, this, send);
}

void FakeExchange::writeBody(const QByteArray& bytes, qint64 stallAfter, qint64 closeAfter, int bytesPerSecond)
{
    enum class End { Complete, Stall, Close };
    End end = End::Complete;
    qint64 limit = bytes.size();
    // A stall at or beyond the end would hold nothing back, so the body then completes as usual.
    if (stallAfter >= 0 && stallAfter < limit) {
        limit = stallAfter;
        end = End::Stall;
    }
    // Uses "<=" where the stall uses "<", so closing wins when both name the same byte, and a
    // limit equal to the body size still closes after the last byte. With 1000 bytes, a stall at
    // 100 and a close at 300, the stall comes first and the close is never reached.
    if (closeAfter >= 0 && closeAfter <= limit) {
        limit = closeAfter;
        end = End::Close;
    }
    const QByteArray out = bytes.left(limit);
    const auto ending = [this, end] {
        if (end == End::Complete)
            complete();
        else if (end == End::Close)
            dropConnection();
        // End::Stall: the connection stays open with nothing more to come.
    };
    if (bytesPerSecond <= 0 || out.isEmpty()) {
        if (QTcpSocket* s = socket()) {
            s->write(out);
            // Hand the head and the body to the system now: left to the
            // socket, the head goes out on the next event-loop turn and the
            // body on the turn after, which a caller that polls the loop
            // (QTest::qWaitFor sleeps 10 ms between turns) pays for twice.
            s->flush();
        }
        ending();
        return;
    }
    // The timer ticks 20 times a second, so 1000 bytes per second makes slices of 50. The minimum
    // of 1 keeps a tiny rate moving: at 10 per second the division gives 0, and the body goes out
    // at 20 bytes per second. The first slice leaves after 50 ms, not at once.
    const qint64 slice = qMax<qint64>(1, bytesPerSecond / 20);
    auto pos = std::make_shared<qint64>(0);
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [this, timer, pos, out, slice, ending] {
        QTcpSocket* s = socket();
        if (!s) {
            timer->deleteLater();
            timer->stop();
            return;
        }
        const qint64 n = qMin(slice, out.size() - *pos);
        s->write(out.mid(*pos, n));
        *pos += n;
        if (*pos >= out.size()) {
            timer->stop();
            timer->deleteLater();
            ending();
        }
    });
    timer->start();
}

void FakeExchange::writeChunks(QList<QByteArray> chunks, int intervalMs)
{
    // Set here because `write` refuses bytes outside a stream, and `respond` does not go through
    // `beginStream`.
    m_streaming = true;
    if (intervalMs <= 0) {
        for (const QByteArray& c : chunks)
            write(c);
        finish();
        return;
    }
    auto rest = std::make_shared<QList<QByteArray>>(std::move(chunks));
    auto* timer = new QTimer(this);
    timer->setInterval(intervalMs);
    // The end mark has a tick of its own after the last piece: three pieces 100 ms apart leave at
    // 0, 100 and 200 ms, and the stream ends at 300 ms. If the client has gone, the timer stops
    // without finishing.
    connect(timer, &QTimer::timeout, this, [this, timer, rest] {
        if (!socket() || rest->isEmpty()) {
            timer->stop();
            timer->deleteLater();
            if (socket())
                finish();
            return;
        }
        write(rest->takeFirst());
    });
    // Needs at least one piece; `respond` comes here only when the list is not empty.
    write(rest->takeFirst());
    timer->start();
}

// Opens a stream that the handler feeds itself, with `write` or `writeEvent`, and closes with
// `finish`. It counts as the answer, so a later `respond` is ignored.
void FakeExchange::beginStream(int status, const FakeHeaders& headers)
{
    if (m_answered)
        return;
    m_answered = true;
    m_streaming = true;
    writeHead(status, headers, 0, true);
}

void FakeExchange::write(const QByteArray& bytes)
{
    QTcpSocket* s = socket();
    if (!s || !m_streaming || m_completed || bytes.isEmpty())
        return;
    // Each chunk starts with its size in hexadecimal: 26 bytes are sent after "1a". Empty input is
    // turned away above, because a chunk of size 0 is the mark that ends the body.
    s->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

void FakeExchange::writeEvent(const QByteArray& name, const QByteArray& data)
{
    write(fakeSseEvent(name, data));
}

void FakeExchange::finish()
{
    if (m_completed)
        return;
    if (QTcpSocket* s = socket())
        s->write("0\r\n\r\n");
    complete();
}

// Does not complete the exchange. Closing the socket leads to `FakeConnection::closed` and from
// there to `socketGone`, so a reply cut off on purpose ends with `clientGone`, not `done`.
void FakeExchange::dropConnection()
{
    QTcpSocket* s = socket();
    if (!s)
        return;
    s->flush();
    s->disconnectFromHost();
}

void FakeExchange::tunnelTo(quint16 port)
{
    if (m_answered || !socket())
        return;
    m_answered = true;
    // The request was already taken out of the buffer, so it is put together again from its parts,
    // with the raw target and the headers in their old order. The exchange completes as soon as
    // the pipe is set up, so bytes flowing later do not count as in flight.
    QByteArray head = m_request.method + ' ' + m_request.target + " HTTP/1.1\r\n";
    for (const auto& h : m_request.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n" + m_request.body;
    m_connection->tunnel(port, head);
    complete();
}

void FakeExchange::complete()
{
    if (m_completed || m_gone)
        return;
    m_completed = true;
    // The service is told before the connection, because `exchangeFinished` may dispatch the next
    // request at once. The other way round, two requests in a row on one connection would be
    // counted as two in flight.
    if (auto* service = qobject_cast<FakeMusicService*>(m_connection ? m_connection->parent() : nullptr))
        service->exchangeEnded();
    Q_EMIT done();
    if (m_connection)
        m_connection->exchangeFinished(this);
}

// The counterpart of `complete` for a client that leaves early. Each of the two checks the other's
// flag, so an exchange lowers the in-flight count once and emits either `done` or `clientGone`,
// not both.
void FakeExchange::socketGone()
{
    if (m_completed || m_gone)
        return;
    m_gone = true;
    if (auto* service = qobject_cast<FakeMusicService*>(m_connection ? m_connection->parent() : nullptr))
        service->exchangeEnded();
    Q_EMIT clientGone();
}

// ---------------------------------------------------------------------------
// FakeMusicService

FakeMusicService::FakeMusicService(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // One signal may stand for several waiting sockets, so all are taken. The serial number is
    // copied into each request, which lets a test see whether two of them shared a connection.
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            new FakeConnection(this, socket, ++m_connectionSerial);
    });
}

FakeMusicService::~FakeMusicService() = default;

// Port 0 lets the system choose a free one. `port`, `baseUrl` and `url` give a usable result only
// after this has succeeded.
bool FakeMusicService::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

// Stops new connections only; those already open go on being served.
void FakeMusicService::close()
{
    m_server->close();
}

quint16 FakeMusicService::port() const
{
    return m_server->serverPort();
}

QUrl FakeMusicService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl FakeMusicService::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeMusicService::on(const QByteArray& method, const QString& pattern, Handler handler)
{
    // New routes go to the front and `dispatch` takes the first match, so a later registration
    // overrides an earlier one for the same path.
    m_routes.prepend({method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)});
}

void FakeMusicService::on(const QByteArray& method, const QString& pattern, const FakeResponse& response)
{
    on(method, pattern, [response](FakeExchange* exchange) { exchange->respond(response); });
}

void FakeMusicService::onSequence(const QByteArray& method, const QString& pattern,
                                  const QList<FakeResponse>& responses)
{
    Q_ASSERT(!responses.isEmpty());
    // Shared because `dispatch` runs a copy of the handler; a counter held by value would not
    // carry over to the next request. The last response repeats: with two of them, the requests
    // get the first, the second, the second and so on.
    auto next = std::make_shared<qsizetype>(0);
    on(method, pattern, [responses, next](FakeExchange* exchange) {
        const qsizetype i = qMin(*next, responses.size() - 1);
        ++*next;
        exchange->respond(responses.at(i));
    });
}

void FakeMusicService::clearRoutes()
{
    m_routes.clear();
}

// Compares the decoded path without the query. Requests still queued behind another on their
// connection are not listed yet, as they are recorded when dispatched.
QList<FakeRequest> FakeMusicService::requestsTo(const QString& path) const
{
    QList<FakeRequest> out;
    for (const FakeRequest& r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

bool FakeMusicService::match(const Route& route, const QByteArray& method, const QString& path,
                             QHash<QString, QString>* params)
{
    if (route.method != method)
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < route.segments.size(); ++i) {
        const QString& seg = route.segments.at(i);
        if (seg == QLatin1String("*") && i == route.segments.size() - 1) {
            *params = found;
            return true;
        }
        if (i >= parts.size())
            return false;
        if (seg.startsWith(QLatin1Char(':')))
            found.insert(seg.mid(1), parts.at(i));
        else if (seg != parts.at(i))
            return false;
    }
    // Without a final "*" the number of segments has to agree, so "/api/x" does not match
    // "/api/x/y". `params` is written only on a match, so a failed try leaves no values behind.
    if (parts.size() != route.segments.size())
        return false;
    *params = found;
    return true;
}

void FakeMusicService::dispatch(FakeExchange* exchange)
{
    ++m_inFlight;
    m_maxInFlight = qMax(m_maxInFlight, m_inFlight);
    const Handler* handler = nullptr;
    for (const Route& route : std::as_const(m_routes)) {
        if (match(route, exchange->m_request.method, exchange->m_request.path, &exchange->m_request.params)) {
            handler = &route.handler;
            break;
        }
    }
    // HEAD without a route of its own is answered by the GET route, head only.
    for (qsizetype i = 0; !handler && exchange->m_request.method == "HEAD" && i < m_routes.size(); ++i) {
        if (match(m_routes.at(i), "GET", exchange->m_request.path, &exchange->m_request.params))
            handler = &m_routes.at(i).handler;
    }
    // Recorded after matching, so the stored copy includes the path parameters, and before the
    // handler runs, so the handler already finds its own request in the list.
    m_requests.append(exchange->m_request);
    Q_EMIT requestReceived(exchange->m_request);
    Q_EMIT exchangeStarted(exchange);
    if (handler) {
        const Handler copy = *handler; // the handler may change the routes
        copy(exchange);
    } else {
        exchange->respond(FakeResponse::fail(404, QStringLiteral("no such route")));
    }
}

// Balances the increment in `dispatch`; called once for each exchange, from `complete` or from
// `socketGone`.
void FakeMusicService::exchangeEnded()
{
    --m_inFlight;
}
