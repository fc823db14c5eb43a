/*
 * Checks a streaming media device against a fake HTTP service on loopback: read directly, through
 * the relay URL it offers to players, and inside the player engine. A typical test registers a
 * canned response on the shared service, starts a device on that path, reads it on a pool thread
 * and compares both the bytes and the return codes, where 0 means the end and -1 a failure.
 * Blocking reads stay off the test thread, which keeps its event loop turning so that signals
 * arrive and timeouts can be noticed. A route has to be registered before the device starts, since
 * starting sends the request. The service is reset before each test, so no route carries over.
 */
#include "playback/HttpMediaDevice.h"
#include "playback/LoopbackMediaRelay.h"
#include "playback/PlayerEngine.h"

#include "support/AudioFixtures.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <cstring>
#include <new>

namespace {

// Result of reads made on a worker thread, as the media framework makes them.
struct ReadResult
{
    // Joined results of the positive reads; the closing 0 or -1 adds nothing here.
    QByteArray bytes;
    // The last entry tells how reading ended: 0 at the end of data, -1 on failure, or a positive
    // count when the limit was reached first.
    QList<qint64> returns; // every readData result, in order
};

// Reads until a call returns 0 or -1 (or `limit` bytes came) on a pool thread.
QFuture<ReadResult> readOnWorker(HttpMediaDevice* device, qint64 limit = -1)
{
    // The task holds the bare pointer, so the device has to outlive the future.
    return QtConcurrent::run([device, limit] {
        ReadResult result;
        char buffer[65536];
        for (;;) {
            // Never asks for more than the limit leaves. With a limit of 20000 and 12000 bytes in
            // hand the next request is for 8000; once all 20000 are there it is 0 and the loop
            // ends without another read, which could otherwise wait for data the test doesn't
            // want.
            const qint64 want = limit < 0 ? qint64(sizeof buffer) : qMin<qint64>(sizeof buffer, limit - result.bytes.size());
            if (want <= 0)
                break;
            // May block until data arrives, which is why this runs on a pool thread and not on the
            // test's own.
            const qint64 n = device->read(buffer, want);
            result.returns.append(n);
            if (n <= 0)
                break;
            result.bytes.append(buffer, n);
        }
        return result;
    });
}

QByteArray pattern(int size)
{
    // Uninitialized is fine because the loop writes each byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // The i / 251 term keeps the sequence from repeating every 256 bytes, as i * 7 alone would:
    // byte 0 is 0 and byte 256 is 1. Data served from a wrong offset therefore shows up in a
    // comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

bool waitFinished(const QFuture<ReadResult>& future, int timeoutMs = 15000)
{
    // Runs the event loop while waiting, so queued signals are delivered meanwhile. Check its
    // result before calling result() on the future, which would block the test thread without a
    // time limit.
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

// Spool files of streaming devices in this process's temporary folder.
int spoolFileCount()
{
    // Counts by file name, so files of other devices are included; compare with a count taken
    // earlier rather than with zero.
    int count = 0;
    QDirIterator it(QDir::tempPath(), {QStringLiteral("vezorivev-stream-*")}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Waits until every task queued on the device's network thread so far has run.
bool drainNetworkThread(HttpMediaDevice* device)
{
    // Shared with the queued task, so the flag still exists if the wait below gives up before the
    // task has run. It is atomic because the network thread sets it while this thread polls it.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    device->postToNetworkThread([ran] { *ran = true; });
    return QTest::qWaitFor([&] { return ran->load(); }, 10000);
}

// A raw loopback connection to a relay, for clients that misbehave.
std::unique_ptr<QTcpSocket> connectTo(const QUrl& url)
{
    // A null result means nobody accepts connections on that port any more, which one test uses to
    // see that the relay has closed. A successful connect proves less: the system can complete it
    // from the listening queue before the relay has taken the connection.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    if (!socket->waitForConnected(10000))
        return nullptr;
    return socket;
}

} // namespace

// The streaming device against the fake service on loopback: real sockets,
// throttled, stalled, ranged and failing bodies; reads on worker threads.
class TestHttpMediaDevice : public QObject
{
    Q_OBJECT

private:
    // Declared before the tests' own devices and engines exist and shared by all tests, so the
    // service outlives whatever connects to it.
    FakeMusicService m_service;
    QTemporaryDir m_dir;
    QByteArray m_wav; // 12 s of 440 Hz, 16-bit stereo: about 2 MB

    // For tests that need no setting in place before the request goes out. Those that set a body
    // limit, a relay timeout or a hook first build the device by hand.
    std::unique_ptr<HttpMediaDevice> startDevice(const QString& path)
    {
        auto device = std::make_unique<HttpMediaDevice>(m_service.url(path));
        // Unbuffered, so a read goes straight to the device instead of through QIODevice's own
        // buffer, and the recorded return values are the device's own.
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        device->start();
        return device;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_service.listen());
        QVERIFY(m_dir.isValid());
        m_wav = TestFiles::read(AudioFixtures::tone(m_dir.path(), QStringLiteral("tone"), 12, 440));
        // 12 s at about 176 kB/s gives some 2.1 MB. This also catches a fixture that could not be
        // made or read, and the engine tests rely on the size for their cut-off points.
        QVERIFY(m_wav.size() > 2000000);
    }

    void init()
    {
        // Qt Test calls this before each test function and each data row. The three rows of the
        // size test all request /a and expect to find one recorded request, so they depend on it.
        m_service.reset();
    }

    void sizeComesFromTheHeaders_data()
    {
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("expected");
        // The total of 5000 differs from the 4000 bytes really sent, so the row passes only if the
        // size comes from Content-Range and not from the length of the body.
        QTest::newRow("content-range") << QByteArray("bytes 0-3999/5000") << false << qint64(5000);
        QTest::newRow("content-length") << QByteArray() << false << qint64(4000);
        QTest::newRow("neither") << QByteArray() << true << qint64(-1);
    }

    void sizeComesFromTheHeaders()
    {
        QFETCH(QByteArray, contentRange);
        QFETCH(bool, chunked);
        QFETCH(qint64, expected);
        const QByteArray body = pattern(4000);
        FakeResponse response = chunked ? FakeResponse() : FakeResponse::text(body, 200, "audio/wav");
        if (chunked) {
            // Two halves a second apart: after the first 2000 bytes the body is still open and its
            // size unknown, which is the state the -1 row needs to observe.
            response.chunks = {body.left(2000), body.mid(2000)};
            response.chunkIntervalMs = 1000;
        }
        if (!contentRange.isEmpty())
            response.header("Content-Range", contentRange);
        m_service.on("GET", QStringLiteral("/a"), response);
        auto device = startDevice(QStringLiteral("/a"));
        // Once body bytes are spooled the response head has been handled, so the size checked next
        // is settled as far as the headers can tell.
        QTRY_VERIFY(device->spooledBytes() >= 2000);
        QCOMPARE(device->size(), expected); // on the GUI thread: never waits
        // A reader thread waits for a size; without one in the head it gets
        // the total reported when the body ended.
        QFuture<qint64> sizeOnReader = QtConcurrent::run([&] { return device->size(); });
        QVERIFY(QTest::qWaitFor([&] { return sizeOnReader.isFinished(); }, 10000));
        QCOMPARE(sizeOnReader.result(), qint64(expected < 0 ? 4000 : expected));
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        QCOMPARE(read.result().bytes, body);
        // Holds for the Content-Range row too: 5000 bytes were announced and 4000 came, yet a
        // completed transfer reads as a normal end and not as a failure.
        QCOMPARE(read.result().returns.last(), qint64(0));
        QVERIFY(device->atEnd());
        QVERIFY(!device->hasFailed());
        // The request went out once, from the first byte, with the program's agent.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/a")).size(), 1);
        QVERIFY(!m_service.lastRequest().hasHeader("Range"));
        QVERIFY(m_service.lastRequest().header("User-Agent").startsWith("VezoRivev-PC/"));
    }

    void seekBeyondTheDownloadWaitsForIt()
    {
        const QByteArray body = pattern(600000);
        // At 400000 bytes a second, byte 550000 arrives after roughly 1.4 s, so the seek below
        // lands well ahead of the download.
        m_service.on("GET", QStringLiteral("/slow"), FakeResponse::text(body, 200, "audio/wav").throttle(400000));
        auto device = startDevice(QStringLiteral("/slow"));
        QVERIFY(device->seek(550000)); // at once, beyond what has arrived
        QVERIFY(device->spooledBytes() < 550000);
        // The limit stops the reader at byte 570000, before the end of the body, so the result
        // doesn't depend on how the stream finishes.
        const auto read = readOnWorker(device.get(), 20000);
        QVERIFY(waitFinished(read));
        QCOMPARE(read.result().bytes, body.mid(550000, 20000));
        QVERIFY(!device->seek(-1));
    }

    void seekPastTheEndReadsZero()
    {
        const QByteArray body = pattern(3000);
        m_service.on("GET", QStringLiteral("/b"), FakeResponse::text(body, 200, "audio/wav"));
        auto device = startDevice(QStringLiteral("/b"));
        // A position past the end is accepted; the 3000-byte body shows its effect only at the
        // read, which returns 0 at once as the end and not -1.
        QVERIFY(device->seek(10000));
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        QCOMPARE(read.result().returns, QList<qint64>{0});
    }

    void stalledStreamFailsOnceAndKeepsItsBytes()
    {
        const QByteArray body = pattern(400000);
        // The body is 400000 bytes long but sending stops after 300000 with the connection left
        // open, so only the device's own timeout can end the wait.
        m_service.on("GET", QStringLiteral("/stall"), FakeResponse::text(body, 200, "audio/wav").stallAfter(300000));
        auto device = startDevice(QStringLiteral("/stall"));
        // Set on a device already running; a short limit keeps the test quick.
        device->setReadStallTimeoutMs(400);
        QSignalSpy errors(device.get(), &HttpMediaDevice::fetchError);
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        // Bytes that arrived before the stall are handed out first; the failure shows only once
        // the reader has used them up.
        QCOMPARE(read.result().bytes, body.left(300000));
        QCOMPARE(read.result().returns.last(), qint64(-1));
        // The signal may already have come while waitFinished ran the event loop. wait() then sees
        // no new one and times out, and the count decides.
        QVERIFY(errors.wait(2000) || errors.count() == 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("音频流读取超时"));
        QVERIFY(device->hasFailed());
        // A failed device refuses even a position whose bytes were spooled.
        QVERIFY(!device->seek(0));
        // A second failure keeps the first message and reports nothing more.
        device->failFromAnyThread(QStringLiteral("later"));
        // Gives a wrongly repeated signal time to be delivered before the count is taken.
        QTest::qWait(50);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(device->errorString(), QStringLiteral("音频流读取超时"));
    }

    void errorStatusFailsBeforeAnyBodyIsServed_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }

    void errorStatusFailsBeforeAnyBodyIsServed()
    {
        QFETCH(int, status);
        m_service.on("GET", QStringLiteral("/err"), FakeResponse::text(pattern(50000), status, "audio/wav"));
        auto device = startDevice(QStringLiteral("/err"));
        QSignalSpy errors(device.get(), &HttpMediaDevice::fetchError);
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        QCOMPARE(read.result().bytes, QByteArray());
        // A single -1 and nothing before it: the body of an error response must not reach the
        // decoder as if it were audio.
        QCOMPARE(read.result().returns, QList<qint64>{-1});
        QTRY_COMPARE(errors.count(), 1);
        // The prefix is fixed and the rest has to name the status, so a user can tell a 404 from a
        // 500.
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("音频流请求失败: ")));
        QVERIFY(errors.at(0).at(0).toString().contains(QString::number(status)));
        QCOMPARE(device->spooledBytes(), qint64(0));
        QTest::qWait(50);
        QCOMPARE(errors.count(), 1);
    }

    void streamClosedEarlyFailsAfterItsBytes()
    {
        const QByteArray body = pattern(200000);
        // The connection closes 80000 bytes short of the full body. Unlike a stall this is noticed
        // without waiting for a timeout, but the reader sees the same: the bytes that came, then
        // -1.
        m_service.on("GET", QStringLiteral("/cut"), FakeResponse::text(body, 200, "audio/wav").closeAfter(120000));
        auto device = startDevice(QStringLiteral("/cut"));
        QSignalSpy errors(device.get(), &HttpMediaDevice::fetchError);
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        QCOMPARE(read.result().bytes, body.left(120000));
        QCOMPARE(read.result().returns.last(), qint64(-1));
        QTRY_COMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("音频流请求失败: ")));
    }

    void abortKeepsTheSpooledBytesReadable()
    {
        const QByteArray body = pattern(300000);
        m_service.on("GET", QStringLiteral("/abort"), FakeResponse::text(body, 200, "audio/wav").stallAfter(100000));
        auto device = startDevice(QStringLiteral("/abort"));
        QSignalSpy errors(device.get(), &HttpMediaDevice::fetchError);
        // Waits for everything the service will send before stalling; aborting earlier would make
        // the number of readable bytes vary from run to run.
        QTRY_COMPARE(device->spooledBytes(), qint64(100000));
        device->abort();
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        QCOMPARE(read.result().bytes, body.left(100000));
        // An abort is deliberate, so it reads as an end (0) and reports nothing, where a stall or
        // an early close gives -1 and an error.
        QCOMPARE(read.result().returns.last(), qint64(0));
        QVERIFY(!device->hasFailed());
        QTest::qWait(50);
        QCOMPARE(errors.count(), 0);
    }

    void bodyLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: 100000 bytes pass and the next one makes the device fail.
        QTest::newRow("exactly the limit") << 100000 << true;
        QTest::newRow("one byte more") << 100001 << false;
    }

    void bodyLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        m_service.on("GET", QStringLiteral("/big"), FakeResponse::text(pattern(size), 200, "audio/wav"));
        auto device = std::make_unique<HttpMediaDevice>(m_service.url(QStringLiteral("/big")));
        // Set before start, so the limit is in force when the first bytes arrive.
        device->setMaxBodyBytes(100000);
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        device->start();
        QSignalSpy errors(device.get(), &HttpMediaDevice::fetchError);
        const auto read = readOnWorker(device.get());
        QVERIFY(waitFinished(read));
        if (accepted) {
            QCOMPARE(read.result().bytes.size(), size);
            QCOMPARE(read.result().returns.last(), qint64(0));
        } else {
            // The spool must not grow past the limit even for the moment before the failure. How
            // much it holds by then isn't fixed, hence the upper bound.
            QVERIFY(device->spooledBytes() <= 100000);
            QCOMPARE(read.result().returns.last(), qint64(-1));
            QTRY_COMPARE(errors.count(), 1);
            // The expected text is fixed and doesn't follow the 100000 set for this test.
            QCOMPARE(errors.first().at(0).toString(), QStringLiteral("音频体积超过 500 MiB，已取消播放"));
        }
    }

    void shutdownRetiresOnceAndRemovesTheSpool()
    {
        m_service.on("GET", QStringLiteral("/s"), FakeResponse::text(pattern(100000), 200, "audio/wav").stallAfter(5000));
        auto device = startDevice(QStringLiteral("/s"));
        QTRY_COMPARE(device->spooledBytes(), qint64(5000));

        // Attached before the first shutdown so that both calls are counted; two calls may
        // announce retirement once.
        QSignalSpy retired(device.get(), &HttpMediaDevice::retired);
        device->shutdown();
        device->shutdown();
        QVERIFY(retired.wait(5000));
        QTest::qWait(50);
        QCOMPARE(retired.count(), 1);
        // The bytes are gone with the file; the end of data still reads as the end.
        char c;
        // Seeking still works after a shutdown, unlike after a failure. Position 10 lies inside
        // the 5000 bytes that had arrived, so its read fails; position 5000 is just past them and
        // gives 0.
        QVERIFY(device->seek(10));
        QCOMPARE(device->read(&c, 1), qint64(-1));
        QVERIFY(device->seek(5000));
        QCOMPARE(device->read(&c, 1), qint64(0));
    }

    void relayServesRangesOnlyOnItsToken()
    {
        const QByteArray body = pattern(300000);
        // The 300000 bytes take about half a second, so the first range request below asks for
        // bytes that are likely still on their way and the relay has to wait for them.
        m_service.on("GET", QStringLiteral("/r"), FakeResponse::text(body, 200, "audio/wav").throttle(600000));
        auto device = startDevice(QStringLiteral("/r"));
        QCOMPARE(device->relayUrl().host(), QStringLiteral("127.0.0.1"));

        QNetworkAccessManager manager;
        // Take what is needed from a reply before calling this again: the reply is already marked
        // for deletion, and the event loop run by the next wait may carry that out.
        auto get = [&](const QUrl& url, const QByteArray& range) {
            QNetworkRequest request(url);
            if (!range.isEmpty())
                request.setRawHeader("Range", range);
            QNetworkReply* reply = manager.get(request);
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(15000);
            reply->deleteLater();
            return reply;
        };
        QNetworkReply* ranged = get(device->relayUrl(), "bytes=250000-");
        QCOMPARE(ranged->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        // An open-ended range is answered to the last byte: from 250000 of 300000 that is
        // 250000-299999, or 50000 bytes.
        QCOMPARE(ranged->rawHeader("Content-Range"), QByteArray("bytes 250000-299999/300000"));
        QCOMPARE(ranged->readAll(), body.mid(250000));

        QNetworkReply* whole = get(device->relayUrl(), QByteArray());
        QCOMPARE(whole->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(whole->readAll(), body);

        QUrl wrong = device->relayUrl();
        // Same host and port with another path: the path is the token, and without the right one
        // the relay answers 404.
        wrong.setPath(QStringLiteral("/0123456789abcdef0123456789abcdef"));
        QCOMPARE(get(wrong, QByteArray())->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        // Byte 400000 lies beyond the 300000-byte body, so the range can't be satisfied.
        QCOMPARE(get(device->relayUrl(), "bytes=400000-")->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 416);
    }

    void relayNeverPassesAnErrorBody()
    {
        // The delay lets the player's request reach the relay before the service's status is
        // known, so the relay must hold back its own answer until then.
        m_service.on("GET", QStringLiteral("/e"), FakeResponse::text("<html>oops</html>", 503, "text/html").delay(200));
        auto device = startDevice(QStringLiteral("/e"));
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(device->relayUrl()));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        // The relay reports 502 in its own name with an empty body, neither the service's 503 nor
        // its HTML.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 502);
        QCOMPARE(reply->readAll(), QByteArray());
        delete reply;
    }

    void relayClosesAConnectionThatSendsNoRequest_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        // The head lacks the blank line that would end it, so the request never becomes complete,
        // and receiving some bytes must not spare the connection.
        QTest::newRow("part of a head") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }

    void relayClosesAConnectionThatSendsNoRequest()
    {
        QFETCH(QByteArray, sent);
        m_service.on("GET", QStringLiteral("/q"), FakeResponse::text(pattern(1000), 200, "audio/wav").stallAfter(500));
        auto device = std::make_unique<HttpMediaDevice>(m_service.url(QStringLiteral("/q")));
        // Shortened before start so the relay uses it from its first connection.
        device->setRelayHeadTimeoutMs(300);
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        device->start();
        auto socket = connectTo(device->relayUrl());
        QVERIFY(socket);
        QSignalSpy closed(socket.get(), &QAbstractSocket::disconnected);
        if (!sent.isEmpty())
            socket->write(sent);
        QVERIFY(closed.wait(10000));
        QCOMPARE(socket->readAll(), QByteArray()); // not answered, just closed
    }

    void relayLimitCountsOnlyClientsThatPresentTheToken()
    {
        const QByteArray body = pattern(200000);
        QPointer<FakeExchange> upstream;
        // A handler instead of a canned response: it keeps the exchange, so the test decides when
        // the second half is sent and can fill the relay with connections in between.
        m_service.on("GET", QStringLiteral("/held"), [&](FakeExchange* exchange) {
            upstream = exchange;
            exchange->beginStream(200, {{"Content-Type", "audio/wav"}});
            exchange->write(body.left(100000));
        });
        auto device = startDevice(QStringLiteral("/held"));
        QNetworkAccessManager manager;
        QNetworkReply* player = manager.get(QNetworkRequest(device->relayUrl()));
        // A failing check returns from the test at once; the guard deletes the reply on that path
        // too.
        auto cleanup = qScopeGuard([player] { delete player; });
        QTRY_VERIFY_WITH_TIMEOUT(player->bytesAvailable() > 0, 10000);

        // As many silent connections as the relay serves players.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        // With the player already connected, these would take the relay over its limit if silent
        // connections counted.
        for (int i = 0; i < LoopbackMediaRelay::kMaxClients; ++i) {
            silent.push_back(connectTo(device->relayUrl()));
            QVERIFY(silent.back());
        }
        // Once a request made after them is answered, the relay has taken them all.
        auto probe = connectTo(device->relayUrl());
        QVERIFY(probe);
        probe->write("HEAD " + device->relayUrl().path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Being closed also ends the wait, so a refused probe fails at the next check instead of
        // after ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(probe->bytesAvailable() > 0 || probe->state() != QAbstractSocket::ConnectedState,
                                 10000);
        QVERIFY(probe->readAll().startsWith("HTTP/1.1 200"));

        QVERIFY(upstream);
        // The first player must still be connected: it gets the remaining 100000 bytes and ends
        // without an error, so the silent connections have not pushed it out.
        upstream->write(body.mid(100000));
        upstream->finish();
        QTRY_VERIFY_WITH_TIMEOUT(player->isFinished(), 10000);
        QCOMPARE(player->error(), QNetworkReply::NoError);
        QCOMPARE(player->readAll(), body);
    }

    void abortBeforeTheReplyIsKeptEndsTheRequest()
    {
        m_service.on("GET", QStringLiteral("/late"), FakeResponse::text(pattern(300000), 200, "audio/wav").stallAfter(1000));
        QList<QPointer<FakeExchange>> exchanges;
        // Receiver of the connection below. The lambda refers to locals of this test while the
        // service lives on, so the connection has to end with the test.
        QObject scope;
        connect(&m_service, &FakeMusicService::exchangeStarted, &scope,
                [&](FakeExchange* exchange) { exchanges.append(exchange); });
        auto device = std::make_unique<HttpMediaDevice>(m_service.url(QStringLiteral("/late")));
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // An abort (from any thread) that lands just after the request went out.
        HttpMediaDevice* raw = device.get();
        // Places the abort in the gap between sending the request and keeping its reply, when
        // abort finds no stored reply to end. The request must be dropped all the same.
        device->setBeforeReplyStoredHook([raw] { raw->abort(); });
        device->start();
        // The start is handled on the network thread; checking before that work has run would pass
        // without testing anything.
        QVERIFY(drainNetworkThread(device.get()));
        QVERIFY(!device->peekReply());
        auto gone = [](const QPointer<FakeExchange>& e) { return e.isNull() || !e->clientConnected(); };
        // An empty list passes as well, since the request can be ended before the service has seen
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(exchanges.begin(), exchanges.end(), gone), 10000);
        QCOMPARE(device->spooledBytes(), qint64(0));
        QVERIFY(!device->hasFailed());
    }

    void destroyedWhileItsNetworkThreadIsBlocked()
    {
        // 600000 bytes at 200000 a second take 3 s, so data is still arriving when the thread is
        // blocked and the device destroyed.
        const QByteArray body = pattern(600000);
        m_service.on("GET", QStringLiteral("/stuck"), FakeResponse::text(body, 200, "audio/wav").throttle(200000));
        const int spoolsBefore = spoolFileCount();
        // The device lives in storage of the test's own, scribbled over as soon
        // as it is destroyed: whatever touches it afterwards meets garbage.
        alignas(HttpMediaDevice) unsigned char storage[sizeof(HttpMediaDevice)];
        auto* device = new (storage) HttpMediaDevice(m_service.url(QStringLiteral("/stuck")));
        // The destructor is called while the thread can't finish, so its wait is kept short.
        device->setThreadStopWaitMs(100);
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        device->start();
        QTRY_VERIFY_WITH_TIMEOUT(device->spooledBytes() > 20000, 10000);

        // A player reads through the relay and waits for more.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> player(manager.get(QNetworkRequest(device->relayUrl())));
        QTRY_VERIFY_WITH_TIMEOUT(player->bytesAvailable() > 0, 10000);
        // Copied now because the device no longer exists when the address is tried again at the
        // end.
        const QUrl relayUrl = device->relayUrl();

        // The network thread gets stuck and the device goes meanwhile; the
        // stream goes on arriving for the thread to handle once it runs again.
        auto entered = std::make_shared<QSemaphore>();
        auto release = std::make_shared<QSemaphore>();
        // If a check fails before the normal release, this still lets the thread go on.
        auto unblock = qScopeGuard([release] { release->release(); });
        device->postToNetworkThread([entered, release] {
            entered->release();
            release->acquire();
        });
        // The thread must really be inside the task before the device is destroyed; otherwise it
        // could shut down normally and the case would not be met.
        QVERIFY(entered->tryAcquire(1, 10000));
        device->~HttpMediaDevice();
        // Has to come before the release, so that the thread's remaining work runs when the
        // storage is already overwritten.
        std::memset(storage, 0xA5, sizeof storage);
        unblock.dismiss();
        release->release();

        // The thread finishes its queued work on its own: the player's
        // connection ends, the relay stops listening and the spool goes.
        QTRY_VERIFY_WITH_TIMEOUT(player->isFinished(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!connectTo(relayUrl), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(spoolFileCount(), spoolsBefore, 10000);
    }

    // ---- the engine on streams -------------------------------------------

    void engineStreamsPlaysAndSeeks_data()
    {
        QTest::addColumn<bool>("contentRange");
        QTest::newRow("throttled") << false;
        QTest::newRow("throttled, with Content-Range") << true;
    }

    void engineStreamsPlaysAndSeeks()
    {
        QFETCH(bool, contentRange);
        // Throttled a little above the audio's own rate (176 kB/s).
        FakeResponse response = FakeResponse::bytes(m_wav, "audio/wav").throttle(700000);
        if (contentRange)
            response.header("Content-Range", "bytes 0-" + QByteArray::number(m_wav.size() - 1) + '/'
                                                 + QByteArray::number(m_wav.size()));
        m_service.on("GET", QStringLiteral("/music.wav"), response);
        PlayerEngine engine;
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        const QUrl url = m_service.url(QStringLiteral("/music.wav"));
        engine.play(url);
        QVERIFY(engine.currentStreamDevice());
        QCOMPARE(engine.currentMediaUrl(), url);
        QVERIFY(QTest::qWaitFor([&] { return engine.isActuallyPlaying() && engine.position() > 300; }, 15000));
        // At about 176 kB/s the 5 s mark lies near byte 882000, so with 1200000 spooled the seek
        // target and the audio just after it are already there.
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentStreamDevice()->spooledBytes() > 1200000, 10000);
        engine.setPosition(5000);
        // The upper bound shows the player landed near the target; passing 5300 next shows that it
        // plays on from there.
        QVERIFY(QTest::qWaitFor([&] { return engine.position() >= 5000 && engine.position() < 7000; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return engine.position() > 5300; }, 10000));
        QCOMPARE(errors.count(), 0);
        // The service saw the body fetched once, from its start.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/music.wav")).size(), 1);
        QVERIFY(!m_service.requestsTo(QStringLiteral("/music.wav")).first().hasHeader("Range"));
    }

    void engineReportsAStreamFailureOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("stallAfter");
        QTest::addColumn<qint64>("closeAfter");
        QTest::addColumn<QString>("message");
        // The -1 values leave a cut-off unused, so each row fails in one way. Messages are
        // compared by their beginning, because the closed-early text goes on with a detail not
        // fixed here.
        QTest::newRow("error status") << 500 << qint64(-1) << qint64(-1) << QStringLiteral("音频流请求失败: HTTP 500");
        QTest::newRow("stalled") << 200 << qint64(400000) << qint64(-1) << QStringLiteral("音频流读取超时");
        QTest::newRow("closed early") << 200 << qint64(-1) << qint64(400000) << QStringLiteral("音频流请求失败");
    }

    void engineReportsAStreamFailureOnce()
    {
        QFETCH(int, status);
        QFETCH(qint64, stallAfter);
        QFETCH(qint64, closeAfter);
        QFETCH(QString, message);
        FakeResponse response = FakeResponse::text(m_wav, status, "audio/wav");
        response.stallAfter(stallAfter).closeAfter(closeAfter);
        m_service.on("GET", QStringLiteral("/bad.wav"), response);
        PlayerEngine engine;
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        engine.play(m_service.url(QStringLiteral("/bad.wav")));
        QVERIFY(engine.currentStreamDevice());
        // The engine creates the device in play(), so the timeout can't be set any earlier.
        engine.currentStreamDevice()->setReadStallTimeoutMs(1500);
        QVERIFY(errors.wait(15000));
        QVERIFY2(errors.at(0).at(0).toString().startsWith(message), qPrintable(errors.at(0).at(0).toString()));
        QTest::qWait(1500); // the player's own failure that follows is not reported again
        QCOMPARE(errors.count(), 1);
    }

    void retiredDevicesGoAndStopKeepsTheTransfer()
    {
        // Stalls for good after 600000 bytes: this transfer can't finish by itself, so its
        // connection ends only because the device lets go of it.
        m_service.on("GET", QStringLiteral("/one.wav"), FakeResponse::text(m_wav, 200, "audio/wav").stallAfter(600000));
        m_service.on("GET", QStringLiteral("/two.wav"), FakeResponse::text(m_wav, 200, "audio/wav").throttle(400000));
        QList<QPointer<FakeExchange>> exchanges;
        QObject scope;
        connect(&m_service, &FakeMusicService::exchangeStarted, &scope,
                [&](FakeExchange* exchange) { exchanges.append(exchange); });
        PlayerEngine engine;
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        engine.play(m_service.url(QStringLiteral("/one.wav")));
        // Becomes null when the object is deleted, which is how the test sees the device go.
        QPointer<HttpMediaDevice> first = engine.currentStreamDevice();
        QVERIFY(QTest::qWaitFor([&] { return engine.position() > 0; }, 15000));

        // Another stream on the same player: the first device is retired,
        // its transfer ends and the object goes.
        engine.play(m_service.url(QStringLiteral("/two.wav")));
        QTRY_VERIFY(engine.currentStreamDevice() && engine.currentStreamDevice() != first);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
        auto gone = [](const QPointer<FakeExchange>& e) { return e.isNull() || !e->clientConnected(); };
        QTRY_VERIFY(exchanges.size() == 2 && gone(exchanges.first()));

        // A stop keeps the current device and lets its transfer run on.
        QPointer<HttpMediaDevice> second = engine.currentStreamDevice();
        QTRY_VERIFY(second->spooledBytes() > 100000);
        engine.stop();
        const qint64 spooled = second->spooledBytes();
        // 100000 more bytes at 400000 a second need about a quarter of a second, so growth of that
        // size after the stop shows a running transfer, not data already in flight.
        QTRY_VERIFY_WITH_TIMEOUT(second && second->spooledBytes() > spooled + 100000, 10000);
        QCOMPARE(engine.currentStreamDevice(), second.data());
        QVERIFY(second->peekReply());
        QVERIFY(!second->hasFailed());
        QCOMPARE(errors.count(), 0);
    }

    void guiThreadKeepsRunningWhileAStreamStartsAndStalls()
    {
        m_service.on("GET", QStringLiteral("/warm.wav"), FakeResponse::bytes(m_wav, "audio/wav"));
        m_service.on("GET", QStringLiteral("/trickle.wav"),
                     FakeResponse::text(m_wav, 200, "audio/wav").throttle(60000).stallAfter(150000));
        PlayerEngine engine;
        // Warm up the media framework (plug-in loading happens once per process).
        engine.play(m_service.url(QStringLiteral("/warm.wav")));
        QVERIFY(QTest::qWaitFor([&] { return engine.position() > 100; }, 15000));
        engine.stop();

        QElapsedTimer sinceBeat;
        qint64 worstGapMs = 0;
        qint64 worstAtMs = 0;
        QTimer heartbeat;
        heartbeat.setInterval(10);
        QElapsedTimer sincePlay;
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            // restart() returns the time since the previous beat and starts over. Beats are due
            // every 10 ms, so a thread blocked for 1.5 s shows up as one gap of about 1500 ms.
            const qint64 gap = sinceBeat.restart();
            if (gap > worstGapMs) {
                worstGapMs = gap;
                worstAtMs = sincePlay.elapsed();
            }
        });
        sincePlay.start();
        sinceBeat.start();
        heartbeat.start();
        engine.play(m_service.url(QStringLiteral("/trickle.wav")));
        // Start, trickle, stall: about 2.5 s of data, then nothing.
        QTest::qWait(4000);
        heartbeat.stop();
        // A read that waited for the stalled data would hold the thread for
        // the whole stall (1.5 s and more); a loaded machine's scheduling
        // stays well below this bound.
        QVERIFY2(worstGapMs < 500, qPrintable(QStringLiteral("%1 ms at %2 ms").arg(worstGapMs).arg(worstAtMs)));
        // Confirms that the stream did run into its stall during the measurement; without that, a
        // small gap would prove nothing.
        QVERIFY(engine.currentStreamDevice()->spooledBytes() == 150000);
    }
};

// Supplies main(), which runs the private slots as tests, with the _data slots providing their
// rows.
QTEST_MAIN(TestHttpMediaDevice)
#include "tst_httpmediadevice.moc"
