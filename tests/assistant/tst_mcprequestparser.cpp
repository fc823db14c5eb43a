// The assistant server's request parser on bytes alone: when a request is
// complete, what it reads from the header block, and what it refuses.

#include "assistant/McpRequestParser.h"

#include <QtTest>

using State = McpRequestParser::State;

// Each case hands parse() a complete buffer and looks only at the returned Result, so no server or
// socket is involved and no state passes between rows.
class TestMcpRequestParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The enum travels as int so that the column needs no metatype of its own. The status is 0
        // except in refused rows, where it is the HTTP code to answer with.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const int incomplete = int(State::Incomplete);
        const int complete = int(State::Complete);
        const int refused = int(State::Refused);
        QTest::newRow("no blank line yet") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << incomplete << 0 << QByteArray();
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: x\n\n") << incomplete << 0 << QByteArray();
        QTest::newRow("body short by one") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab") << incomplete << 0 << QByteArray();
        QTest::newRow("body exact") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << complete << 0 << QByteArray("abc");
        QTest::newRow("bytes after body") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef") << complete << 0 << QByteArray("abc");
        QTest::newRow("no length, body dropped") << QByteArray("POST / HTTP/1.1\r\n\r\nabc") << complete << 0 << QByteArray();
        // A length that is not a number counts as none, so the request is complete with an empty
        // body; a negative number is refused with 400.
        QTest::newRow("length abc") << QByteArray("POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\nxyz") << complete << 0 << QByteArray();
        // Names match whatever their case and the later line replaces the earlier. Had 9 won, the
        // three bytes would have left the request incomplete.
        QTest::newRow("last length wins") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 9\r\ncontent-length: 1\r\n\r\nxyz") << complete << 0 << QByteArray("x");
        QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << refused << 400 << QByteArray();
        QTest::newRow("one word") << QByteArray("GET\r\n\r\n") << refused << 400 << QByteArray();
        QTest::newRow("body at the bound") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n") << incomplete << 0 << QByteArray();
        // The declared length alone decides: 4194304 is 4 * 1024 * 1024 and merely waits for its
        // body, while one more is refused before any body byte arrives.
        QTest::newRow("body over the bound") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n") << refused << 413 << QByteArray();
        // The request line with its line end is 16 bytes and "X: " is 3, so 16384 - 19 letters
        // make exactly 16384 bytes, not counting the closing CRLF CRLF. The next row has one
        // letter more.
        QTest::newRow("header block at the bound")
            << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(16 * 1024 - 19, 'a') + "\r\n\r\n") << complete << 0 << QByteArray();
        QTest::newRow("header block over the bound")
            << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(16 * 1024 - 18, 'a') + "\r\n\r\n") << refused << 431 << QByteArray();
    }

    void states()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const McpRequestParser::Result result = McpRequestParser::parse(bytes);
        QCOMPARE(int(result.state), state);
        QCOMPARE(result.status, status);
        QCOMPARE(result.request.body, body);
    }

    void headerBlock()
    {
        const McpRequestParser::Result result = McpRequestParser::parse(
            "delete  /mcp?sessionId=a?b HTTP/1.1\r\n"
            "  Mcp-Session-Id :  first \r\n"
            ": no name\r\n"
            "no colon\r\n"
            "MCP-SESSION-ID: second\r\n"
            "X-Empty:\r\n\r\n");
        QCOMPARE(int(result.state), int(State::Complete));
        // Split at single spaces: a double space leaves an empty target.
        QCOMPARE(result.request.method, QStringLiteral("DELETE"));
        QCOMPARE(result.request.path, QString());
        const McpRequestParser::Result target = McpRequestParser::parse("GET /mcp?sessionId=a?b HTTP/1.1\r\n\r\n");
        QCOMPARE(target.request.path, QStringLiteral("/mcp"));
        QCOMPARE(target.request.query, QStringLiteral("sessionId=a?b"));
        // The later line wins here too.
        QCOMPARE(result.request.headers.value("mcp-session-id"), QStringLiteral("second"));
        QCOMPARE(result.request.headers.value("x-empty"), QString());
        // value() gives an empty string for a missing name as well, so only contains() shows that
        // the empty header was kept.
        QVERIFY(result.request.headers.contains("x-empty"));
        // The lines without a name or a colon are skipped. The count also proves that names are
        // trimmed: otherwise the padded first spelling would be a third entry.
        QCOMPARE(result.request.headers.size(), 2);
    }
};

QTEST_MAIN(TestMcpRequestParser)
#include "tst_mcprequestparser.moc"
