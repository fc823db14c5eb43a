/*
 * Checks the five listen-together room calls of ApiClient against a fake service: what they send,
 * how they read the answer and what they report when nothing listens. The calls take different
 * callbacks, so call() picks one by number and folds its result into a common Answer, which lets
 * the three tables of test rows drive them all through the same few lines. A test sets up the
 * service or a dead port, issues one call, waits for the callback count to reach 1 and then
 * compares.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// Unscoped, so that the int columns of the test tables can be switched on and compared with these
// names without a cast.
enum Call { Create, Join, Ticket, Leave, Close };

// One answer of any of the five calls, with its payload as a variant: the
// url or ticket text, or for a join {"ticket", "room"}.
struct Answer
{
    // Doubles as the signal that the answer is in: the tests wait for it to become 1 before they
    // read the other fields.
    int calls = 0;
    bool ok = false;
    QString message;
    // Stays an invalid variant for leave and close, whose callback has no value. The calls for a
    // url or ticket store a string here even when they fail, if only an empty one.
    QVariant payload;
};

// Starts the call and returns without waiting. The callbacks write to the answer by reference, so
// it must outlive the request. The room id is ignored for Create, and a number outside the enum
// sends nothing and leaves the count at 0.
void call(ApiClient& api, int which, const QString& roomId, Answer& answer)
{
    // Shared by create and ticket, which both report a single string.
    const auto text = [&answer](bool ok, const QString& message, const QString& value) {
        ++answer.calls;
        answer.ok = ok;
        answer.message = message;
        answer.payload = value;
    };
    const auto done = [&answer](bool ok, const QString& message) {
        ++answer.calls;
        answer.ok = ok;
        answer.message = message;
    };
    switch (which) {
    case Create:
        api.createTogetherRoom(text);
        break;
    case Join:
        api.joinTogetherRoom(roomId, [&answer](bool ok, const QString& message,
                                                const ApiClient::TogetherJoinResult& result) {
            ++answer.calls;
            answer.ok = ok;
            answer.message = message;
            // Filled whether or not the join succeeded, so a refused join can still show what the
            // service sent.
            answer.payload = QVariantMap{{QStringLiteral("ticket"), result.ticket},
                                         {QStringLiteral("room"), result.room}};
        });
        break;
    case Ticket:
        api.issueTogetherTicket(roomId, text);
        break;
    case Leave:
        api.leaveTogetherRoom(roomId, done);
        break;
    case Close:
        api.closeTogetherRoom(roomId, done);
        break;
    }
}

} // namespace

class TestApiClientTogether : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Runs before each data row too. The reset lets requests() expect exactly one recorded request
    // per row, and setting the base undoes the dead port left by refusedConnection().
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
    }

    // Method and target of each call; the id stays one path segment.
    void requests_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("create") << int(Create) << QString() << QByteArray("POST") << QByteArray("/api/listen/rooms");
        QTest::newRow("join") << int(Join) << "r1" << QByteArray("POST") << QByteArray("/api/listen/rooms/r1/join");
        // Left as they are, the ? would start a query and the # a fragment, cutting the path short
        // after "a". Escaped, a?b#c becomes a%3Fb%23c and /join stays part of the path.
        QTest::newRow("join, id with ? and #") << int(Join) << "a?b#c" << QByteArray("POST")
                                               << QByteArray("/api/listen/rooms/a%3Fb%23c/join");
        // A bare / would split the id into two segments and a bare % would read as the start of an
        // escape, so a/b% has to go out as a%2Fb%25.
        QTest::newRow("ticket, id with / and %") << int(Ticket) << "a/b%" << QByteArray("POST")
                                                 << QByteArray("/api/listen/rooms/a%2Fb%25/ticket");
        QTest::newRow("leave") << int(Leave) << "r1" << QByteArray("DELETE")
                               << QByteArray("/api/listen/rooms/r1/members/me");
        QTest::newRow("close, id with a blank") << int(Close) << "r 1" << QByteArray("DELETE")
                                                << QByteArray("/api/listen/rooms/r%201");
    }

    void requests()
    {
        QFETCH(int, which);
        QFETCH(QString, roomId);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);

        // The wildcard answers any path, so a wrongly built target shows up in the comparison
        // below rather than as an unmatched route. The method still has to match.
        m_service.on(method, QStringLiteral("/api/*"), FakeResponse::ok());
        ApiClient api;
        Answer answer;
        call(api, which, roomId, answer);
        QTRY_COMPARE(answer.calls, 1);
        QCOMPARE(m_service.requestCount(), 1);
        const FakeRequest r = m_service.lastRequest();
        QCOMPARE(r.method, method);
        QCOMPARE(r.target, target);
        // The POST calls carry no body either; the path and the token say it all.
        QVERIFY(r.body.isEmpty());
        QVERIFY(!r.hasHeader("Content-Type"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tk"));
    }

    // How each call reads the service's answer. A message of "<transport>"
    // stands for Qt's own text of the reply's failure.
    void answers_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariant>("payload");

        const QString transport = QStringLiteral("<transport>");
        QTest::newRow("create") << int(Create) << 200
                                << QByteArray("{\"success\":true,\"data\":{\"url\":\"http://h/together/abc\"}}") << true
                                << QString() << QVariant(QStringLiteral("http://h/together/abc"));
        // A success flag is not enough for create: without a url the call fails, and the message
        // stays empty because neither the body nor the transport supplied one.
        QTest::newRow("create, success without url") << int(Create) << 200
                                                     << QByteArray(R"({"success":true,"data":{}})") << false
                                                     << QString() << QVariant(QString());
        // The service's own message wins over Qt's text for the 500; the next row shows the
        // fallback when the body has none.
        QTest::newRow("create refused with a message") << int(Create) << 500
                                                       << QByteArray(R"({"success":false,"message":"房间太多"})")
                                                       << false << QStringLiteral("房间太多") << QVariant(QString());
        QTest::newRow("create refused without a message") << int(Create) << 500
                                                          << QByteArray(R"({"success":false})") << false << transport
                                                          << QVariant(QString());
        // HTTP itself succeeded here, yet a body that is not JSON counts as a failure and must
        // come with some text.
        QTest::newRow("create, body not JSON") << int(Create) << 200 << QByteArray("<html>") << false << transport
                                               << QVariant(QString());
        // A message is passed on with a success as well, not just with a refusal.
        QTest::newRow("join") << int(Join) << 200
                              << QByteArray(R"({"success":true,"message":"hi","data":{"ticket":"t1","room":{"token":"r1"}}})")
                              << true << QStringLiteral("hi")
                              << QVariant(QVariantMap{{QStringLiteral("ticket"), QStringLiteral("t1")},
                                                      {QStringLiteral("room"),
                                                       QVariantMap{{QStringLiteral("token"), QStringLiteral("r1")}}}});
        // A join needs a room with content besides the ticket. The ticket that did arrive is still
        // handed over, with ok false.
        QTest::newRow("join with an empty room") << int(Join) << 200
                                                 << QByteArray(R"({"success":true,"data":{"ticket":"t1","room":{}}})")
                                                 << false << QString()
                                                 << QVariant(QVariantMap{{QStringLiteral("ticket"), QStringLiteral("t1")},
                                                                         {QStringLiteral("room"), QVariantMap()}});
        QTest::newRow("ticket") << int(Ticket) << 200 << QByteArray(R"({"success":true,"data":{"ticket":"t2"}})")
                                << true << QString() << QVariant(QStringLiteral("t2"));
        QTest::newRow("ticket missing") << int(Ticket) << 200 << QByteArray(R"({"success":true,"data":{}})")
                                        << false << QString() << QVariant(QString());
        // Leave takes the 204 as success by its status, with no JSON to confirm it.
        QTest::newRow("leave, 204 without body") << int(Leave) << 204 << QByteArray() << true << QString()
                                                 << QVariant();
        // An error status is overruled by a body that says success, so leaving a room that is
        // already gone can count as done. The next row has the same 404 without that body and
        // fails.
        QTest::newRow("leave, 404 saying success") << int(Leave) << 404
                                                   << QByteArray(R"({"success":true,"message":"已离开"})") << true
                                                   << QStringLiteral("已离开") << QVariant();
        QTest::newRow("leave, 404 without body") << int(Leave) << 404 << QByteArray() << false << QString()
                                                 << QVariant();
        // The reverse case: status 200 is enough for close, even with success false in the body,
        // and the message is still passed on.
        QTest::newRow("close, 200 not saying success") << int(Close) << 200
                                                       << QByteArray(R"({"success":false,"message":"m"})") << true
                                                       << QStringLiteral("m") << QVariant();
        // With neither a good status nor a success flag close fails. Its message stays empty,
        // where create falls back to Qt's text.
        QTest::newRow("close, 403") << int(Close) << 403 << QByteArray(R"({"success":false})") << false
                                    << QString() << QVariant();
    }

    void answers()
    {
        QFETCH(int, which);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QVariant, payload);

        // Leave and close go out as DELETE and the other three as POST, so the route has to be
        // registered under the method the row will use.
        m_service.on(which == Leave || which == Close ? QByteArray("DELETE") : QByteArray("POST"),
                     QStringLiteral("/api/*"),
                     FakeResponse::text(body, status, QByteArrayLiteral("application/json")));
        ApiClient api;
        Answer answer;
        call(api, which, QStringLiteral("r1"), answer);
        QTRY_COMPARE(answer.calls, 1);
        QCOMPARE(answer.ok, ok);
        // Qt's wording can differ between versions and platforms, so the marker only asks for a
        // text that is not empty.
        if (message == QLatin1String("<transport>"))
            QVERIFY2(!answer.message.isEmpty(), "expected Qt's text of the failure");
        else
            QCOMPARE(answer.message, message);
        QCOMPARE(answer.payload, payload);
    }

    // Nothing listens: the payload calls carry Qt's text, leave and close none.
    void refusedConnection_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("transportText");
        QTest::newRow("create") << int(Create) << true;
        QTest::newRow("join") << int(Join) << true;
        QTest::newRow("ticket") << int(Ticket) << true;
        QTest::newRow("leave") << int(Leave) << false;
        QTest::newRow("close") << int(Close) << false;
    }

    void refusedConnection()
    {
        QFETCH(int, which);
        QFETCH(bool, transportText);

        QTcpServer closed;
        // Without a port given the system picks a free one. It must be read before close(), as a
        // server that is not listening reports port 0.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Theme::setApiBase(QStringLiteral("http://127.0.0.1:%1").arg(port));

        ApiClient api;
        Answer answer;
        call(api, which, QStringLiteral("r1"), answer);
        QTRY_COMPARE(answer.calls, 1);
        QVERIFY(!answer.ok);
        // Compares two booleans, so it works both ways: create, join and ticket must bring a text,
        // while leave and close must bring none.
        QCOMPARE(!answer.message.isEmpty(), transportText);
    }
};

// Supplies main() with a Qt application around the tests. The moc output is included below because
// the Q_OBJECT class lives in this source file and not in a header.
QTEST_MAIN(TestApiClientTogether)
#include "tst_apiclienttogether.moc"
