// JSON-RPC over the assistant server's POST routes, with a scripted tool host:
// errors, ids, batches, versions, tool results and answers that come late.

#include "assistant/McpJsonRpc.h"
#include "assistant/McpServer.h"
#include "support/RawHttpClient.h"
#include "support/ScriptedToolHost.h"

#include <QtTest>

#include <memory>

namespace {

using Client = std::unique_ptr<RawHttpClient>;

// Parses text so that replies are compared as values, whatever their spacing or key order. Text
// that does not parse gives a null document, whose object() is empty, so it comes out equal to
// "{}"; expected values therefore have to be well-formed.
QJsonValue json(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The argument n = 3 is fixed because toolResults() checks that exactly this object reaches the
// host. The output is compact and carries no trailing newline, so calls can be joined with commas
// into a batch.
QByteArray toolCall(int id, const QString& name)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                     {"id", id},
                                     {"method", "tools/call"},
                                     {"params", QJsonObject{{"name", name}, {"arguments", QJsonObject{{"n", 3}}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so every row gets a new server and a new
// host, and counts such as calls().size() start from nothing. Tests that need only the finished
// reply go through post(); those that must watch a connection while a tool is still pending, or
// close it early, drive a RawHttpClient themselves.
class TestMcpJsonRpc : public QObject
{
    Q_OBJECT

    McpServer* m_server = nullptr;
    ScriptedToolHost* m_host = nullptr;

    // Wraps the raw pointer from exchange() at once, so the caller owns the finished client and it
    // is freed when the temporary or local goes. The port is asked from the server on each call,
    // since no test assumes a fixed one.
    Client post(const QByteArray& body)
    {
        return Client(RawHttpClient::exchange(m_server->port(), RawHttpClient::post("/mcp", body)));
    }

private Q_SLOTS:
    void init()
    {
        m_server = new McpServer;
        m_host = new ScriptedToolHost;
        m_server->setToolHost(m_host);
        QVERIFY(m_server->start(0, {}, false));
    }

    void cleanup()
    {
        // The server goes first because init() gave it the host's raw pointer; in the other order
        // it would hold a dangling one during its own destruction.
        delete m_server;
        delete m_host;
    }

    void responses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
        QTest::newRow("empty body") << QByteArray() << parseError;
        QTest::newRow("broken") << QByteArray(R"({"id":1,)") << parseError;
        QTest::newRow("two documents") << QByteArray("{} {}") << parseError;
        // A body that is valid JSON but neither object nor array gets -32600, not the parse error.
        // Inside a batch the same 5 is passed over without an answer, as "batch keeps order"
        // shows.
        QTest::newRow("number document") << QByteArray("5")
                                         << QByteArray(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
        QTest::newRow("string document") << QByteArray(R"("x")")
                                         << QByteArray(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
        QTest::newRow("unknown method") << QByteArray(R"({"jsonrpc":"2.0","id":7,"method":"foo"})")
                                        << QByteArray(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: foo"}})");
        QTest::newRow("method case matters") << QByteArray(R"({"id":7,"method":"PING"})")
                                             << QByteArray(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: PING"}})");
        // An absent id and a null id are told apart: without an id the answer has no id member at
        // all, while a null id is echoed as null. Both pings are answered, unlike an unknown
        // method with the same ids, which nothingToAnswer() expects to get silence.
        QTest::newRow("ping without id") << QByteArray(R"({"jsonrpc":"2.0","method":"ping"})")
                                         << QByteArray(R"({"jsonrpc":"2.0","result":{}})");
        QTest::newRow("ping null id") << QByteArray(R"({"id":null,"method":"ping"})")
                                      << QByteArray(R"({"jsonrpc":"2.0","id":null,"result":{}})");
        QTest::newRow("string id") << QByteArray(R"({"id":"abc","method":"ping"})")
                                   << QByteArray(R"({"jsonrpc":"2.0","id":"abc","result":{}})");
        QTest::newRow("resources") << QByteArray(R"({"id":1,"method":"resources/list"})")
                                   << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"resources":[]}})");
        QTest::newRow("templates") << QByteArray(R"({"id":1,"method":"resources/templates/list"})")
                                   << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"resourceTemplates":[]}})");
        QTest::newRow("prompts") << QByteArray(R"({"id":1,"method":"prompts/list"})")
                                 << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"prompts":[]}})");
        QTest::newRow("log level") << QByteArray(R"({"id":1,"method":"logging/setLevel","params":{"level":"debug"}})")
                                   << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{}})");
        QTest::newRow("batch drops notification")
            << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])")
            << QByteArray(R"([{"jsonrpc":"2.0","id":1,"result":{}}])");
        // Three elements give two answers: id 2 succeeds, the bare 5 leaves no trace, and id 3
        // fails alone without spoiling the rest. The objects also lack the "jsonrpc" member, which
        // is accepted.
        QTest::newRow("batch keeps order")
            << QByteArray(R"([{"id":2,"method":"ping"},5,{"id":3,"method":"nope"}])")
            << QByteArray(R"([{"jsonrpc":"2.0","id":2,"result":{}},{"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: nope"}}])");
    }

    void responses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const Client reply = post(body);
        QCOMPARE(reply->status(), 200);
        QCOMPARE(reply->header("Content-Type"), QByteArray("application/json"));
        // Compactness has to be checked on the raw bytes, since the parsed comparison below
        // ignores spacing. The pattern is a quote, a colon and a space, so the text "Method not
        // found: foo" does not trip it.
        QVERIFY(!reply->body().contains('\n') && !reply->body().contains("\": "));
        QCOMPARE(json(reply->body()), json(expected));
    }

    // An entry belongs here when no part of the body calls for an answer. An unknown method is an
    // error only if it carries a real id, so the same "foo" with id 7 is a row of responses_data()
    // instead.
    void nothingToAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty batch") << QByteArray("[]");
        QTest::newRow("batch of a number") << QByteArray("[5]");
        QTest::newRow("notifications only") << QByteArray(R"([{"method":"notifications/initialized"},{"method":"notifications/cancelled","params":{}}])");
        QTest::newRow("no method") << QByteArray("{}");
        QTest::newRow("unknown with null id") << QByteArray(R"({"id":null,"method":"foo"})");
        QTest::newRow("unknown without id") << QByteArray(R"({"method":"foo"})");
    }

    void nothingToAnswer()
    {
        QFETCH(QByteArray, body);
        const Client reply = post(body);
        QCOMPARE(reply->status(), 202);
        QVERIFY(reply->body().isEmpty());
        // The explicit zero length matters as well as the empty body: it tells the client that the
        // reply is over.
        QCOMPARE(reply->header("Content-Length"), QByteArray("0"));
    }

    void versions_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QString>("version");
        QTest::newRow("oldest") << QByteArray(R"({"protocolVersion":"2024-11-05"})") << "2024-11-05";
        QTest::newRow("middle") << QByteArray(R"({"protocolVersion":"2025-03-26"})") << "2025-03-26";
        // A known version is echoed back; anything else, be it a later date, an empty string, a
        // number or no params at all, falls back to 2025-06-18 without an error.
        QTest::newRow("unknown") << QByteArray(R"({"protocolVersion":"2030-01-01"})") << "2025-06-18";
        QTest::newRow("empty") << QByteArray(R"({"protocolVersion":""})") << "2025-06-18";
        QTest::newRow("not a string") << QByteArray(R"({"protocolVersion":20241105})") << "2025-06-18";
        QTest::newRow("no params") << QByteArray() << "2025-06-18";
    }

    void versions()
    {
        QFETCH(QByteArray, params);
        QFETCH(QString, version);
        QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"initialize")";
        // The body is built as text so that the "no params" row can leave the member out
        // altogether, not send it empty. The opening literal has no closing brace; that is added
        // after the optional part.
        if (!params.isEmpty())
            body += R"(,"params":)" + params;
        body += '}';
        const Client reply = post(body);
        const QJsonObject result = json(reply->body()).toObject().value("result").toObject();
        QCOMPARE(result.value("protocolVersion").toString(), version);
        QCOMPARE(result.value("capabilities").toObject(), json(R"({"tools":{"listChanged":false}})").toObject());
        QCOMPARE(result.value("serverInfo").toObject(),
                 (QJsonObject{{"name", "VezoRivev"}, {"version", QStringLiteral(VZ_APP_VERSION)}}));
        QCOMPARE(result.value("instructions").toString(), McpJsonRpc::instructions());
    }

    void toolList()
    {
        // The host is taken away while the server is already running, so this also covers swapping
        // it between requests. Without a host, listing still succeeds with an empty array, but
        // calling a tool is an internal error, -32603.
        m_server->setToolHost(nullptr);
        QCOMPARE(json(post(R"({"id":1,"method":"tools/list"})")->body()),
                 json(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})"));
        QCOMPARE(json(post(R"({"id":2,"method":"tools/call","params":{"name":"x"}})")->body()),
                 json(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"MCP 工具宿主不可用"}})"));
        m_server->setToolHost(m_host);
        m_host->setTools(QJsonArray{QJsonObject{{"name", "play"}}});
        QCOMPARE(json(post(R"({"id":1,"method":"tools/list"})")->body()),
                 json(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"play"}]}})"));
    }

    void toolResults_data()
    {
        QTest::addColumn<bool>("ok");
        // QtTest stores a plain string literal streamed into a row as a QString, so this column
        // must be QString. The result column is bytes and needs the explicit QByteArray.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonObject>("structured");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("ok, nothing structured") << true << "好" << QJsonObject()
                                                << QByteArray(R"({"content":[{"type":"text","text":"好"}]})");
        QTest::newRow("ok, structured") << true << "done" << QJsonObject{{"a", 1}}
                                        << QByteArray(R"({"content":[{"type":"text","text":"done"}],"structuredContent":{"a":1}})");
        // Structured content is sent only for a successful call that has some: {"a":1} appears in
        // the row above but not here. In turn isError is present only on failure; a success leaves
        // it out and does not say false.
        QTest::newRow("failed drops structured") << false << "no" << QJsonObject{{"a", 1}}
                                                 << QByteArray(R"({"content":[{"type":"text","text":"no"}],"isError":true})");
        QTest::newRow("empty text") << false << "" << QJsonObject()
                                    << QByteArray(R"({"content":[{"type":"text","text":""}],"isError":true})");
    }

    void toolResults()
    {
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QJsonObject, structured);
        QFETCH(QByteArray, result);
        ScriptedToolHost::Script script;
        script.ok = ok;
        script.text = text;
        script.structured = structured;
        m_host->script("t", script);
        const Client reply = post(toolCall(4, "t"));
        // The whole object is compared, so a member too many fails the test just as a missing one
        // does.
        QCOMPARE(json(reply->body()).toObject(), (QJsonObject{{"jsonrpc", "2.0"}, {"id", 4}, {"result", json(result)}}));
        QCOMPARE(m_host->calls().size(), 1);
        QCOMPARE(m_host->calls().first().name, QStringLiteral("t"));
        QCOMPARE(m_host->calls().first().arguments, (QJsonObject{{"n", 3}}));
    }

    // A tool call without an id is not treated as a notification: the tool runs and a 200 comes
    // back, only without an id member. This differs from an unknown method without an id, which
    // gets 202.
    void toolCallWithoutIdRuns()
    {
        const Client reply = post(R"({"method":"tools/call","params":{"name":"t"}})");
        QCOMPARE(m_host->calls().size(), 1);
        QCOMPARE(reply->status(), 200);
        QVERIFY(!json(reply->body()).toObject().contains("id"));
    }

    // A batch waits for its slow tool and goes out once, with the tool's
    // answer where it came; a host answering twice does not count twice.
    void batchWithSlowToolSentOnce()
    {
        ScriptedToolHost::Script slow;
        slow.mode = ScriptedToolHost::Mode::Later;
        m_host->script("slow", slow);
        ScriptedToolHost::Script twice;
        twice.mode = ScriptedToolHost::Mode::Twice;
        m_host->script("twice", twice);
        RawHttpClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(RawHttpClient::post("/mcp", "[" + toolCall(1, "slow") + "," + toolCall(2, "twice") + R"(,{"id":3,"method":"ping"}])"));
        // The reply can only be judged as held back once the slow call has reached the host, so
        // this waits for that first. QTRY_COMPARE keeps the event loop running meanwhile, which
        // the server needs to read the request.
        QTRY_COMPARE(m_host->pendingCount(), 1);
        // Nothing may be sent yet, although "twice" and the ping are done. If the second answer of
        // "twice" counted, it would make three answers for three elements, and the batch could
        // leave without id 1.
        QVERIFY(!client.waitForBytes("HTTP/1.1", 200));
        QVERIFY(m_host->answerPending());
        QVERIFY(client.waitForClose());
        QCOMPARE(client.received().count("HTTP/1.1"), 1);
        const QJsonArray answers = json(client.body()).toArray();
        QCOMPARE(answers.size(), 3);
        // Answers stand in the order they arrived, not in the order of the request: the elements
        // went out as 1, 2, 3 and come back as 2, 3, 1, because the slow one finished last.
        QCOMPARE(answers.at(0).toObject().value("id").toInt(), 2);
        QCOMPARE(answers.at(1).toObject().value("id").toInt(), 3);
        QCOMPARE(answers.at(2).toObject().value("id").toInt(), 1);
    }

    // A batch is bounded by its entries and by the bytes of its reply; past
    // either it gets one error object, and past the bytes the elements not
    // yet run never run.
    void batchBounds_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        const QByteArray ping = R"({"id":1,"method":"ping"})";
        const int entries = int(McpJsonRpc::kMaxBatchEntries);
        // All pings share id 1, and the accepted row still expects one answer per element, so
        // repeated ids in a batch are not merged.
        QTest::newRow("entries at the cap") << ping << entries << false;
        QTest::newRow("entries past the cap") << ping << entries + 1 << true;
        QTest::newRow("reply past the cap") << toolCall(1, "big") << 200 << true;
    }

    void batchBounds()
    {
        QFETCH(QByteArray, element);
        QFETCH(int, count);
        QFETCH(bool, refused);
        // Each "big" answer is about 64 KiB, so 200 of them pass the reply cap.
        ScriptedToolHost::Script big;
        big.structured = QJsonObject{{"blob", QString(64 * 1024, QLatin1Char('x'))}};
        m_host->script("big", big);
        QByteArray body = "[" + element;
        // Starts at 1 because the first element is already in the body; a count of 3 adds two
        // more, each with its comma in front.
        for (int i = 1; i < count; ++i)
            body += "," + element;
        body += "]";
        const Client reply = post(body);
        QCOMPARE(reply->status(), 200);
        QVERIFY(reply->body().size() <= McpJsonRpc::kMaxBatchReplyBytes);
        if (!refused) {
            QCOMPARE(json(reply->body()).toArray().size(), count);
            return;
        }
        // One error object replaces the whole array, and its id is null because it stands for no
        // single element. Answers already gathered are not sent.
        QCOMPARE(json(reply->body()),
                 json(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batch too large"}})"));
        // Each answer carries at least 64 KiB, so the cap divided by 64 KiB is the most that can
        // fit, and one more call may run and cross it. With a cap of 1 MiB that would allow 16 + 1
        // = 17 calls, not 200.
        QVERIFY(m_host->calls().size() <= McpJsonRpc::kMaxBatchReplyBytes / (64 * 1024) + 1);
    }

    // An oversized batch on an event stream is one error event; a tool of it
    // that answers afterwards adds nothing.
    void oversizedBatchAnsweredOnce()
    {
        ScriptedToolHost::Script slow;
        slow.mode = ScriptedToolHost::Mode::Later;
        m_host->script("slow", slow);
        ScriptedToolHost::Script big;
        big.structured = QJsonObject{{"blob", QString(64 * 1024, QLatin1Char('x'))}};
        m_host->script("big", big);
        RawHttpClient stream;
        QVERIFY(stream.connectTo(m_server->port()));
        stream.send(RawHttpClient::request("GET", "/sse"));
        QVERIFY(stream.waitForEvents(1));
        // The slow call comes first so that it is already running when the big answers overflow
        // the batch. Placed last, it would be among the elements that never run, and nothing would
        // be left to answer late.
        QByteArray body = "[" + toolCall(1, "slow");
        for (int i = 0; i < 200; ++i)
            body += "," + toolCall(2, "big");
        body += "]";
        // The first event on the stream carries in its data the address to post to. A post there
        // is only acknowledged with 202, and the answers arrive as further events on the stream.
        const QByteArray endpoint = stream.events().first().data;
        QCOMPARE(Client(RawHttpClient::exchange(m_server->port(), RawHttpClient::post(endpoint, body)))->status(), 202);
        QVERIFY(stream.waitForEvents(2));
        QCOMPARE(json(stream.events().at(1).data).toObject().value("error").toObject().value("code").toInt(), -32600);
        // True here means that the slow call was still open, so the error event went out without
        // waiting for it. The next line then gives a stray third event 200 ms to show up.
        QVERIFY(m_host->answerPending());
        QVERIFY(!stream.waitForEvents(3, 200));
    }

    // A tool that never answers holds its connection until the client leaves;
    // then nothing of it stays behind.
    void toolThatNeverAnswers()
    {
        ScriptedToolHost::Script never;
        never.mode = ScriptedToolHost::Mode::Never;
        m_host->script("never", never);
        RawHttpClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(RawHttpClient::post("/mcp", "[" + toolCall(1, "never") + R"(,{"id":2,"method":"ping"}])"));
        QTRY_COMPARE(m_host->calls().size(), 1);
        // The ping's result is ready but stays back with the batch, since one element is still
        // open.
        QVERIFY(!client.waitForBytes("HTTP/1.1", 200));
        QCOMPARE(m_server->connectionCount(), 1);
        QCOMPARE(m_server->sessionCount(), 1);
        client.close();
        // Closing is noticed through the event loop, hence the retry. The session count is then
        // compared without one: the session must be gone by the time its connection is.
        QTRY_COMPARE(m_server->connectionCount(), 0);
        QCOMPARE(m_server->sessionCount(), 0);
    }

    void lateAnswerOnSessionStream()
    {
        ScriptedToolHost::Script slow;
        slow.mode = ScriptedToolHost::Mode::Later;
        m_host->script("slow", slow);
        RawHttpClient stream;
        QVERIFY(stream.connectTo(m_server->port()));
        stream.send(RawHttpClient::request("GET", "/sse"));
        QVERIFY(stream.waitForEvents(1));
        const QByteArray endpoint = stream.events().first().data;
        const Client accepted(RawHttpClient::exchange(m_server->port(), RawHttpClient::post(endpoint, toolCall(9, "slow"))));
        QCOMPARE(accepted->status(), 202);
        // A plain compare, with no retry: once the 202 is in, the tool call must already have been
        // handed to the host.
        QCOMPARE(m_host->pendingCount(), 1);
        QVERIFY(m_host->answerPending());
        QVERIFY(stream.waitForEvents(2));
        QCOMPARE(stream.events().at(1).name, QByteArray("message"));
        // Id 9 ties the event to the post made on another connection; only the endpoint address
        // links the two.
        QCOMPARE(json(stream.events().at(1).data).toObject().value("id").toInt(), 9);
    }

    void lateAnswerDroppedWhenClientLeft()
    {
        ScriptedToolHost::Script slow;
        slow.mode = ScriptedToolHost::Mode::Later;
        m_host->script("slow", slow);
        RawHttpClient stream; // another session's stream hears nothing of it
        QVERIFY(stream.connectTo(m_server->port()));
        stream.send(RawHttpClient::request("GET", "/sse"));
        QVERIFY(stream.waitForEvents(1));
        RawHttpClient client;
        QVERIFY(client.connectTo(m_server->port()));
        client.send(RawHttpClient::post("/mcp", toolCall(1, "slow")));
        QTRY_COMPARE(m_host->pendingCount(), 1);
        client.close();
        // The post had a session of its own beside the stream's, so the count falls from 2 to 1
        // when the server has noticed the departure. Answering before that would test a client
        // still connected, not one that left.
        QTRY_COMPARE(m_server->sessionCount(), 1);
        // The host still holds the call after its client has gone, so the answer really is
        // delivered to the server, which must drop it.
        QVERIFY(m_host->answerPending());
        QVERIFY(!stream.waitForEvents(2, 200));
        QVERIFY(client.received().isEmpty());
        // The server goes on as before.
        QCOMPARE(post(R"({"id":1,"method":"ping"})")->status(), 200);
    }
};

// Supplies main() with an application object, whose event loop the sockets depend on. The moc file
// is included below because a Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestMcpJsonRpc)
#include "tst_mcpjsonrpc.moc"
