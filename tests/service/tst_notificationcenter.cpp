/*
 * Drives the notification stream from the service side and checks what the centre counts,
 * announces and does when a stream ends. The fake service holds each stream open, and the tests
 * write events into it or finish it to provoke a reconnect. Signing in and out through the shared
 * test session starts and stops the centre, while the API client carries its requests. The session
 * and routes are set up anew before each test, because both outlive a single one.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "service/NotificationCenter.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

// Builds the event that opens a stream's conversation. The numbers go in unchecked, so a test can
// also send a negative count.
QByteArray ready(int unread, int latestId)
{
    return fakeSseEvent("ready", QStringLiteral(R"({"unread":%1,"latestId":%2})").arg(unread).arg(latestId).toUtf8());
}

} // namespace

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    // Guarded pointers, because an exchange may be deleted while its place in the list still
    // counts as an opened stream.
    QList<QPointer<FakeExchange>> m_streams; // every stream the centre opened, in order

    // Gives null for an index not reached yet, so tests wait for the list to grow before they
    // write.
    FakeExchange* stream(int i) { return m_streams.value(i).data(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        // An empty token means signed out; each test picks the moment when a stream may open.
        TestSession::signIn(QString());
        m_service.reset();
        m_streams.clear();
        m_service.on("GET", QStringLiteral("/api/user/notifications/stream"), [this](FakeExchange* ex) {
            // Counts the connection, then leaves it open with no events until the test writes
            // some.
            m_streams << ex;
            ex->beginStream();
        });
    }

    void opensOnSignInAndBackfillsAfterAReconnect()
    {
        m_service.on("GET", QStringLiteral("/api/user/notifications"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("items"),
                                                   QJsonArray{QJsonObject{{QStringLiteral("id"), 94}},
                                                              QJsonObject{{QStringLiteral("id"), 97}}}}}));
        ApiClient client;
        NotificationCenter center;
        // Short, so the reconnect below comes quickly.
        center.setRetryDelay(30);
        QSignalSpy unread(&center, &NotificationCenter::unreadChanged);
        QSignalSpy readies(&center, &NotificationCenter::readyReceived);
        QSignalSpy missed(&center, &NotificationCenter::missedMessages);

        center.setApiClient(&client);
        // Gives a queued opening its chance to run, so the check shows that a client without a
        // session opens nothing.
        QCoreApplication::processEvents();
        QVERIFY(!center.isStreamOpen());

        TestSession::signIn(QStringLiteral("tk"));
        QTRY_COMPARE_WITH_TIMEOUT(m_streams.size(), 1, 10000);
        // The token is sent bare, with no scheme word in front.
        QCOMPARE(stream(0)->request().header("Authorization"), QByteArray("tk"));
        QCOMPARE(stream(0)->request().header("Accept"), QByteArray("text/event-stream"));

        // The first "ready" fetches nothing.
        stream(0)->write(ready(4, 90));
        QTRY_COMPARE_WITH_TIMEOUT(readies.size(), 1, 10000);
        QCOMPARE(readies.at(0), (QList<QVariant>{4, 90}));
        QCOMPARE(unread.size(), 1);
        QCOMPARE(unread.at(0).at(0).toInt(), 4);

        // The stream ends; the centre comes back and catches up since 90.
        stream(0)->finish();
        QTRY_COMPARE_WITH_TIMEOUT(m_streams.size(), 2, 10000);
        stream(1)->write(ready(5, 95));
        QTRY_COMPARE_WITH_TIMEOUT(readies.size(), 2, 10000);
        QCOMPARE(readies.at(1), (QList<QVariant>{5, 95}));
        QTRY_COMPARE_WITH_TIMEOUT(missed.size(), 1, 10000);
        const FakeRequest fetch = m_service.requestsTo(QStringLiteral("/api/user/notifications")).value(0);
        // The backfill starts from 90, the last id known before the break, not from the 95 that
        // the new stream announces.
        QCOMPARE(fetch.query.toString(), QStringLiteral("since=90&limit=50"));
        QCOMPARE(missed.at(0).at(0).toList().size(), 2);
        // The highest id wins: 95 from "ready", then 94 and 97 from the backfill.
        QCOMPARE(center.latestId(), 97);

        // A later "ready" that brings nothing new fetches nothing.
        stream(1)->write(ready(-3, 96));
        QTRY_COMPARE_WITH_TIMEOUT(readies.size(), 3, 10000);
        // The signal carries the service's own number, while the stored count is held at zero or
        // above.
        QCOMPARE(readies.at(2), (QList<QVariant>{-3, 96}));
        QCOMPARE(center.unread(), 0);
        // 96 is below the 97 already known, so the one backfill request remains the only one. The
        // stream has a path of its own and is not counted here.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications")).size(), 1);
    }

    void messagesCountAndRaiseTheLatestId()
    {
        ApiClient client;
        NotificationCenter center;
        TestSession::signIn(QStringLiteral("tk"));
        center.setApiClient(&client);
        QTRY_COMPARE_WITH_TIMEOUT(m_streams.size(), 1, 10000);
        QSignalSpy received(&center, &NotificationCenter::messageReceived);
        QSignalSpy unread(&center, &NotificationCenter::unreadChanged);
        // The unread count goes 1, 1, 2: a missing "read" counts as unread, true does not, and the
        // number 1 does. The id rises to 12 and 30, and 20 does not pull it back.
        stream(0)->write(fakeSseEvent("message", R"({"id":12,"title":"a"})"));
        stream(0)->write(fakeSseEvent("message", R"({"id":30,"read":true})"));
        stream(0)->write(fakeSseEvent("message", R"({"id":20,"read":1})"));
        stream(0)->write(fakeSseEvent("other", R"({"id":99})"));
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 10000);
        QCOMPARE(center.unread(), 2); // only the literal true counts as read
        QCOMPARE(unread.size(), 2);
        QCOMPARE(center.latestId(), 30);
        QCOMPARE(received.at(0).at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("a"));
    }

    void reconnectDelayFollowsTheEnd_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter"); // empty: no header
        QTest::addColumn<int>("delay");              // -1: no reconnect

        // The header is in seconds and the delay in milliseconds, so 20 becomes 20000.
        QTest::newRow("429 with Retry-After 20") << 429 << QByteArray("20") << 20000;
        // Zero, a date and a missing header all fall back to the normal retry delay.
        QTest::newRow("429 with Retry-After 0") << 429 << QByteArray("0") << 777;
        QTest::newRow("429 with a date") << 429 << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << 777;
        QTest::newRow("429 without the header") << 429 << QByteArray() << 777;
        // In milliseconds this would not fit an int, so the cap must apply before the value is
        // narrowed.
        QTest::newRow("huge Retry-After is capped") << 429 << QByteArray("99999999999")
                                                    << NotificationCenter::kMaxRetryAfterMs;
        QTest::newRow("500") << 500 << QByteArray() << 777;
        // A refused token would be refused again, so no timer is started.
        QTest::newRow("401 stays closed") << 401 << QByteArray() << -1;
    }

    void reconnectDelayFollowsTheEnd()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, delay);
        // Removes the streaming route from init(), so that the refusal answers instead.
        m_service.clearRoutes();
        FakeResponse refusal = FakeResponse::fail(status, QStringLiteral("no"));
        if (!retryAfter.isEmpty())
            refusal.header("Retry-After", retryAfter);
        m_service.on("GET", QStringLiteral("/api/user/notifications/stream"), refusal);

        ApiClient client;
        NotificationCenter center;
        // An unusual number, so a fallback cannot be mistaken for a delay taken from the header.
        center.setRetryDelay(777);
        TestSession::signIn(QStringLiteral("tk"));
        center.setApiClient(&client);
        // The stream counts as open from the moment it is requested, before any reply.
        QVERIFY(center.isStreamOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!center.isStreamOpen(), 10000);
        QCOMPARE(center.pendingReconnectDelay(), delay);
    }

    void signOutResetsAndStopsTheTimer()
    {
        ApiClient client;
        NotificationCenter center;
        // Long enough that the timer cannot fire during the test and is still pending at sign-out.
        center.setRetryDelay(60000);
        TestSession::signIn(QStringLiteral("tk"));
        center.setApiClient(&client);
        QTRY_COMPARE_WITH_TIMEOUT(m_streams.size(), 1, 10000);
        QSignalSpy readies(&center, &NotificationCenter::readyReceived);
        stream(0)->write(ready(3, 50));
        QTRY_COMPARE_WITH_TIMEOUT(readies.size(), 1, 10000);
        stream(0)->finish();
        QTRY_VERIFY_WITH_TIMEOUT(center.pendingReconnectDelay() == 60000, 10000);

        // Created while the count is 3, so the single signal it sees is the reset to 0.
        QSignalSpy unread(&center, &NotificationCenter::unreadChanged);
        TestSession::signIn(QString());
        // Checked without running the event loop: the sign-out takes effect before signIn()
        // returns.
        QCOMPARE(center.pendingReconnectDelay(), -1);
        QVERIFY(!center.isStreamOpen());
        QCOMPARE(unread.size(), 1);
        QCOMPARE(unread.at(0).at(0).toInt(), 0);
        QCOMPARE(center.latestId(), 0);

        // Signed in again, the next "ready" counts as the first: no backfill.
        TestSession::signIn(QStringLiteral("tk2"));
        QTRY_COMPARE_WITH_TIMEOUT(m_streams.size(), 2, 10000);
        stream(1)->write(ready(1, 80));
        QTRY_COMPARE_WITH_TIMEOUT(readies.size(), 2, 10000);
        // Had the old id 50 survived the sign-out, 80 would look like news and cause a request.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications")).size(), 0);
        QCOMPARE(center.latestId(), 80);
    }

    void clientDestroyedFirstLeavesNothingDangling()
    {
        NotificationCenter center;
        TestSession::signIn(QStringLiteral("tk"));
        auto client = std::make_unique<ApiClient>();
        center.setApiClient(client.get());
        QTRY_COMPARE_WITH_TIMEOUT(m_streams.size(), 1, 10000);
        // The client goes while its stream is open; the centre, which outlives it, must let go of
        // both.
        client.reset();
        QVERIFY(!center.isStreamOpen());
        TestSession::signIn(QString()); // drops the (gone) stream
        TestSession::signIn(QStringLiteral("tk"));
        QCoreApplication::processEvents();
        // Signing in again opens nothing, because there is no client left to ask through.
        QCOMPARE(m_streams.size(), 1);
    }

    void applyUnreadClampsAndEmitsOnChange()
    {
        NotificationCenter center;
        QSignalSpy unread(&center, &NotificationCenter::unreadChanged);
        center.applyUnread(-4);
        center.applyUnread(2);
        center.applyUnread(2);
        center.applyUnread(0);
        // -4 becomes 0, which is already the count, and the second 2 changes nothing. Only the
        // steps to 2 and back to 0 are announced.
        QCOMPARE(unread.size(), 2);
        QCOMPARE(center.unread(), 0);
    }
};

QTEST_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
