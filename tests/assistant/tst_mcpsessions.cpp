// Sessions and event streams of the assistant server over real 127.0.0.1
// sockets: both transports, where answers go, and when sessions end.

#include "assistant/McpServer.h"
#include "support/RawHttpClient.h"

#include <QtTest>

#include <memory>

namespace {

using Client = std::unique_ptr<RawHttpClient>;

// Carries an id, so an answer is due. Over /mcp it comes back in the body of the POST, over
// /messages on the event stream.
const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const QByteArray kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";

// Sends one request and hands back the client that owns the reply, so status, headers and body
// stay readable for as long as the caller keeps it. The port is read at the time of the call,
// which matters after a restart on port 0.
Client ask(const McpServer& server, const QByteArray& bytes)
{
    return Client(RawHttpClient::exchange(server.port(), bytes));
}

// Opens GET /sse and returns the stream with its session id.
Client openSse(const McpServer& server, QByteArray* id)
{
    Client stream(new RawHttpClient);
    // On a failed connect, as on a missing first event, *id stays untouched. Callers start with an
    // empty id, so their size check of 36 fails instead of a later request going out with no
    // session.
    if (!stream->connectTo(server.port()))
        return stream;
    stream->send(RawHttpClient::request("GET", "/sse"));
    if (stream->waitForEvents(1)) {
        // The first event holds the address to post to, and the id is what follows its first '='.
        // For example "/messages?sessionId=ab-cd" gives "ab-cd".
        const QByteArray data = stream->events().first().data;
        *id = data.mid(data.indexOf('=') + 1);
    }
    return stream;
}

} // namespace

// Each slot starts its own server on port 0 and reads the real port back, so no session passes
// from one slot to the next. POSTs to /mcp carry their answer themselves, while a POST to
// /messages is merely acknowledged and answered on the stream opened by GET /sse. Counts that
// depend on the server noticing a closed connection are polled with QTRY_COMPARE, which keeps the
// event loop running.
class TestMcpSessions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initializeGivesSessionAndNextPostANewOne()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const Client first = ask(server, RawHttpClient::post("/mcp", kInitialize));
        QCOMPARE(first->status(), 200);
        const QByteArray id = first->header("Mcp-Session-Id");
        QCOMPARE(id.size(), 36);
        QCOMPARE(first->header("Content-Type"), QByteArray("application/json"));
        // The session ended with its POST's connection.
        QTRY_COMPARE(server.sessionCount(), 0);
        // The id sent here names a session that has already ended. On /mcp that is no error: the
        // POST is served under a new id. On /messages an ended id gets 404, as
        // closedStreamEndsSession shows.
        const Client second = ask(server, RawHttpClient::post("/mcp", kPing, {{"Mcp-Session-Id", id}}));
        QCOMPARE(second->status(), 200);
        QCOMPARE(second->header("Mcp-Session-Id").size(), 36);
        QVERIFY(second->header("Mcp-Session-Id") != id);
    }

    // A JSON-RPC message without an id is a notification and gets no response object, hence 202
    // with an empty body. The session header is sent all the same.
    void notificationOnlyIsAccepted()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const Client reply = ask(server, RawHttpClient::post("/mcp", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
        QCOMPARE(reply->status(), 202);
        QVERIFY(reply->body().isEmpty());
        QCOMPARE(reply->header("Mcp-Session-Id").size(), 36);
    }

    void streamableGetOpensSession()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        RawHttpClient stream;
        QVERIFY(stream.connectTo(server.port()));
        // An unknown session id does not block a GET either. The stream opens under an id the
        // server picks.
        stream.send(RawHttpClient::request("GET", "/mcp", {{"Mcp-Session-Id", "no-such-session"}}));
        // The stream stays open, so there is no close to wait for. This comment line ends the
        // opening bytes, and once it is in, the exact comparison below has all it needs.
        QVERIFY(stream.waitForBytes(": connected\n\n"));
        const QByteArray id = stream.header("Mcp-Session-Id");
        QCOMPARE(id.size(), 36);
        QCOMPARE(stream.received(), "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                    "Connection: keep-alive\r\nMcp-Session-Id: " + id + "\r\n\r\n: connected\n\n");
        // The session counts for as long as its stream is open, unlike that of a POST, which ends
        // with the reply.
        QCOMPARE(server.sessionCount(), 1);
    }

    // Both clients stay in scope to the end of the slot, so both connections are still open when
    // the sessions are counted.
    void twoSseStreamsTwoSessions()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray a, b;
        const Client first = openSse(server, &a);
        const Client second = openSse(server, &b);
        QCOMPARE(a.size(), 36);
        QCOMPARE(b.size(), 36);
        QVERIFY(a != b);
        QCOMPARE(first->events().first().name, QByteArray("endpoint"));
        QCOMPARE(first->events().first().data, "/messages?sessionId=" + a);
        QCOMPARE(second->events().first().data, "/messages?sessionId=" + b);
        QCOMPARE(first->head(), QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                          "Cache-Control: no-cache\r\nConnection: keep-alive"));
        QCOMPARE(server.sessionCount(), 2);
    }

    void messagesPingAnsweredOnStream()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray id;
        const Client stream = openSse(server, &id);
        const Client post = ask(server, RawHttpClient::post("/messages?sessionId=" + id, kPing));
        QCOMPARE(post->status(), 202);
        QVERIFY(post->body().isEmpty());
        // Two events, because the "endpoint" event sent on opening is the first and the answer to
        // the ping comes second.
        QVERIFY(stream->waitForEvents(2));
        const RawHttpClient::Event event = stream->events().at(1);
        QCOMPARE(event.name, QByteArray("message"));
        // Comparing parsed objects leaves key order out of it. The framing around the data is
        // checked as raw bytes below.
        QCOMPARE(QJsonDocument::fromJson(event.data).object(),
                 QJsonDocument::fromJson(R"({"jsonrpc":"2.0","id":1,"result":{}})").object());
        QVERIFY(stream->body().endsWith("event: message\ndata: " + event.data + "\n\n"));
    }

    // Which session a POST /messages names: header over query, percent-decoding,
    // exact parameter name.
    void sessionLookup_data()
    {
        QTest::addColumn<QByteArray>("target");   // %1 is the open session's id
        QTest::addColumn<QByteArray>("header");   // %1 likewise; empty: no header
        QTest::addColumn<int>("status");
        QTest::newRow("query") << QByteArray("/messages?sessionId=%1") << QByteArray() << 202;
        // Pairs with an empty name, an empty value or no '=' in front of sessionId must not stop
        // the search.
        QTest::newRow("later parameter") << QByteArray("/messages?a=1&=x&b&sessionId=%1") << QByteArray() << 202;
        QTest::newRow("percent-encoded") << QByteArray("/messages?sessionId=%2") << QByteArray() << 202;
        QTest::newRow("header") << QByteArray("/messages") << QByteArray("%1") << 202;
        QTest::newRow("header over query") << QByteArray("/messages?sessionId=bogus") << QByteArray("%1") << 202;
        // A header that is present decides alone. The valid id in the query is not used as a
        // fallback once the header fails.
        QTest::newRow("query loses to header") << QByteArray("/messages?sessionId=%1") << QByteArray("bogus") << 404;
        QTest::newRow("none") << QByteArray("/messages") << QByteArray() << 404;
        QTest::newRow("unknown") << QByteArray("/messages?sessionId=bogus") << QByteArray() << 404;
        QTest::newRow("lower-case name") << QByteArray("/messages?sessionid=%1") << QByteArray() << 404;
    }

    void sessionLookup()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray id;
        const Client stream = openSse(server, &id);
        QCOMPARE(id.size(), 36);
        QByteArray encoded = id;
        encoded.replace("-", "%2D"); // ab%2Dcd names ab-cd
        // The text put in for %2 itself contains "%2D". It survives because replace() goes on
        // after what it has inserted and does not scan it again.
        target.replace("%1", id).replace("%2", encoded);
        header.replace("%1", id);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!header.isEmpty())
            headers.append({"Mcp-Session-Id", header});
        const Client post = ask(server, RawHttpClient::post(target, kPing, headers));
        QCOMPARE(post->status(), status);
        // A 202 alone would not show which session took the message. The second event on this
        // stream does.
        if (status == 404)
            QCOMPARE(post->body(), QByteArray(R"({"error":"unknown session"})"));
        else
            QVERIFY(stream->waitForEvents(2));
    }

    // A session opened through /sse can be ended through DELETE on /mcp, so both transports look
    // ids up among the same sessions.
    void deleteEndsLegacyStream()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray id;
        const Client stream = openSse(server, &id);
        const Client del = ask(server, RawHttpClient::request("DELETE", "/mcp?sessionId=" + id));
        QCOMPARE(del->status(), 204);
        QVERIFY(stream->waitForClose());
        // Compared without retrying: by the time the client sees the close, the server must have
        // dropped the session.
        QCOMPARE(server.sessionCount(), 0);
        const Client post = ask(server, RawHttpClient::post("/messages?sessionId=" + id, kPing));
        QCOMPARE(post->status(), 404);
    }

    void closedStreamEndsSession()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray id;
        Client stream = openSse(server, &id);
        QCOMPARE(server.sessionCount(), 1);
        stream->close();
        // The server learns of the client's close only through its event loop, so the count is
        // polled.
        QTRY_COMPARE(server.sessionCount(), 0);
        const Client post = ask(server, RawHttpClient::post("/messages?sessionId=" + id, kPing));
        QCOMPARE(post->status(), 404);
    }

    void stopClosesStreamsAndForgetsSessions()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray id;
        const Client stream = openSse(server, &id);
        RawHttpClient get;
        QVERIFY(get.connectTo(server.port()));
        get.send(RawHttpClient::request("GET", "/mcp"));
        QVERIFY(get.waitForBytes(": connected"));
        QCOMPARE(server.sessionCount(), 2);
        // Starting a running server stops it first, which ends the sessions of both transports.
        // The new port may differ from the old one.
        QVERIFY(server.start(0, {}, false)); // restart
        // No waiting here: the sessions are gone when start() returns. The clients below still
        // need the event loop to notice their closed sockets.
        QCOMPARE(server.sessionCount(), 0);
        QVERIFY(stream->waitForClose());
        QVERIFY(get.waitForClose());
        const Client post = ask(server, RawHttpClient::post("/messages?sessionId=" + id, kPing));
        QCOMPARE(post->status(), 404);
    }
};

// Supplies main(). The .moc include after it is needed because a Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestMcpSessions)
#include "tst_mcpsessions.moc"
