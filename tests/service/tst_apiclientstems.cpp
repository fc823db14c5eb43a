/*
 * Runs ApiClient's stem separation stream against a local fake service and checks which events and
 * errors reach the caller's two callbacks. A test scripts the service's answer, starts the stream
 * with callbacks from a StemLog, spins the event loop and then compares the log. Where a stream
 * was opened and ends by itself or by abort, the reply's destruction marks the end; where an error
 * is expected from a stall or a dead port, the logged error does.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "service/ReplyWatch.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

// The callbacks it hands out capture this log by pointer, so it must stay in place for as long as
// a callback can still arrive.
struct StemLog
{
    QStringList events;
    QList<QPair<int, QString>> errors;

    // Keeps the event names in order of arrival and drops their data, so these tests check which
    // events came through, not their payload.
    std::function<void(const QString&, const QVariantMap&)> onEvent()
    {
        return [this](const QString& name, const QVariantMap&) { events << name; };
    }
    std::function<void(int, const QString&)> onError()
    {
        return [this](int status, const QString& message) { errors.append({status, message}); };
    }
};

} // namespace

class TestApiClientStems : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    // QtTest runs this before the first init(), which needs the listening service for its base
    // URL.
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Runs before each test and each data row, so the base is set again after
    // connectionFailureReportsStatusZero has pointed it at a closed port.
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
    }

    // An id of 0 is refused inside the call itself: the error is already logged when the null
    // reply comes back, with status 0 because no HTTP exchange took place.
    void refusedIdSendsNothing()
    {
        ApiClient client;
        StemLog log;
        QCOMPARE(client.streamStemSeparation(0, log.onEvent(), log.onError()), nullptr);
        QCOMPARE(log.errors.size(), 1);
        QCOMPARE(log.errors.at(0), qMakePair(0, QStringLiteral("人声分离失败")));
        // Gives a request that was wrongly started a chance to go out before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(m_service.requestCount(), 0);
    }

    void streamEnds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("errorStatus"); // -1: no error callback
        QTest::addColumn<QString>("errorMessage");

        const QByteArray queued = fakeSseEvent("queued", R"({"jobId":"j","queuePosition":2})");
        // The done event lacks the blank line that ends an SSE event, so it can only be delivered
        // when the stream closes.
        QTest::newRow("last done flushed at the end")
            << 200 << QList<QByteArray>{queued, "event: done\ndata: {\"vocalsUrl\":\"v\"}"}
            << QStringList{QStringLiteral("queued"), QStringLiteral("done")} << -1 << QString();
        // A service-sent error arrives as an event and not through the error callback, and the
        // chunk after it is no longer reported.
        QTest::newRow("error event ends it quietly")
            << 200 << QList<QByteArray>{fakeSseEvent("error", R"({"message":"m"})"), fakeSseEvent("chunk", "{}")}
            << QStringList{QStringLiteral("error")} << -1 << QString();
        // The array payload gets the done event dropped, so it does not count as the end either.
        // The stream then closes without a done, which is an error even though the HTTP status is
        // 200.
        QTest::newRow("non-object data dropped, then early end")
            << 200 << QList<QByteArray>{fakeSseEvent("done", "[1]"), fakeSseEvent("meta", R"({"totalChunks":3})")}
            << QStringList{QStringLiteral("meta")} << 200 << QStringLiteral("服务端分离连接提前结束");
        QTest::newRow("403 with a message")
            << 403 << QList<QByteArray>{R"({"success": false, "message": "会员专享"})"} << QStringList() << 403
            << QStringLiteral("会员专享");
    }

    void streamEnds()
    {
        QFETCH(int, status);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, events);
        QFETCH(int, errorStatus);
        QFETCH(QString, errorMessage);
        FakeResponse stream = FakeResponse::events(pieces, 20);
        stream.status = status;
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), stream);

        ApiClient client;
        StemLog log;
        QNetworkReply* reply = client.streamStemSeparation(5, log.onEvent(), log.onError());
        QVERIFY(reply);
        // Attached before the event loop runs again, so the signal cannot be missed. The client
        // disposes of the reply itself, and the test must not touch it afterwards.
        QSignalSpy destroyed(reply, &QObject::destroyed);
        QVERIFY(destroyed.wait(10000));
        QCOMPARE(log.events, events);
        if (errorStatus < 0) {
            QVERIFY(log.errors.isEmpty());
        } else {
            QCOMPARE(log.errors.size(), 1);
            QCOMPARE(log.errors.at(0), qMakePair(errorStatus, errorMessage));
        }
        // The route matches on the path alone, so the separate=1 query has to be checked on the
        // recorded request.
        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(QString::fromUtf8(sent.target), QStringLiteral("/api/music/file/5/stream?separate=1"));
        QCOMPARE(sent.header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tk"));
    }

    // The handler never ends its stream, so only the abort can finish it. An abort by the caller
    // must add neither an event nor an error.
    void abortAfterEventsSaysNothing()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [](FakeExchange* ex) {
            ex->beginStream();
            ex->writeEvent("start", "{}");
        });
        ApiClient client;
        StemLog log;
        QNetworkReply* reply = client.streamStemSeparation(5, log.onEvent(), log.onError());
        QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 1, 10000);
        QSignalSpy destroyed(reply, &QObject::destroyed);
        reply->abort();
        QVERIFY(destroyed.wait(10000));
        QCOMPARE(log.events.size(), 1);
        QVERIFY(log.errors.isEmpty());
    }

    // Same open stream, but here the silence after the first event runs into the client's timeout.
    // Unlike an abort, that is reported, with status 200 because the response had already begun.
    void silentStreamTimesOutAsAnError()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [](FakeExchange* ex) {
            ex->beginStream();
            ex->writeEvent("start", "{}");
        });
        ApiClient client;
        client.setTransferTimeout(300);
        StemLog log;
        client.streamStemSeparation(5, log.onEvent(), log.onError());
        QTRY_COMPARE_WITH_TIMEOUT(log.errors.size(), 1, 10000);
        QCOMPARE(log.events, QStringList{QStringLiteral("start")});
        QCOMPARE(log.errors.at(0), qMakePair(200, ReplyWatch::timeoutText()));
    }

    void connectionFailureReportsStatusZero()
    {
        FakeMusicService closed;
        QVERIFY(closed.listen());
        // The address is read while the server still listens; closing it then leaves a port that
        // refuses connections.
        Theme::setApiBase(closed.baseUrl().toString());
        closed.close();
        ApiClient client;
        StemLog log;
        client.streamStemSeparation(5, log.onEvent(), log.onError());
        QTRY_COMPARE_WITH_TIMEOUT(log.errors.size(), 1, 10000);
        QCOMPARE(log.errors.at(0).first, 0);
        // The wording is left open, since only the presence of some text matters here.
        QVERIFY(!log.errors.at(0).second.isEmpty());
    }
};

QTEST_MAIN(TestApiClientStems)
#include "tst_apiclientstems.moc"
