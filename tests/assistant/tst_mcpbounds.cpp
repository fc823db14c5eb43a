// What the assistant server refuses and how: cross-site requests, wrong
// content types, oversized and malformed requests, too many connections,
// slow and idle connections, a second request on one connection, event-stream
// keep-alives and unread streams, and answers that come after the server
// stopped or went away.

#include "assistant/McpServer.h"
#include "support/RawHttpClient.h"
#include "support/ScriptedToolHost.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

using Client = std::unique_ptr<RawHttpClient>;

// A ping needs no tool host, so tests that set none can still send a valid body and expect an
// answer.
const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// Names the tool "slow", which the tests that send this script with Mode::Later. The call then
// stays pending in the host until answerPending(), which lets a test act between request and
// answer.
const QByteArray kSlowCall = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})";

// Takes ownership of the raw pointer that exchange() returns, so the reply object goes away with
// the caller's variable, or at the end of the statement when used as a temporary.
Client ask(const McpServer& server, const QByteArray& bytes)
{
    return Client(RawHttpClient::exchange(server.port(), bytes));
}

} // namespace

// Each test starts its own server on port 0 and reads the real port back with port(), so tests
// share no state and need no fixed port. Qt Test runs a slot once per row of the slot with the
// same name plus _data.
class TestMcpBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row puts one header on a /health request: 403 marks a refused value, 200 an accepted
    // one.
    void crossSite_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("foreign origin") << QByteArray("GET") << QByteArray("Origin") << QByteArray("http://evil.example") << 403;
        // Starts with the text of an allowed origin, so comparing prefixes instead of the whole
        // host name would let it through.
        QTest::newRow("look-alike origin") << QByteArray("GET") << QByteArray("Origin") << QByteArray("http://localhost.evil.example") << 403;
        // Browsers send the literal word null for pages with an opaque origin, such as sandboxed
        // frames. It must count as foreign, not as a missing header.
        QTest::newRow("null origin") << QByteArray("GET") << QByteArray("Origin") << QByteArray("null") << 403;
        QTest::newRow("foreign origin, options") << QByteArray("OPTIONS") << QByteArray("Origin") << QByteArray("https://evil.example") << 403;
        QTest::newRow("127.0.0.1 origin") << QByteArray("GET") << QByteArray("Origin") << QByteArray("http://127.0.0.1:5173") << 200;
        // Host names compare without regard to case, and an origin may leave out its port.
        QTest::newRow("localhost origin") << QByteArray("GET") << QByteArray("Origin") << QByteArray("http://LOCALHOST") << 200;
        QTest::newRow("[::1] origin") << QByteArray("GET") << QByteArray("Origin") << QByteArray("http://[::1]:8080") << 200;
        QTest::newRow("foreign host") << QByteArray("GET") << QByteArray("Host") << QByteArray("evil.example:7788") << 403;
        QTest::newRow("foreign host, options") << QByteArray("OPTIONS") << QByteArray("Host") << QByteArray("rebind.example") << 403;
        QTest::newRow("localhost host") << QByteArray("GET") << QByteArray("Host") << QByteArray("localhost:7788") << 200;
        // The brackets belong to the IPv6 address, so the port must be split off after them and
        // not at the first colon. The port need not match the server's own.
        QTest::newRow("[::1] host") << QByteArray("GET") << QByteArray("Host") << QByteArray("[::1]:1") << 200;
    }

    void crossSite()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QByteArray bytes = method + " /health HTTP/1.1\r\n";
        // The Host rows bring their own value; adding the default as well would send two Host
        // headers and blur what the row tests.
        if (name != "Host")
            bytes += "Host: 127.0.0.1\r\n";
        bytes += name + ": " + value + "\r\n\r\n";
        const Client reply = ask(server, bytes);
        const int expected = status == 200 && method == "OPTIONS" ? 204 : status;
        QCOMPARE(reply->status(), expected);
        QVERIFY(reply->isClosed());
        if (status == 403) {
            QCOMPARE(reply->statusLine(), QByteArray("HTTP/1.1 403 Forbidden"));
            QCOMPARE(reply->header("Content-Type"), QByteArray("application/json"));
        }
    }

    void optionsEchoesLoopbackOrigin()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const Client reply = ask(server, RawHttpClient::request("OPTIONS", "/mcp", {{"Origin", "http://localhost:3000"}}));
        QCOMPARE(reply->status(), 204);
        QCOMPARE(reply->header("Access-Control-Allow-Origin"), QByteArray("http://localhost:3000"));
        // Searches the whole reply, so a wildcard in any header fails the test, not just one in
        // the origin header.
        QVERIFY(!reply->received().contains("*"));
        // The echo is for the OPTIONS reply. A plain GET with the same origin carries no such
        // header, so a browser keeps the body from a page of another origin.
        const Client plain = ask(server, RawHttpClient::request("GET", "/health", {{"Origin", "http://localhost:3000"}}));
        QVERIFY(!plain->hasHeader("Access-Control-Allow-Origin"));
    }

    void contentType_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type"); // empty: no header
        QTest::addColumn<int>("status");
        QTest::newRow("json") << QByteArray("/mcp") << QByteArray("application/json") << 200;
        // The media type compares without regard to case, and a parameter after the semicolon does
        // not matter.
        QTest::newRow("json with charset") << QByteArray("/mcp") << QByteArray("Application/JSON; charset=utf-8") << 200;
        // Browsers let a page post text/plain and form bodies to another site without asking first
        // by OPTIONS, so refusing these types closes that way in.
        QTest::newRow("text") << QByteArray("/mcp") << QByteArray("text/plain") << 415;
        QTest::newRow("form") << QByteArray("/mcp") << QByteArray("application/x-www-form-urlencoded") << 415;
        QTest::newRow("none") << QByteArray("/mcp") << QByteArray() << 415;
        // No session x exists, yet the answer is 415: the content type decides before the session
        // does.
        QTest::newRow("messages, text") << QByteArray("/messages?sessionId=x") << QByteArray("text/plain") << 415;
    }

    void contentType()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!type.isEmpty())
            headers.append({"Content-Type", type});
        const Client reply = ask(server, RawHttpClient::request("POST", path, headers, kPing));
        QCOMPARE(reply->status(), status);
        if (status == 415)
            QCOMPARE(reply->statusLine(), QByteArray("HTTP/1.1 415 Unsupported Media Type"));
    }

    // Refused with status and reason, then closed; the client sees the reply
    // even while it is still sending.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("statusLine");
        // A complete block, ended by its blank line, with 17408 bytes of filler. The next row has
        // 20480 bytes and no line end at all, so the server has to refuse by the amount received
        // and cannot wait for the line to finish.
        const QByteArray bigHeader = "GET /health HTTP/1.1\r\nX-Filler: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n";
        QTest::newRow("header block too large") << bigHeader << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        QTest::newRow("endless header line") << QByteArray("GET /health HTTP/1.1\r\nX: " + QByteArray(20 * 1024, 'b'))
                                             << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        // One byte more than 4 MiB, 4194305 in all.
        const QByteArray bigBody(4 * 1024 * 1024 + 1, 'x');
        QTest::newRow("body too large") << RawHttpClient::post("/mcp", bigBody) << QByteArray("HTTP/1.1 413 Payload Too Large");
        // Twenty nines exceed the largest unsigned 64-bit value, 18446744073709551615. The failed
        // conversion must still count as too large, not as zero or as a malformed number.
        QTest::newRow("length beyond 64 bits")
            << QByteArray("POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 99999999999999999999\r\n\r\n{}")
            << QByteArray("HTTP/1.1 413 Payload Too Large");
        // This is 2^32 + 2. Cut down to 32 bits it would be 2, exactly the length of the body {},
        // and the request would pass as complete.
        QTest::newRow("length past 32 bits")
            << QByteArray("POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 4294967298\r\n\r\n{}")
            << QByteArray("HTTP/1.1 413 Payload Too Large");
        // A negative length is malformed, not too large, hence 400 where the rows above expect
        // 413.
        QTest::newRow("negative length")
            << QByteArray("POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: -1\r\n\r\n{}")
            << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("one-word request line") << QByteArray("GET\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, statusLine);
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const Client reply(RawHttpClient::exchange(server.port(), bytes, 10000));
        QVERIFY(reply->isClosed());
        QCOMPARE(reply->statusLine(), statusLine);
        QCOMPARE(reply->header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(reply->header("Connection"), QByteArray("close"));
        // Bytes that follow the refused part must not be read as another request and answered too.
        QCOMPARE(reply->received().count("HTTP/1.1"), 1);
    }

    // Every slot taken: a new connection takes the slot of the oldest one
    // that showed no valid token; slots held with the token are kept, and
    // the newcomer gets a 503 that arrives even though it was still sending.
    void connectionLimit_data()
    {
        QTest::addColumn<QByteArray>("held"); // what each holder sent
        QTest::addColumn<bool>("kept");
        const QList<QPair<QByteArray, QByteArray>> token{{"Authorization", "Bearer secret"}};
        QTest::newRow("idle connections give way") << QByteArray() << false;
        // The head announces 100 body bytes that never come, so the connection stays open waiting
        // for them, and it carries no Authorization header.
        QTest::newRow("heads without the token give way")
            << QByteArray("POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n") << false;
        QTest::newRow("event streams with the token stay") << RawHttpClient::request("GET", "/sse", token) << true;
    }

    void connectionLimit()
    {
        QFETCH(QByteArray, held);
        QFETCH(bool, kept);
        McpServer server;
        QVERIFY(server.start(0, QStringLiteral("secret"), false));
        std::vector<Client> open;
        // Fills the slots one at a time. Waiting for the count after each connection fixes the
        // order of arrival, so open.front() is the oldest for the server as well.
        for (int i = 0; i < McpServer::kMaxConnections; ++i) {
            open.emplace_back(new RawHttpClient);
            QVERIFY(open.back()->connectTo(server.port()));
            open.back()->send(held);
            // The first event shows that the server has read the request and accepted the token
            // before the next connection arrives.
            if (kept)
                QVERIFY(open.back()->waitForEvents(1));
            QTRY_COMPARE(server.connectionCount(), i + 1);
        }
        const QList<QPair<QByteArray, QByteArray>> token{{"Authorization", "Bearer secret"}};
        if (!kept) {
            // The newcomer is served, the oldest holder pays for it with its slot, and the newest
            // holder keeps its own.
            const Client health = ask(server, RawHttpClient::request("GET", "/health", token));
            QCOMPARE(health->status(), 200);
            QVERIFY(open.front()->waitForClose());
            QVERIFY(!open.back()->isClosed());
            return;
        }
        RawHttpClient extra;
        QVERIFY(extra.connectTo(server.port()));
        // Leading spaces are valid JSON whitespace, so the body is well formed but 1 MiB long.
        // That keeps the client sending while the server refuses it.
        extra.send(RawHttpClient::post("/mcp", QByteArray(1024 * 1024, ' ') + kPing, token));
        QVERIFY(extra.waitForClose());
        QCOMPARE(extra.statusLine(), QByteArray("HTTP/1.1 503 Service Unavailable"));
        for (const Client& client : open)
            QVERIFY(!client->isClosed());
        // One leaves: there is room again.
        open.front()->close();
        // The server learns of the closed socket a little later, so a first try may still meet a
        // full house. Each retry opens a new connection.
        QTRY_VERIFY_WITH_TIMEOUT(ask(server, RawHttpClient::request("GET", "/health", token))->status() == 200, 5000);
    }

    // A connection must send its whole header block soon; the body then has
    // the rest of the request's time. An idle connection opened last serves
    // as the clock.
    void headTimeout_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("closed");
        QTest::newRow("nothing") << QByteArray() << true;
        QTest::newRow("part of a head") << QByteArray("POST /mcp HTTP/1.1\r\n") << true;
        QTest::newRow("a head, its body pending")
            << QByteArray("POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{") << false;
    }

    void headTimeout()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, closed);
        McpServer server;
        McpServer::Timings timings;
        // The two limits lie far apart, 100 ms against 60 s, so a connection closed during this
        // test was closed for its unfinished head. The timings are set before start().
        timings.headTimeoutMs = 100;
        timings.requestTimeoutMs = 60000;
        server.setTimings(timings);
        QVERIFY(server.start(0, {}, false));
        RawHttpClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(sent);
        // The server must have counted this connection before the clock connects; otherwise the
        // clock could expire first and prove nothing about it.
        QTRY_COMPARE(server.connectionCount(), 1);
        RawHttpClient clock;
        QVERIFY(clock.connectTo(server.port()));
        QVERIFY(clock.waitForClose());
        QCOMPARE(clock.statusLine(), QByteArray("HTTP/1.1 408 Request Timeout"));
        // The clock has run out by now, so the older connection has outlived the head limit. Still
        // being open shows that its complete head moved it to the longer limit.
        if (!closed) {
            QVERIFY(!client.isClosed());
            return;
        }
        QVERIFY(client.waitForClose());
        QCOMPARE(client.statusLine(), QByteArray("HTTP/1.1 408 Request Timeout"));
    }

    // The stream opens first and is therefore older than the idle connection when that one times
    // out, yet it must survive.
    void idleConnectionClosedStreamStays()
    {
        McpServer server;
        McpServer::Timings timings;
        timings.requestTimeoutMs = 1000;
        server.setTimings(timings);
        QVERIFY(server.start(0, {}, false));
        RawHttpClient stream;
        QVERIFY(stream.connectTo(server.port()));
        stream.send(RawHttpClient::request("GET", "/sse"));
        QVERIFY(stream.waitForEvents(1));
        RawHttpClient idle;
        QVERIFY(idle.connectTo(server.port()));
        idle.send("POST /mcp HTTP/1.1\r\n"); // and then nothing
        QVERIFY(idle.waitForClose());
        QCOMPARE(idle.statusLine(), QByteArray("HTTP/1.1 408 Request Timeout"));
        QVERIFY(!stream.isClosed());
        // The first event of a /sse stream carries the path to post to. The post itself gets just
        // a 202; the ping's answer arrives on the stream as its second event.
        const QByteArray endpoint = stream.events().first().data;
        QCOMPARE(ask(server, RawHttpClient::post(endpoint, kPing))->status(), 202);
        QVERIFY(stream.waitForEvents(2));
        QVERIFY(!stream.isClosed());
    }

    // A client that opens an event stream and stops reading it: answers
    // posted for it pile up unsent until the stream is dropped, not without end.
    void streamNobodyReadsIsDropped()
    {
        McpServer server;
        ScriptedToolHost host;
        // One tool with a name of 1 MiB makes each tools/list answer about that large, so a few
        // posts build up a real backlog.
        host.setTools(QJsonArray{QJsonObject{{"name", QString(1024 * 1024, QLatin1Char('x'))}}});
        server.setToolHost(&host);
        QVERIFY(server.start(0, {}, false));
        QTcpSocket stream;
        // With its buffer full, the socket stops taking data from the system, TCP flow control
        // holds the server back, and unsent output collects on the server's side.
        stream.setReadBufferSize(4096); // reads no further once this is full
        stream.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(stream.waitForConnected(5000));
        stream.write(RawHttpClient::request("GET", "/sse"));
        QByteArray head;
        // The macro evaluates its expression again on each try, so head grows with whatever has
        // arrived until the first event is complete.
        QTRY_VERIFY((head += stream.readAll()).contains("sessionId=") && head.endsWith("\n\n"));
        const qsizetype at = head.indexOf("/messages?");
        // Cuts the endpoint path out of the event by hand, from /messages? up to the end of its
        // line.
        const QByteArray endpoint = head.mid(at, head.indexOf('\n', at) - at);
        // Has to come before the loop that triggers the warning. The test also fails if the
        // warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("event stream dropped")));
        const QByteArray list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
        int status = 0;
        // A 404 means the session is gone along with its stream. The bound of 64 posts, about 64
        // MiB, ends the loop if the stream is never dropped.
        for (int posted = 0; posted < 64 && status != 404; ++posted) // about 1 MiB an answer
            status = ask(server, RawHttpClient::post(endpoint, list))->status();
        QCOMPARE(status, 404);
        QCOMPARE(server.sessionCount(), 0);
        // The session is gone at once, but sockets finish closing in the event loop, so this count
        // is retried.
        QTRY_COMPARE(server.connectionCount(), 0);
    }

    void keepAliveComments()
    {
        McpServer server;
        McpServer::Timings timings;
        timings.keepAliveMs = 50;
        server.setTimings(timings);
        QVERIFY(server.start(0, {}, false));
        RawHttpClient stream;
        QVERIFY(stream.connectTo(server.port()));
        stream.send(RawHttpClient::request("GET", "/mcp"));
        // Three comments are the greeting and two keep-alives, which shows that the timer repeats.
        QVERIFY(stream.waitForComments(3));
        QCOMPARE(stream.comments().at(0), QByteArray(": connected"));
        QCOMPARE(stream.comments().at(1), QByteArray(": keep-alive"));
        QVERIFY(stream.events().isEmpty());
        // A connection that is not a stream hears none.
        RawHttpClient waiting;
        QVERIFY(waiting.connectTo(server.port()));
        // 200 ms is four keep-alive periods, and each comment starts with a colon, so one sent
        // here by mistake would show up.
        QVERIFY(!waiting.waitForBytes(":", 200));
    }

    void secondRequestOnOneConnection()
    {
        McpServer server;
        ScriptedToolHost host;
        ScriptedToolHost::Script slow;
        slow.mode = ScriptedToolHost::Mode::Later;
        host.script("slow", slow);
        server.setToolHost(&host);
        QVERIFY(server.start(0, {}, false));
        RawHttpClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(RawHttpClient::post("/mcp", kSlowCall));
        // The first request must have reached the host before the others are sent, or they might
        // arrive while nothing is pending.
        QTRY_COMPARE(host.pendingCount(), 1);
        client.send(RawHttpClient::request("GET", "/health"));
        client.send(RawHttpClient::post("/mcp", kPing));
        // Neither /health nor ping needs the host, so either could be answered at once. Silence
        // shows that they do not overtake the pending call.
        QVERIFY(!client.waitForBytes("HTTP/1.1", 200));
        QVERIFY(host.answerPending());
        QVERIFY(client.waitForClose());
        // After the late answer the connection closes with that single reply; the two later
        // requests are dropped, not queued.
        QCOMPARE(client.received().count("HTTP/1.1"), 1);
        QCOMPARE(client.status(), 200);
        QCOMPARE(host.calls().size(), 1);
    }

    void answerAfterStopRestartOrDeletion_data()
    {
        QTest::addColumn<int>("ending"); // 0 stop, 1 restart, 2 delete
        QTest::newRow("stop") << 0;
        QTest::newRow("restart") << 1;
        QTest::newRow("delete") << 2;
    }

    void answerAfterStopRestartOrDeletion()
    {
        QFETCH(int, ending);
        // Lives on the heap so that one ending can delete it while the host and both clients live
        // on.
        auto* server = new McpServer;
        ScriptedToolHost host;
        ScriptedToolHost::Script slow;
        slow.mode = ScriptedToolHost::Mode::Later;
        host.script("slow", slow);
        server->setToolHost(&host);
        QVERIFY(server->start(0, {}, false));
        RawHttpClient stream;
        QVERIFY(stream.connectTo(server->port()));
        stream.send(RawHttpClient::request("GET", "/sse"));
        QVERIFY(stream.waitForEvents(1));
        // The first of two pending calls: its post is already settled with 202, and its answer
        // would go out on the stream. The second, below, holds its own connection open for the
        // reply, so both ways of answering are covered.
        QCOMPARE(ask(*server, RawHttpClient::post(stream.events().first().data, kSlowCall))->status(), 202);
        RawHttpClient client;
        QVERIFY(client.connectTo(server->port()));
        client.send(RawHttpClient::post("/mcp", kSlowCall));
        QTRY_COMPARE(host.pendingCount(), 2);

        if (ending == 0)
            server->stop();
        else if (ending == 1)
            QVERIFY(server->start(0, {}, false));
        else
            delete server;
        // At once, while the old connections may still exist: nothing is written.
        QVERIFY(host.answerPending());
        // Each call answers one pending request, so two are needed. Both must succeed even when
        // the server that asked no longer exists.
        QVERIFY(host.answerPending());
        QVERIFY(client.waitForClose());
        QVERIFY(stream.waitForClose());
        // The waiting client gets a bare close without a single byte, and the stream holds nothing
        // beyond its endpoint event.
        QCOMPARE(client.received(), QByteArray());
        QCOMPARE(stream.events().size(), 1);
        // A restarted server keeps no old session and serves new requests. ask() reads the port
        // afresh, since port 0 may give a different one.
        if (ending == 1) {
            QVERIFY(server->isRunning());
            QCOMPARE(server->sessionCount(), 0);
            QCOMPARE(ask(*server, RawHttpClient::post("/mcp", kPing))->status(), 200);
        }
        // The delete ending has already freed the server, and from there on the pointer must not
        // be used.
        if (ending != 2)
            delete server;
    }
};

// Supplies main() with an application object, which the sockets and timers need for their event
// loop. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestMcpBounds)
#include "tst_mcpbounds.moc"
