#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;
class FakeConnection;

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the fake service received it.
struct FakeRequest
{
    QByteArray method;
    QByteArray target;                // the request target as sent
    QString path;                     // decoded path
    QUrlQuery query;
    FakeHeaders headers;              // in order, names as sent
    QByteArray body;
    QHash<QString, QString> params;   // ":name" segments of the matched route
    int connection = 0;               // serial number of the TCP connection

    QByteArray header(const QByteArray& name) const; // first of that name (any case), or empty
    bool hasHeader(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    QJsonObject json() const;
};

// A scripted answer: status, headers, body and how the bytes go out.
struct FakeResponse
{
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    int delayMs = 0;             // before the status line; negative: never answer
    QList<QByteArray> chunks;    // non-empty: chunked transfer, one piece every chunkIntervalMs
    int chunkIntervalMs = 0;
    bool ranged = false;         // honour "Range: bytes=" with 206/Content-Range, 416 when unsatisfiable
    int bytesPerSecond = 0;      // >0: the body trickles out at this rate
    qint64 stallAfterBytes = -1; // >=0: stop after that many body bytes and keep the connection open
    qint64 closeAfterBytes = -1; // >=0: close the connection after that many body bytes

    explicit FakeResponse(int status = 200);
    static FakeResponse json(const QJsonObject& root, int status = 200);
    static FakeResponse text(const QByteArray& body, int status = 200,
                             const QByteArray& contentType = QByteArrayLiteral("text/plain; charset=utf-8"));
    // {"success": true, "data": data} plus `extra` root members.
    static FakeResponse ok(const QJsonValue& data = QJsonValue(), const QJsonObject& extra = {});
    // {"success": false, "message": message} with `status`.
    static FakeResponse fail(int status, const QString& message);
    // A byte body that answers Range requests.
    static FakeResponse bytes(const QByteArray& body, const QByteArray& contentType);
    static FakeResponse redirect(const QUrl& to, int status = 302);
    // A server-sent-event stream written one piece every `intervalMs`.
    static FakeResponse events(const QList<QByteArray>& pieces, int intervalMs = 0);
    static FakeResponse never();

    FakeResponse& header(const QByteArray& name, const QByteArray& value);
    FakeResponse& delay(int ms);
    FakeResponse& throttle(int bytesPerSecond);
    FakeResponse& stallAfter(qint64 bytes);
    FakeResponse& closeAfter(qint64 bytes);
    FakeResponse& retryAfter(int seconds);
};

// Text of one server-sent event: "event: name\ndata: data\n\n" (no event line
// when the name is empty).
QByteArray fakeSseEvent(const QByteArray& name, const QByteArray& data);

// One request being answered. A route handler answers it at once or later
// (keep a QPointer), by respond() or by an open stream: beginStream(), then
// write()/writeEvent() piece by piece, then finish() or dropConnection().
class FakeExchange : public QObject
{
    Q_OBJECT
public:
    const FakeRequest& request() const { return m_request; }
    bool answered() const { return m_answered; }
    bool clientConnected() const;

    void respond(const FakeResponse& response);

    void beginStream(int status = 200, const FakeHeaders& headers = {
                         {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/event-stream")},
                         {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")}});
    void write(const QByteArray& bytes);
    void writeEvent(const QByteArray& name, const QByteArray& data);
    void finish();
    void dropConnection();
    // Hands the connection over to a server on 127.0.0.1:`port` (for a
    // WebSocket upgrade): the request is replayed there as received, then
    // bytes pass both ways untouched until either side closes.
    void tunnelTo(quint16 port);

Q_SIGNALS:
    void clientGone();
    void done();

private:
    friend class FakeConnection;
    friend class FakeMusicService;
    FakeExchange(FakeConnection* connection, FakeRequest request);
    void writeHead(int status, const FakeHeaders& headers, qint64 contentLength, bool chunked);
    void writeBody(const QByteArray& bytes, qint64 stallAfter, qint64 closeAfter, int bytesPerSecond);
    void writeChunks(QList<QByteArray> chunks, int intervalMs);
    void complete();
    void socketGone();
    QTcpSocket* socket() const;

    QPointer<FakeConnection> m_connection;
    FakeRequest m_request;
    bool m_answered = false;
    bool m_streaming = false;
    bool m_completed = false;
    bool m_gone = false;
};

// An HTTP/1.1 server on 127.0.0.1 that tests script per route. Routes are
// matched newest first; a pattern's segments may be ":name" (captured into
// FakeRequest::params) and its last segment may be "*" (any rest). Requests
// that match no route get 404 with {"success": false}. A HEAD request gets the
// head of its answer only (Content-Length as for the body); without a HEAD
// route of its own, the GET route of the path answers it. Every request is
// recorded, and so is the largest number answered at the same time.
class FakeMusicService : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(FakeExchange* exchange)>;

    explicit FakeMusicService(QObject* parent = nullptr);
    ~FakeMusicService() override;

    bool listen(quint16 port = 0);
    void close(); // stops accepting; open connections stay
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString& pathAndQuery) const;

    void on(const QByteArray& method, const QString& pattern, Handler handler);
    void on(const QByteArray& method, const QString& pattern, const FakeResponse& response);
    // Each call of the route gets the next response; the last one repeats.
    void onSequence(const QByteArray& method, const QString& pattern, const QList<FakeResponse>& responses);
    void clearRoutes();

    QList<FakeRequest> requests() const { return m_requests; }
    QList<FakeRequest> requestsTo(const QString& path) const;
    FakeRequest lastRequest() const { return m_requests.isEmpty() ? FakeRequest() : m_requests.last(); }
    int requestCount() const { return int(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // A clean slate between test functions: no routes, no recorded requests.
    void reset()
    {
        clearRoutes();
        clearRequests();
    }
    int inFlight() const { return m_inFlight; }
    int maxInFlight() const { return m_maxInFlight; }
    int connectionCount() const { return m_connectionSerial; }

    // Limits on what a client may send.
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

Q_SIGNALS:
    void requestReceived(const FakeRequest& request);
    void exchangeStarted(FakeExchange* exchange);

private:
    friend class FakeConnection;
    friend class FakeExchange;
    struct Route
    {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    void dispatch(FakeExchange* exchange);
    void exchangeEnded();
    static bool match(const Route& route, const QByteArray& method, const QString& path,
                      QHash<QString, QString>* params);

    QTcpServer* m_server = nullptr;
    QList<Route> m_routes;
    QList<FakeRequest> m_requests;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    int m_connectionSerial = 0;
};
