#pragma once

#include "app/ReplyGeneration.h"
#include "assistant/McpJsonRpc.h"
#include "assistant/McpRequestParser.h"
#include "assistant/McpSessionTable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

class McpToolHost;
class QTcpServer;
class QTcpSocket;
class QTimer;

// The local Model Context Protocol server: a small HTTP/1.1 server on a TCP
// listener that speaks JSON-RPC in both transports of the protocol (Streamable
// HTTP on "/mcp", HTTP with server-sent events on "/sse" and "/messages").
// This class is the frame: it owns the listener and the connections, routes
// requests and writes replies; parsing, sessions and JSON-RPC are classes of
// their own. One request per connection; every reply but the two event
// streams closes its connection. GUI thread only.
class McpServer : public QObject
{
    Q_OBJECT
public:
    using HttpRequest = McpRequestParser::Request;
    using Session = McpSessionTable::Session;

    // Where the answer to one payload goes.
    struct Target
    {
        QPointer<QTcpSocket> socket; // the connection waiting for the reply; null for "/messages"
        QString sessionId;
    };

    // Slow timings, settable for tests.
    struct Timings
    {
        int headTimeoutMs = 3000;     // the header block must be complete within this
        int requestTimeoutMs = 10000; // a request must be complete within this (event streams exempt)
        int keepAliveMs = 25000;      // comment line on every open event stream
        int drainQuietMs = 250;       // after a refusal, close once the client was silent this long
    };

    // Open connections. When all are taken, a new connection takes the slot
    // of the oldest one that has not shown a valid token (none sent its
    // header block yet, or it carried no valid token); when every slot holds
    // a connection with a valid token, the new one is answered 503.
    static constexpr int kMaxConnections = 64;
    // Bytes an event stream may hold unsent; a stream whose client has
    // stopped reading is dropped rather than buffered without end.
    static constexpr qint64 kMaxStreamUnsentBytes = 8 * 1024 * 1024;

    explicit McpServer(QObject* parent = nullptr);
    ~McpServer() override;

    void setToolHost(McpToolHost* host) { m_rpc.setToolHost(host); }
    McpToolHost* toolHost() const { return m_rpc.toolHost(); }
    void setTimings(const Timings& timings);
    Timings timings() const { return m_timings; }

    // (Re)starts the listener: 127.0.0.1, or every address when remote access
    // is allowed and a token is set. Returns whether it is bound.
    bool start(quint16 port, const QString& token, bool allowRemote);
    void stop();

    bool isRunning() const;
    QString endpointUrl() const;
    QString errorString() const { return m_lastError; }
    quint16 port() const { return m_port; }
    QHostAddress listenAddress() const;
    int sessionCount() const { return m_sessions.size(); }
    int connectionCount() const { return int(m_connections.size()); }

    // One server-sent event: "event: name" (when named), a "data: " line per
    // line of data, and an empty line. Nothing happens without a connection.
    // Written as writeStream says.
    static void writeSse(QTcpSocket* socket, const QByteArray& data, const QByteArray& event);
    // Writes on an open event stream. When bytes are still unsent and these
    // would take the unsent bytes past kMaxStreamUnsentBytes, the stream is
    // aborted instead (and its close ends its session). Returns whether the
    // bytes were written.
    static bool writeStream(QTcpSocket* socket, const QByteArray& bytes);

Q_SIGNALS:
    void runningChanged(bool running);

private:
    enum class Phase {
        Reading,   // collecting the request
        Answering, // dispatched, the reply is not written yet
        Stream,    // an open event stream
        Draining,  // refused: reading and dropping until the client is quiet
        Closing    // replied; waiting for the close
    };
    struct Connection
    {
        QByteArray buffer;
        Phase phase = Phase::Reading;
        QTimer* deadline = nullptr; // child of the socket
        qint64 drained = 0;
        QElapsedTimer drainClock;
        QElapsedTimer age;           // since the connection was accepted
        quint64 serial = 0;          // accept order
        bool headSeen = false;       // its header block is complete
        bool trusted = false;        // that header block passed the token check
        bool overflow = false;       // over the limit: answered 503, holds no slot
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    void onNewConnection();
    void track(QTcpSocket* socket, bool overflow);
    bool evictOldestUntrusted();
    void dropConnection(QTcpSocket* socket);
    int slotsTaken() const { return int(m_connections.size()) - m_overflowCount; }
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    void onDeadline(QTcpSocket* socket);
    void onKeepAlive();
    void dispatch(QTcpSocket* socket, const HttpRequest& request);
    void writeHttp(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                   const Headers& headers = {});
    void writeJsonError(QTcpSocket* socket, int status, const QByteArray& error, const Headers& headers = {});
    void refuse(QTcpSocket* socket, int status, const QByteArray& error);
    static QByteArray httpBlock(int status, const QByteArray& contentType, const QByteArray& body,
                                const Headers& headers);

    bool originAllowed(const HttpRequest& request) const;
    bool hostAllowed(const HttpRequest& request) const;
    bool tokenAccepted(const HttpRequest& request) const;

    QString sessionIdFor(const HttpRequest& request) const;
    QString createSession(QTcpSocket* stream);
    void handleStreamablePost(QTcpSocket* socket, const HttpRequest& request);
    void handleStreamableGet(QTcpSocket* socket, const HttpRequest& request);
    void handleDelete(QTcpSocket* socket, const HttpRequest& request);
    void handleLegacySse(QTcpSocket* socket);
    void handleLegacyPost(QTcpSocket* socket, const HttpRequest& request);
    void beginStream(QTcpSocket* socket, const QByteArray& head);
    void processPayload(const QByteArray& body, const Target& target);
    // `json` is the compact JSON of a response or a response array.
    void sendRpcDocument(const Target& target, const QByteArray& json);
    void sendAccepted(const Target& target);

    McpJsonRpc m_rpc;
    QTcpServer* m_tcpServer = nullptr;
    quint16 m_port = 0;
    QString m_token;
    bool m_loopbackOnly = true;
    QString m_lastError;
    QHash<QTcpSocket*, Connection> m_connections;
    int m_overflowCount = 0;   // connections in m_connections that hold no slot
    quint64 m_nextSerial = 0;
    McpSessionTable m_sessions;
    Timings m_timings;
    QTimer* m_keepAlive = nullptr;
    // A new round on every stop: an answer of an earlier run writes nothing.
    ReplyGeneration m_runs;
};
