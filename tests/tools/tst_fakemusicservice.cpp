/*
 * Checks the fake HTTP service over real local connections: route matching, recorded requests,
 * byte ranges, slowed and broken answers, live streams and the limit on request heads. One service
 * listens for the whole run and is reset before each test, so a test registers its routes, sends
 * requests with `get` or its own request, and waits with `waitFinished`. Handlers run in the
 * test's own event loop, which has to keep turning for answers to arrive. The last two tests leave
 * that service aside and check the standalone program and the generated audio.
 */
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

// The fake service is what every client test stands on: these tests make sure
// it speaks HTTP the way the tests rely on.
class TestFakeMusicService : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    QNetworkAccessManager m_manager;

    // The caller owns the returned reply. An empty `range` sends no Range header at all.
    QNetworkReply* get(const QString& path, const QByteArray& range = {})
    {
        QNetworkRequest request(m_service.url(path));
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        return m_manager.get(request);
    }

    // True means finished, not successful, so callers check the status or error themselves. False
    // means that ten seconds went by.
    static bool waitFinished(QNetworkReply* reply)
    {
        // A reply that is already finished will not emit the signal again, so waiting for it would
        // run into the timeout.
        if (reply->isFinished())
            return true;
        QSignalSpy finished(reply, &QNetworkReply::finished);
        return finished.wait(10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
    }

    void init()
    {
        // Forgets earlier requests but keeps listening, so request counts start from 0 in each
        // test while the port stays the same.
        m_service.reset();
    }

    void recordsRequestsAndMatchesRoutes()
    {
        // Path parts starting with a colon match any value and hand it to the handler under that
        // name.
        m_service.on("POST", QStringLiteral("/api/items/:id/tags/:tag"), [](FakeExchange* ex) {
            ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("id"), ex->request().params.value(QStringLiteral("id"))},
                                                     {QStringLiteral("tag"), ex->request().params.value(QStringLiteral("tag"))}}));
        });
        // %E6%96%B0 is the UTF-8 form of 新. Both the parameter and the recorded path must come out
        // decoded, with the query kept apart from the path.
        QNetworkRequest request(m_service.url(QStringLiteral("/api/items/12/tags/%E6%96%B0?x=1&y=two")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("X-Probe", "p");
        QScopedPointer<QNetworkReply> reply(m_manager.post(request, QByteArray("{\"a\":1}")));
        QVERIFY(waitFinished(reply.data()));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject(),
                 (QJsonObject{{QStringLiteral("id"), QStringLiteral("12")}, {QStringLiteral("tag"), QStringLiteral("新")}}));

        const FakeRequest got = m_service.lastRequest();
        QCOMPARE(got.method, QByteArray("POST"));
        QCOMPARE(got.path, QStringLiteral("/api/items/12/tags/新"));
        QCOMPARE(got.query.queryItemValue(QStringLiteral("y")), QStringLiteral("two"));
        // The header was sent as X-Probe, so this lookup in lower case shows that names match
        // regardless of case.
        QCOMPARE(got.header("x-probe"), QByteArray("p"));
        QCOMPARE(got.json().value(QStringLiteral("a")).toInt(), 1);

        QScopedPointer<QNetworkReply> missing(get(QStringLiteral("/api/nothing")));
        QVERIFY(waitFinished(missing.data()));
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        // The request that matched no route is counted too.
        QCOMPARE(m_service.requestCount(), 2);
    }

    void rangesOnByteBodies_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("no range") << QByteArray() << 200 << QByteArray() << QByteArray("0123456789");
        // Both ends are included, so 2-4 is three bytes. In this body each byte is the digit of
        // its own offset, which makes the expected parts easy to read.
        QTest::newRow("closed range") << QByteArray("bytes=2-4") << 206 << QByteArray("bytes 2-4/10") << QByteArray("234");
        QTest::newRow("open range") << QByteArray("bytes=7-") << 206 << QByteArray("bytes 7-9/10") << QByteArray("789");
        // Without a start the number is a length counted from the end: the last two of ten bytes
        // are 8 and 9.
        QTest::newRow("suffix") << QByteArray("bytes=-2") << 206 << QByteArray("bytes 8-9/10") << QByteArray("89");
        // An end past the body is cut back to the last byte, and the header reports the range
        // really sent.
        QTest::newRow("end beyond size") << QByteArray("bytes=8-100") << 206 << QByteArray("bytes 8-9/10") << QByteArray("89");
        // Offset 10 is the first one outside a ten-byte body. Nothing can be sent, so the answer
        // gives the size alone.
        QTest::newRow("start beyond size") << QByteArray("bytes=10-") << 416 << QByteArray("bytes */10") << QByteArray();
    }

    void rangesOnByteBodies()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, body);
        m_service.on("GET", QStringLiteral("/bytes"), FakeResponse::bytes("0123456789", "application/octet-stream"));
        QScopedPointer<QNetworkReply> reply(get(QStringLiteral("/bytes"), range));
        QVERIFY(waitFinished(reply.data()));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        // An absent header reads as an empty array, which is what the row without a range expects.
        QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
        QCOMPARE(reply->rawHeader("Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(reply->readAll(), body);
    }

    void throttleStallAndCloseMidStream()
    {
        const QByteArray body(4000, 'x');
        // At 20000 bytes a second the 4000 bytes take about 200 ms.
        m_service.on("GET", QStringLiteral("/slow"), FakeResponse::bytes(body, "audio/wav").throttle(20000));
        m_service.on("GET", QStringLiteral("/cut"), FakeResponse::bytes(body, "audio/wav").closeAfter(1000));
        m_service.on("GET", QStringLiteral("/stall"), FakeResponse::bytes(body, "audio/wav").stallAfter(500));
        m_service.on("GET", QStringLiteral("/busy"), FakeResponse::fail(503, QStringLiteral("busy")).retryAfter(7));
        m_service.on("GET", QStringLiteral("/late"), FakeResponse::ok().delay(150));

        QElapsedTimer clock;
        clock.start();
        QScopedPointer<QNetworkReply> slow(get(QStringLiteral("/slow")));
        QVERIFY(waitFinished(slow.data()));
        QCOMPARE(slow->readAll(), body);
        // Four pieces have three gaps of 50 ms between them, 150 ms in all; the limit is lower to
        // allow for early timers.
        QVERIFY(clock.elapsed() >= 120); // 1000 bytes every 50 ms

        QScopedPointer<QNetworkReply> cut(get(QStringLiteral("/cut")));
        QVERIFY(waitFinished(cut.data()));
        // A body cut off after 1000 of 4000 bytes must reach the client as an error, not as a
        // short success.
        QVERIFY(cut->error() != QNetworkReply::NoError);

        QScopedPointer<QNetworkReply> stall(get(QStringLiteral("/stall")));
        // The first 500 bytes arrive and then nothing more, while the reply stays open and counts
        // as in flight.
        QTRY_COMPARE_WITH_TIMEOUT(stall->bytesAvailable(), qint64(500), 10000);
        QVERIFY(!stall->isFinished());
        QCOMPARE(m_service.inFlight(), 1);
        stall->abort();
        // The service learns of the abort when the connection closes, a little later, so the count
        // is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.inFlight(), 0, 10000);

        QScopedPointer<QNetworkReply> busy(get(QStringLiteral("/busy")));
        QVERIFY(waitFinished(busy.data()));
        QCOMPARE(busy->rawHeader("Retry-After"), QByteArray("7"));

        clock.restart();
        QScopedPointer<QNetworkReply> late(get(QStringLiteral("/late")));
        QVERIFY(waitFinished(late.data()));
        QVERIFY(clock.elapsed() >= 140);
        QCOMPARE(late->error(), QNetworkReply::NoError);
    }

    void liveStreamPieceByPiece()
    {
        // Clears itself when the exchange is destroyed, so the test cannot keep a dangling
        // pointer.
        QPointer<FakeExchange> stream;
        m_service.on("GET", QStringLiteral("/events"), [&](FakeExchange* ex) {
            stream = ex;
            ex->beginStream();
        });
        QScopedPointer<QNetworkReply> reply(get(QStringLiteral("/events")));
        QByteArray received;
        connect(reply.data(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(stream, 10000);

        // The piece breaks off inside the word "data" and has to arrive as it is before the rest
        // is written. This proves that the service passes pieces on at once and does not collect
        // whole events.
        stream->write("event: status\nda");
        QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("event: status\nda"), 10000);
        stream->write("ta: {}\n\n");
        // `writeEvent` adds the field names and the closing blank line, as the expected text below
        // shows.
        stream->writeEvent("done", "{\"ok\":true}");
        QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("event: status\ndata: {}\n\nevent: done\ndata: {\"ok\":true}\n\n"),
                                  10000);
        QVERIFY(!reply->isFinished());
        stream->finish();
        QVERIFY(waitFinished(reply.data()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);

        // A stream that is dropped half-way ends the reply with an error.
        QScopedPointer<QNetworkReply> dropped(get(QStringLiteral("/events")));
        // The handler runs again for this request and stores its exchange in `stream`; writing has
        // to wait until the stream has begun.
        QTRY_VERIFY_WITH_TIMEOUT(stream && stream->request().connection > 0 && stream->answered(), 10000);
        stream->write("data: half");
        stream->dropConnection();
        QVERIFY(waitFinished(dropped.data()));
        QVERIFY(dropped->error() != QNetworkReply::NoError);
    }

    void countsRequestsInFlight()
    {
        // The handler keeps the exchanges without answering, so all three requests stay open
        // together.
        QList<QPointer<FakeExchange>> held;
        m_service.on("GET", QStringLiteral("/hold"), [&](FakeExchange* ex) { held << ex; });
        // The highest count may come from an earlier test, so the check below accepts a value
        // above 3.
        const int before = m_service.maxInFlight();
        QList<QNetworkReply*> replies;
        // Three stays below the six parallel connections Qt opens to one host, so none of them is
        // queued on the client side.
        for (int i = 0; i < 3; ++i)
            replies << get(QStringLiteral("/hold"));
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 3, 10000);
        QCOMPARE(m_service.inFlight(), 3);
        QVERIFY(m_service.maxInFlight() >= qMax(before, 3));
        for (const auto& ex : held)
            ex->respond(FakeResponse::ok());
        for (QNetworkReply* r : replies)
            QVERIFY(waitFinished(r));
        QCOMPARE(m_service.inFlight(), 0);
        qDeleteAll(replies);
    }

    void refusesOversizedHeads()
    {
        // A raw socket is used because Qt's HTTP client would not send an unfinished request.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_service.port());
        QVERIFY(socket.waitForConnected(10000));
        // The blank line that ends a head is never sent, so the refusal has to come from the size
        // alone.
        socket.write("GET / HTTP/1.1\r\nX-Big: " + QByteArray(FakeMusicService::kMaxHeadBytes + 10, 'a'));
        // Ends on an answer or on a closed connection; bytes received before the close can still
        // be read.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState
                                     || socket.bytesAvailable() > 0, 10000);
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 431"));
        // A head that was refused does not count as a request.
        QCOMPARE(m_service.requestCount(), 0);
    }

    void standaloneServesTheDemoCatalogue()
    {
        QProcess server;
        server.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/fake-music-service"));
        // With port 0 the program picks a free port and prints the number as its first line, which
        // is read below.
        server.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
        server.start();
        QVERIFY(server.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
        bool ok = false;
        const int port = server.readLine().trimmed().toInt(&ok);
        QVERIFY(ok && port > 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

        QScopedPointer<QNetworkReply> file(m_manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/api/music/file/1")))));
        QVERIFY(waitFinished(file.data()));
        const QJsonObject root = QJsonDocument::fromJson(file->readAll()).object();
        QCOMPARE(root.value(QStringLiteral("success")), QJsonValue(true));
        const QString link = root.value(QStringLiteral("data")).toObject().value(QStringLiteral("url")).toString();
        // The link is relative to the server's root, so it can be joined to the base address as it
        // stands.
        QVERIFY(link.startsWith(QLatin1Char('/')));

        QNetworkRequest audioRequest(QUrl(base + link));
        // Bytes 0 to 43 are exactly the 44-byte WAV header. "RIFF" stands at its start and "WAVE"
        // at offset 8, after the four-byte size.
        audioRequest.setRawHeader("Range", "bytes=0-43");
        QScopedPointer<QNetworkReply> audio(m_manager.get(audioRequest));
        QVERIFY(waitFinished(audio.data()));
        QCOMPARE(audio->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        const QByteArray head = audio->readAll();
        QVERIFY(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE");

        // The server must end in good time when asked to, without being killed.
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }

    void demoAudioIsAValidWav()
    {
        // One second at 8000 Hz is 8000 samples of two bytes, so the file has 16044 bytes.
        const QByteArray wav = FakeMusicCatalogue::sineWav(440.0, 1000, 8000);
        QCOMPARE(wav.size(), 44 + 8000 * 2);
        // The size at offset 4 leaves out the first eight bytes, giving 16036; the one at offset
        // 40 counts the samples alone, 16000. Players rely on both.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(8000 * 2));
        QVERIFY(!QImage::fromData(FakeMusicCatalogue::coverPng(1)).isNull());
    }
};

QTEST_MAIN(TestFakeMusicService)
#include "tst_fakemusicservice.moc"
