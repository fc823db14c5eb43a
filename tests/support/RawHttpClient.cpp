/*
 * Speaks HTTP over a bare socket, so tests see the exact bytes. Whatever arrives is appended to
 * one buffer, and the status, headers, body and stream events are worked out from that buffer anew
 * on each call. Every arrival, close or error emits bytesReceived(), on which waitUntil() checks
 * its condition again. exchange() joins the steps: connect, send, wait for the close.
 */
#include "support/RawHttpClient.h"

#include <QHostAddress>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

RawHttpClient::RawHttpClient(QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_received += m_socket->readAll();
        emit bytesReceived();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // Picks up bytes that came with the close; reading a socket that is no longer open only
        // gives a warning.
        if (m_socket->isOpen())
            m_received += m_socket->readAll();
        // Set before the signal, because waitForClose() checks it while the signal is handled.
        m_closed = true;
        emit bytesReceived();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Keeps the first error: a later one is dropped once something other than
        // UnknownSocketError is stored.
        if (m_error == QAbstractSocket::UnknownSocketError)
            m_error = error;
        // A refused connection never emits disconnected(), so the close is noted here and
        // waitForClose() need not run out its time.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            m_closed = true;
        emit bytesReceived();
    });
}

RawHttpClient::~RawHttpClient() = default;

bool RawHttpClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Blocks without running the event loop. A server listening in this same thread can still be
    // reached, as the system completes the connection before it is accepted.
    return m_socket->waitForConnected(timeoutMs);
}

void RawHttpClient::send(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

void RawHttpClient::close()
{
    m_socket->disconnectFromHost();
}

bool RawHttpClient::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The condition may already hold with no more bytes to come, and then no signal would end the
    // loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Tied to the local loop, so the connection, which refers to locals, ends with this call.
    connect(this, &RawHttpClient::bytesReceived, &loop, [&] {
        if (done())
            loop.quit();
    });
    timer.start(timeoutMs);
    // Running the loop also lets a server in the same thread read the request and answer.
    loop.exec();
    // Asked once more, so the answer is right whichever of the signal and the timer ended the
    // loop.
    return done();
}

bool RawHttpClient::waitForClose(int timeoutMs)
{
    return waitUntil([this] { return m_closed; }, timeoutMs);
}

bool RawHttpClient::waitForBytes(const QByteArray& needle, int timeoutMs)
{
    return waitUntil([this, needle] { return m_received.contains(needle); }, timeoutMs);
}

bool RawHttpClient::waitForEvents(int count, int timeoutMs)
{
    return waitUntil([this, count] { return events().size() >= count; }, timeoutMs);
}

bool RawHttpClient::waitForComments(int count, int timeoutMs)
{
    return waitUntil([this, count] { return comments().size() >= count; }, timeoutMs);
}

QByteArray RawHttpClient::head() const
{
    const qsizetype end = m_received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : m_received.left(end);
}

QByteArray RawHttpClient::body() const
{
    const qsizetype end = m_received.indexOf("\r\n\r\n");
    // Skips the four bytes of the blank line. The rest is as it came over the wire: a chunked body
    // keeps its chunk sizes.
    return end < 0 ? QByteArray() : m_received.mid(end + 4);
}

QByteArray RawHttpClient::statusLine() const
{
    const qsizetype end = m_received.indexOf("\r\n");
    return end < 0 ? QByteArray() : m_received.left(end);
}

int RawHttpClient::status() const
{
    const QList<QByteArray> words = statusLine().split(' ');
    // "HTTP/1.1 200 OK" splits into three words and gives 200; with no full status line yet the
    // result is 0.
    return words.size() >= 2 ? words.at(1).toInt() : 0;
}

bool RawHttpClient::hasHeader(const QByteArray& name) const
{
    const QList<QByteArray> lines = head().split('\n');
    // Starts at 1 to pass over the status line. Splitting at the line feed leaves a carriage
    // return on the lines, which trimmed() removes from a value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0 && lines.at(i).left(colon).trimmed().toLower() == name.toLower())
            return true;
    }
    return false;
}

QByteArray RawHttpClient::header(const QByteArray& name) const
{
    const QList<QByteArray> lines = head().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        // Names match in any letter case, and the first match wins.
        if (colon > 0 && lines.at(i).left(colon).trimmed().toLower() == name.toLower())
            return lines.at(i).mid(colon + 1).trimmed();
    }
    return {};
}

// Splits the body into blocks that end in a blank line. The body ": hi", blank line, "event: a",
// "data: 1", "data: 2", blank line gives the comment ": hi" and one event named a whose data is
// "1" and "2" joined by a line feed.
void RawHttpClient::parseStream(QList<Event>* events, QList<QByteArray>* comments) const
{
    const QByteArray stream = body();
    qsizetype from = 0;
    while (true) {
        const qsizetype end = stream.indexOf("\n\n", from);
        // An unfinished last block is left out until its blank line has come, so a half-received
        // event is never reported.
        if (end < 0)
            return;
        Event event;
        bool isEvent = false;
        for (const QByteArray& line : stream.mid(from, end - from).split('\n')) {
            if (line.startsWith(':')) {
                comments->append(line);
            } else if (line.startsWith("event: ")) {
                event.name = line.mid(7);
                isEvent = true;
            } else if (line.startsWith("data: ")) {
                event.data += (event.data.isEmpty() ? QByteArray() : QByteArray("\n")) + line.mid(6);
                isEvent = true;
            }
        }
        // A block of comments alone adds no event, so keep-alive lines do not count in
        // waitForEvents().
        if (isEvent)
            events->append(event);
        from = end + 2;
    }
}

QList<RawHttpClient::Event> RawHttpClient::events() const
{
    QList<Event> events;
    QList<QByteArray> comments;
    parseStream(&events, &comments);
    return events;
}

QList<QByteArray> RawHttpClient::comments() const
{
    QList<Event> events;
    QList<QByteArray> comments;
    parseStream(&events, &comments);
    return comments;
}

QByteArray RawHttpClient::request(const QByteArray& method, const QByteArray& target,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                                  bool withLength)
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& header : headers)
        bytes += header.first + ": " + header.second + "\r\n";
    // An empty body gets no length header unless `withLength` asks for "Content-Length: 0", as
    // post() does.
    if (!body.isEmpty() || withLength)
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "\r\n" + body;
    return bytes;
}

QByteArray RawHttpClient::post(const QByteArray& target, const QByteArray& json,
                               const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QList<QPair<QByteArray, QByteArray>> all{{"Content-Type", "application/json"}};
    // Added to the default, not in place of it: passing another Content-Type sends both.
    all += headers;
    return request("POST", target, all, json, true);
}

// Never returns null, and the caller owns the client. After a failed connection its status() is 0.
RawHttpClient* RawHttpClient::exchange(quint16 port, const QByteArray& bytes, int timeoutMs)
{
    auto* client = new RawHttpClient;
    if (client->connectTo(port, timeoutMs)) {
        client->send(bytes);
        // Waits for the server to close. If the connection stays open, this takes the full time
        // and the client then holds what has arrived.
        client->waitForClose(timeoutMs);
    }
    return client;
}
