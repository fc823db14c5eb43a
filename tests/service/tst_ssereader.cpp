/*
 * Feeds hand-written event streams to parseSseEvents() and drainSseReply() and compares the events
 * that come out. The parser tests mostly go through parseAll(), which keeps one buffer, pending
 * name and pending data across pieces. The drain tests put a fake HTTP server behind a network
 * reply: readyRead drives the reads while data comes in, and one last drain after finished
 * delivers an event the server did not close with an empty line. The stream state must therefore
 * be the same object in both kinds of drain.
 */
#include "service/SseReader.h"
#include "support/FakeMusicService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

namespace {

// Every event as "name|data", in order.
QStringList parseAll(const QList<QByteArray>& pieces, bool* withinBounds = nullptr, const SseLimits& limits = {})
{
    // These live outside the loop because the parser leaves an unfinished line or event in them.
    // Fresh ones for each piece would lose whatever spans a cut.
    QStringList events;
    QByteArray buffer;
    QString name;
    QByteArray data;
    bool ok = true;
    for (const QByteArray& piece : pieces) {
        buffer.append(piece);
        // The call stands left of && so that pieces after a failure are still fed. Once false, the
        // result stays false.
        ok = parseSseEvents(buffer, name, data,
                            [&](const QString& n, const QByteArray& d) {
                                events << n + QLatin1Char('|') + QString::fromUtf8(d);
                            },
                            limits)
            && ok;
    }
    if (withinBounds)
        *withinBounds = ok;
    return events;
}

// Line ends are mixed on purpose. An empty data line between two others gives an empty line in the
// message, while one before the first text adds nothing, so "data:" then "data: x" is just "x".
// Field names must match exactly: "Event" and "event " are ignored. The closing name has no empty
// line after it and must yield no event.
const QByteArray kStream = ": keep-alive comment\r\n"
                           "event: status\r\n"
                           "data: {\"state\":\"waiting\"}\r\n"
                           "\r\n"
                           "\r\n"
                           "id: 42\n"
                           "retry: 1000\n"
                           "data: first\n"
                           "data:\n"
                           "data:   second  \n"
                           "\r\n"
                           "Event: ignored\n"
                           "event : ignored too\n"
                           "event:   done \t\n"
                           "\n"
                           "event: 进度\n"
                           "data: 一半\n"
                           "\n"
                           "data:\n"
                           "data: x\n"
                           "\n"
                           "event: pending";

const QStringList kStreamEvents{
    QStringLiteral("status|{\"state\":\"waiting\"}"),
    QStringLiteral("message|first\n\nsecond"),
    QStringLiteral("done|"),
    QStringLiteral("进度|一半"),
    QStringLiteral("message|x"),
};

} // namespace

// QtTest runs the private slots as tests, and a slot named with _data fills the rows for the slot
// of the same name.
class TestSseReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitAnywhereGivesTheSameEvents()
    {
        QCOMPARE(parseAll({kStream}), kStreamEvents);
        // The cut runs up to and including the size, so either piece may be empty. Some cuts fall
        // between a carriage return and its line feed, others inside a multi-byte character.
        for (qsizetype cut = 0; cut <= kStream.size(); ++cut)
            QCOMPARE(parseAll({kStream.left(cut), kStream.mid(cut)}), kStreamEvents);
        QList<QByteArray> bytes;
        for (char c : kStream)
            bytes << QByteArray(1, c);
        QCOMPARE(parseAll(bytes), kStreamEvents);
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");

        // Without a line feed the whole input is one unfinished line, so nothing can be
        // dispatched.
        QTest::newRow("carriage returns alone end no line") << QByteArray("data: a\rdata: b\r\r") << QStringList();
        QTest::newRow("line of a lone carriage return dispatches")
            << QByteArray("data: a\n\r\n") << QStringList{QStringLiteral("message|a")};
        QTest::newRow("event without data") << QByteArray("event: ping\n\n") << QStringList{QStringLiteral("ping|")};
        QTest::newRow("later event line replaces the name")
            << QByteArray("event: a\nevent: b\ndata: 1\n\n") << QStringList{QStringLiteral("b|1")};
        QTest::newRow("name does not carry over")
            << QByteArray("event: a\ndata: 1\n\ndata: 2\n\n")
            << QStringList{QStringLiteral("a|1"), QStringLiteral("message|2")};
        // "data" and "event" without a colon set nothing, so no event is pending when the empty
        // line comes.
        QTest::newRow("unknown fields and colonless lines") << QByteArray("foo: bar\ndata\nevent\n\n") << QStringList();
        QTest::newRow("comment keeps the pending event")
            << QByteArray("event: a\n: note\nid: 3\ndata: 1\n\n") << QStringList{QStringLiteral("a|1")};
        QTest::newRow("incomplete last event is kept back") << QByteArray("data: 1\n") << QStringList();
    }

    void framing()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QCOMPARE(parseAll({stream}), events);
    }

    void handlerRunsBeforeTheNextLine()
    {
        QByteArray buffer("data: 1\n\ndata: 2\n\n");
        QString name;
        QByteArray data;
        QList<QByteArray> seen;
        // The handler looks at the parser's own pending data during delivery. It must already be
        // empty by then, or the first event's text could run into the second.
        parseSseEvents(buffer, name, data, [&](const QString&, const QByteArray& d) {
            seen << d;
            // What is left is exactly the unread rest of the stream.
            if (d == "1")
                QCOMPARE(data, QByteArray());
        });
        QCOMPARE(seen, (QList<QByteArray>{"1", "2"}));
        QVERIFY(buffer.isEmpty());
    }

    void oversizedLineOrEventEndsTheStream_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("events");

        // The first event is already out when 40 bytes without a line feed pass the limit of 32,
        // and the piece after that must not revive the stream.
        QTest::newRow("line without a line feed") << QList<QByteArray>{"data: 1\n\n", QByteArray(40, 'a'), "more"}
                                                  << QStringList{QStringLiteral("message|1")};
        QTest::newRow("one long line in one piece") << QList<QByteArray>{"data: " + QByteArray(40, 'b') + "\n\n"}
                                                    << QStringList();
        // Each line is 16 bytes and passes the line limit of 32. The event fails as a whole: five
        // times 10 data bytes is 50, over 40.
        QTest::newRow("event from many short lines")
            << QList<QByteArray>{QByteArray("data: 0123456789\n").repeated(5), "\n"} << QStringList();
    }

    void oversizedLineOrEventEndsTheStream()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, events);
        bool withinBounds = true;
        SseLimits limits;
        limits.maxLineBytes = 32;
        limits.maxEventBytes = 40;
        QCOMPARE(parseAll(pieces, &withinBounds, limits), events);
        QVERIFY(!withinBounds);
        // Just below the bounds everything passes.
        QCOMPARE(parseAll({"data: " + QByteArray(25, 'c') + "\n\n"}, &withinBounds, limits).size(), 1);
        // The line was 6 + 25 = 31 bytes against 32, and its data 25 against 40.
        QVERIFY(withinBounds);
    }

    // The stem stream's read step against a real server writing piece by piece.
    void drainTerminalEventsAndFinalFlush_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("delivered");

        QTest::newRow("last event flushed at the end")
            << 200 << QList<QByteArray>{"event: queued\ndata: {\"jobId\":\"j\"}\n\n", "event: done\ndata: {\"ok\":true}"}
            << QStringList{QStringLiteral("queued"), QStringLiteral("done")};
        QTest::newRow("nothing after done, even in the same piece")
            << 200 << QList<QByteArray>{"event: done\ndata: {}\n\nevent: chunk\ndata: {}\n\n", "event: meta\ndata: {}\n\n"}
            << QStringList{QStringLiteral("done")};
        QTest::newRow("error is terminal too")
            << 200 << QList<QByteArray>{"event: error\ndata: {\"message\":\"m\"}\n\n", "event: done\ndata: {}\n\n"}
            << QStringList{QStringLiteral("error")};
        // A list is valid JSON but not an object, so this "done" is neither delivered nor
        // terminal, and "start" still arrives.
        QTest::newRow("non-object data dropped without ending delivery")
            << 200 << QList<QByteArray>{"event: done\ndata: [1]\n\n", "event: start\ndata: {}\n\n"}
            << QStringList{QStringLiteral("start")};
        // This "done" has no data line, and empty data is not a JSON object either.
        QTest::newRow("a lone pending name is not flushed")
            << 200 << QList<QByteArray>{"event: start\ndata: {}\n\n", "event: done\n\n"}
            << QStringList{QStringLiteral("start")};
        QTest::newRow("other status never read")
            << 403 << QList<QByteArray>{"event: done\ndata: {}\n\n"} << QStringList();
    }

    void drainTerminalEventsAndFinalFlush()
    {
        QFETCH(int, status);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, delivered);

        FakeMusicService service;
        QVERIFY(service.listen());
        FakeResponse events = FakeResponse::events(pieces, 20);
        events.status = status;
        service.on("GET", QStringLiteral("/stream"), events);

        QNetworkAccessManager manager;
        QNetworkRequest request(service.url(QStringLiteral("/stream")));
        request.setRawHeader("Accept", "text/event-stream");
        QNetworkReply* reply = manager.get(request);
        // The slot below captures by value. The shared pointer lets it and the final drain work on
        // one state, where a plain object would be copied into the lambda.
        auto state = std::make_shared<SseStreamState>();
        QStringList got;
        const SseJsonCallback onEvent = [&got](const QString& name, const QVariantMap&) { got << name; };
        connect(reply, &QNetworkReply::readyRead, this, [=] { drainSseReply(reply, *state, onEvent, false); });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // With true the stream counts as ended, so an event still pending is delivered now.
        drainSseReply(reply, *state, onEvent, true);
        QCOMPARE(got, delivered);
        QCOMPARE(state->terminal, delivered.contains(QLatin1String("done")) || delivered.contains(QLatin1String("error")));
        if (status != 200)
            QVERIFY(!reply->readAll().isEmpty()); // the body stays for the end handling
        delete reply;
    }

    void drainStopsAnOversizedStream()
    {
        // 106 bytes with no line feed, against a line limit of 64, so the overflow must be noticed
        // while the line is still unfinished.
        QByteArray line = "data: " + QByteArray(100, 'z');
        FakeMusicService service;
        QVERIFY(service.listen());
        service.on("GET", QStringLiteral("/stream"), FakeResponse::events({"event: start\ndata: {}\n\n", line}, 10));
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(service.url(QStringLiteral("/stream"))));
        SseStreamState state;
        state.limits.maxLineBytes = 64;
        QStringList got;
        bool withinBounds = true;
        const SseJsonCallback onEvent = [&got](const QString& name, const QVariantMap&) { got << name; };
        connect(reply, &QNetworkReply::readyRead, this,
                [&] { withinBounds = drainSseReply(reply, state, onEvent, false) && withinBounds; });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // The overflow is remembered in the state: a later drain, even the final one, still
        // reports failure.
        QVERIFY(!drainSseReply(reply, state, onEvent, true));
        QVERIFY(!withinBounds);
        QVERIFY(state.overflowed);
        QVERIFY(state.buffer.isEmpty());
        QCOMPARE(got, QStringList{QStringLiteral("start")});
        delete reply;
    }
};

// The include below is needed because a Q_OBJECT class declared in a .cpp file must have its moc
// output in the same file.
QTEST_MAIN(TestSseReader)
#include "tst_ssereader.moc"
