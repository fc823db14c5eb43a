// The assistant server's HTTP layer over real 127.0.0.1 sockets: routing,
// the token check, request assembly, exact reply bytes and the listener's life.

#include "assistant/McpServer.h"
#include "support/RawHttpClient.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

using Client = std::unique_ptr<RawHttpClient>;

// Suits requests that the server answers and then closes. For streams, partial sends and malformed
// input that must time out, the slots drive a RawHttpClient directly.
Client ask(const McpServer& server, const QByteArray& bytes)
{
    return Client(RawHttpClient::exchange(server.port(), bytes));
}

// Its size also feeds the Content-Length written by hand in routing_data, so the text can change
// without breaking that row.
const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

} // namespace

// Every slot that needs a server builds its own on port 0, which keeps ports, timings and tokens
// apart. Most send raw bytes and compare what comes back, down to whole replies in exactBytes. The
// last three slots leave HTTP aside and follow start(), stop() and the runningChanged signal.
// Slots ending in _data fill the rows for the slot of the same name, and QFETCH must use the
// column's name and type.
class TestMcpTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // Headers for the row that spells its method in lower case. That request is put together
        // by hand, and its length has to match the body or the server would wait for more or cut
        // it short.
        const QByteArray json = "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(kPing.size());
        QTest::newRow("health") << RawHttpClient::request("GET", "/health") << 200;
        QTest::newRow("lower-case method") << RawHttpClient::request("get", "/health") << 200;
        QTest::newRow("query ignored") << RawHttpClient::request("GET", "/health?x=1&y") << 200;
        // Methods match in either case, but paths have to match exactly: neither other letter case
        // nor a trailing slash is forgiven. The query is cut off before the comparison.
        QTest::newRow("other case") << RawHttpClient::request("GET", "/HEALTH") << 404;
        QTest::newRow("trailing slash") << RawHttpClient::request("GET", "/health/") << 404;
        QTest::newRow("post mcp") << RawHttpClient::post("/mcp", kPing) << 200;
        QTest::newRow("lower-case post") << QByteArray("post /mcp HTTP/1.1\r\n" + json + "\r\n\r\n" + kPing) << 200;
        QTest::newRow("POST /MCP") << RawHttpClient::post("/MCP", kPing) << 404;
        QTest::newRow("POST /mcp/") << RawHttpClient::post("/mcp/", kPing) << 404;
        QTest::newRow("PUT /mcp") << RawHttpClient::request("PUT", "/mcp") << 404;
        // A known path with a method it does not serve gets the same 404 as an unknown path, not a
        // 405.
        QTest::newRow("GET /messages") << RawHttpClient::request("GET", "/messages") << 404;
        // OPTIONS is answered whatever the path, so even one without a route gives 204.
        QTest::newRow("OPTIONS anywhere") << RawHttpClient::request("OPTIONS", "/nowhere") << 204;
        // Deleting a session that does not exist succeeds, so a client may repeat a DELETE without
        // having to handle an error.
        QTest::newRow("DELETE unknown session") << RawHttpClient::request("DELETE", "/mcp?sessionId=nope") << 204;
    }

    void routing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const Client reply = ask(server, bytes);
        QVERIFY(reply->isClosed());
        QCOMPARE(reply->status(), status);
        if (status == 404)
            QCOMPARE(reply->body(), QByteArray(R"({"error":"not found"})"));
        // Replies with a body must name its type. The 204 replies have no body and are left out.
        if (!reply->body().isEmpty())
            QVERIFY(!reply->header("Content-Type").isEmpty());
    }

    void streamRouteKeepsQuery()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        RawHttpClient stream;
        QVERIFY(stream.connectTo(server.port()));
        // The query must neither spoil the match of /mcp nor turn the stream into an ordinary
        // reply.
        stream.send(RawHttpClient::request("GET", "/mcp?x=1"));
        QVERIFY(stream.waitForBytes(": connected\n\n"));
        QCOMPARE(stream.status(), 200);
        QCOMPARE(stream.header("Content-Type"), QByteArray("text/event-stream"));
        // An ordinary reply would have closed the connection after its body. A stream must still
        // be open here.
        QVERIFY(!stream.isClosed());
    }

    void token_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("authorization"); // empty: no header
        QTest::addColumn<int>("status");
        // The blanks at both ends are deliberate: the server trims the configured token, and the
        // rows that succeed send it without them.
        const QString token = QStringLiteral("  s3cret-Token ");
        QTest::newRow("missing") << token << QByteArray("GET") << QByteArray() << 401;
        QTest::newRow("exact") << token << QByteArray("GET") << QByteArray("Bearer s3cret-Token") << 200;
        QTest::newRow("scheme lower-case") << token << QByteArray("GET") << QByteArray("bearer s3cret-Token") << 200;
        QTest::newRow("scheme upper-case") << token << QByteArray("GET") << QByteArray("BEARER s3cret-Token") << 200;
        // The scheme word is matched in any letter case, the token itself exactly.
        QTest::newRow("token other case") << token << QByteArray("GET") << QByteArray("Bearer S3CRET-TOKEN") << 401;
        // This row and the next rule out a comparison that stops at the shorter of the two texts.
        QTest::newRow("prefix of token") << token << QByteArray("GET") << QByteArray("Bearer s3cret") << 401;
        QTest::newRow("token and more") << token << QByteArray("GET") << QByteArray("Bearer s3cret-Token2") << 401;
        // One space separates scheme and token. A second one counts as part of the token, which
        // then no longer matches.
        QTest::newRow("two spaces") << token << QByteArray("GET") << QByteArray("Bearer  s3cret-Token") << 401;
        QTest::newRow("other scheme") << token << QByteArray("GET") << QByteArray("Basic s3cret-Token") << 401;
        // OPTIONS is answered before the token is looked at.
        QTest::newRow("options needs none") << token << QByteArray("OPTIONS") << QByteArray() << 204;
        // With no token configured, an Authorization header is ignored, not refused.
        QTest::newRow("no token set") << QString() << QByteArray("GET") << QByteArray("Bearer whatever") << 200;
        // Trimming leaves nothing of this token, and an empty token means that no check is made.
        QTest::newRow("blank token is none") << QStringLiteral("   ") << QByteArray("GET") << QByteArray() << 200;
    }

    void token()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        McpServer server;
        QVERIFY(server.start(0, token, false));
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        const Client reply = ask(server, RawHttpClient::request(method, "/health", headers));
        QCOMPARE(reply->status(), status);
        // A 401 has to name the expected scheme in WWW-Authenticate, as HTTP requires.
        if (status == 401) {
            QCOMPARE(reply->header("WWW-Authenticate"), QByteArray("Bearer"));
            QCOMPARE(reply->body(), QByteArray(R"({"error":"unauthorized"})"));
        }
    }

    void splitReads()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const QByteArray bytes = RawHttpClient::post("/mcp", kPing);
        RawHttpClient client;
        QVERIFY(client.connectTo(server.port()));
        // Piece by piece, each one given time to arrive alone: no reply until the last.
        const QList<int> cuts{5, 20, int(bytes.indexOf("\r\n\r\n")) + 2, int(bytes.size()) - 3};
        // The third cut falls between the two line ends that close the header block, so the server
        // has to find the terminator across two reads. The last cut holds back three bytes, which
        // leaves the body shorter than its Content-Length.
        int from = 0;
        for (int cut : cuts) {
            client.send(bytes.mid(from, cut - from));
            from = cut;
            // This wait is expected to run out. Its 100 ms also keep the next piece from joining
            // the one just sent.
            QVERIFY(!client.waitForBytes("HTTP/1.1", 100));
        }
        client.send(bytes.mid(from));
        QVERIFY(client.waitForClose());
        QCOMPARE(client.status(), 200);
        // The bytes can be compared directly because QJsonObject writes its keys in sorted order:
        // id, jsonrpc, result.
        QCOMPARE(client.body(), QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{}})"));
    }

    void backToBackAnsweredOnce()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        // Both requests go out in one send. The first reply closes the connection, so the second
        // request, which would have given 404, gets no answer.
        const Client reply = ask(server, RawHttpClient::request("GET", "/health") + RawHttpClient::request("GET", "/nothing"));
        QCOMPARE(reply->status(), 200);
        QCOMPARE(reply->received().count("HTTP/1.1"), 1);
        QVERIFY(reply->received().endsWith("\r\n\r\nok"));
    }

    void bareLineFeedsNeverComplete()
    {
        McpServer server;
        McpServer::Timings timings;
        // Without "\r\n\r\n" the header block never ends, and this timeout is what finishes the
        // connection. 400 ms keeps the wait short.
        timings.requestTimeoutMs = 400;
        server.setTimings(timings);
        QVERIFY(server.start(0, {}, false));
        RawHttpClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send("GET /health HTTP/1.1\nHost: 127.0.0.1\n\n");
        // Never answered as a request; closed once the time for a request is up.
        QVERIFY(client.waitForClose());
        QCOMPARE(client.status(), 408);
        QVERIFY(!client.received().contains("\r\n\r\nok"));
    }

    void unreadableLengthIsZero()
    {
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        // Dispatched as soon as the header block is there, with an empty body:
        // a parse error, answered as a normal response.
        const Client reply = ask(server, "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: abc\r\n\r\n");
        // The error is one of JSON-RPC, not of HTTP, so the status stays 200. The id is null
        // because none could be read from an empty body.
        QCOMPARE(reply->status(), 200);
        QCOMPARE(QJsonDocument::fromJson(reply->body()).object(),
                 QJsonDocument::fromJson(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})").object());
    }

    void exactBytes_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("health") << RawHttpClient::request("GET", "/health")
                                << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                              "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        QTest::newRow("options") << RawHttpClient::request("OPTIONS", "/mcp")
                                 << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n"
                                               "Allow: GET, POST, DELETE, OPTIONS\r\n"
                                               "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
                                               "Access-Control-Allow-Headers: Content-Type, Authorization, Mcp-Session-Id, Accept\r\n\r\n");
        // DELETE without any session id is answered like the delete of an unknown one. Only
        // OPTIONS adds the Allow lines.
        QTest::newRow("delete") << RawHttpClient::request("DELETE", "/mcp")
                                << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    void exactBytes()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        McpServer server;
        QVERIFY(server.start(0, {}, false));
        const Client client = ask(server, request);
        // Once the connection is closed no more bytes can follow, so the comparison covers the
        // whole reply, header order included.
        QVERIFY(client->isClosed());
        QCOMPARE(client->received(), reply);
    }

    void takenPortAndErrorText()
    {
        // Holds its port until the slot ends, so the first start() below is bound to fail.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        McpServer server;
        QSignalSpy running(&server, &McpServer::runningChanged);
        server.stop(); // never started: nothing to tell
        QCOMPARE(running.count(), 0);
        // While the server is not listening, the URL is still well formed but shows port 0.
        QCOMPARE(server.endpointUrl(), QStringLiteral("http://127.0.0.1:0/mcp"));

        QVERIFY(!server.start(squatter.serverPort(), {}, false));
        QVERIFY(!server.isRunning());
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(!server.errorString().isEmpty());
        // A failed start reports false once, even though the server was not running before.
        // Listeners thus hear of the failure without having seen a true.
        QCOMPARE(running.count(), 1);
        // takeFirst() also empties the spy, so each later count starts from zero.
        QCOMPARE(running.takeFirst().at(0).toBool(), false);

        server.stop(); // the error text outlives a stop
        QVERIFY(!server.errorString().isEmpty());
        QCOMPARE(running.count(), 0);

        QVERIFY(server.start(0, {}, false));
        QVERIFY(server.isRunning());
        // A start that succeeds clears the error left by the earlier failure.
        QVERIFY(server.errorString().isEmpty());
        QCOMPARE(server.endpointUrl(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port()));
        QCOMPARE(running.count(), 1);
        QCOMPARE(running.takeFirst().at(0).toBool(), true);
    }

    void runningChanged()
    {
        McpServer server;
        QSignalSpy running(&server, &McpServer::runningChanged);
        QVERIFY(server.start(0, {}, false));
        QVERIFY(server.start(0, {}, false)); // a restart passes through stopped
        server.stop();
        server.stop();
        QList<bool> seen;
        for (const QList<QVariant>& args : running)
            seen.append(args.at(0).toBool());
        // The first start gives true, the restart false and then true, the first stop false. The
        // second stop changes nothing and adds no entry.
        QCOMPARE(seen, (QList<bool>{true, false, true, false}));
        QVERIFY(!server.isRunning());
        QCOMPARE(server.port(), quint16(0));
    }

    void remoteWithoutTokenStaysOnLoopback()
    {
        McpServer server;
        // A blank token counts as none, and without a token the request for remote access is not
        // followed. The start still succeeds, but on the loopback address.
        QVERIFY(server.start(0, QStringLiteral(" "), true));
        QCOMPARE(server.listenAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(server.isRunning());
    }
};

// Supplies main() for this test program.
QTEST_MAIN(TestMcpTransport)
#include "tst_mcptransport.moc"
