/*
 * Checks the comment and notification calls of ApiClient against a fake HTTP service owned by the
 * test object. Ordinary calls write their result into an Answer, and the test waits for its call
 * counter before it reads the result or the recorded request. The event stream works the other way
 * round: the service hands the test an open exchange, and the test writes events piece by piece
 * while two callbacks collect what the client makes of them. The API base, the routes and the
 * signed-in token are shared state, so they are set again before each row.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QtTest>

namespace {

// Collects what one call reports. The counter separates "not answered yet" from a failed answer,
// which would otherwise look the same as the starting values.
struct Answer
{
    int calls = 0;
    bool ok = false;
    QString message;
    QVariantMap data;

    // The lambda keeps a pointer to this object, so the Answer must stay in place and outlive the
    // request. A copy would not receive the result.
    ApiClient::DataCallback callback()
    {
        return [this](bool o, const QString& m, const QVariantMap& d) {
            ++calls;
            ok = o;
            message = m;
            data = d;
        };
    }
};

} // namespace

class TestApiClientComments : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        // Signed in is the starting state. requests() replaces it for the rows that need a
        // signed-out user.
        TestSession::signIn(QStringLiteral("tk"));
    }

    // Query, body and authorisation of each call.
    void requests_data()
    {
        // Index into the switch in requests(), which holds the arguments that belong to the row.
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");          // compact form of the indented body sent; "-": none
        QTest::addColumn<QByteArray>("authorization"); // "<none>": no header

        // Page 0 and size -5 are both raised to 1 before they are sent. The comment calls also put
        // "Bearer " in front of the token, while the notification calls send it bare.
        QTest::newRow("comments, page and size below 1") << 0 << true << QByteArray("GET")
                                                          << "/api/comments?musicId=7&page=1&pageSize=1"
                                                          << QByteArray("-") << QByteArray("Bearer tk");
        // Signed out, a comment call leaves the Authorization header away. The notification call
        // further down sends it with an empty value.
        QTest::newRow("comments signed out") << 0 << false << QByteArray("GET")
                                             << "/api/comments?musicId=7&page=1&pageSize=1" << QByteArray("-")
                                             << QByteArray("<none>");
        // A parent of 0 means no parent, so the key is left out and not sent as 0.
        QTest::newRow("post without parent") << 1 << true << QByteArray("POST") << "/api/comments"
                                             << QByteArray(R"({"content":"好听","musicId":7})")
                                             << QByteArray("Bearer tk");
        QTest::newRow("post answering 3") << 2 << true << QByteArray("POST") << "/api/comments"
                                          << QByteArray(R"({"content":"x","musicId":7,"parentId":3})")
                                          << QByteArray("Bearer tk");
        QTest::newRow("delete") << 3 << true << QByteArray("DELETE") << "/api/comments?id=9" << QByteArray("-")
                                << QByteArray("Bearer tk");
        // All three numbers are 0, and a 0 adds nothing to the query, so not even a question mark
        // remains.
        QTest::newRow("notifications without query") << 4 << true << QByteArray("GET") << "/api/user/notifications"
                                                      << QByteArray("-") << QByteArray("tk");
        // The arguments are 12, 0 and 50. The middle 0 is dropped, and the other two keep their
        // order.
        QTest::newRow("notifications since and limit, signed out")
            << 5 << false << QByteArray("GET") << "/api/user/notifications?since=12&limit=50" << QByteArray("-")
            << QByteArray("");
        // An empty list is still sent as a request and does not end early in the client.
        QTest::newRow("mark none read") << 6 << true << QByteArray("POST") << "/api/user/notifications/read"
                                        << QByteArray(R"({"ids":[]})") << QByteArray("tk");
        // The ids go out as 5, 2, neither sorted nor changed.
        QTest::newRow("mark read in order") << 7 << true << QByteArray("POST") << "/api/user/notifications/read"
                                            << QByteArray(R"({"ids":[5,2]})")
                                            << QByteArray("tk");
    }

    void requests()
    {
        QFETCH(int, call);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, authorization);
        // Set before the client makes its request, since the token decides the Authorization
        // header.
        TestSession::signIn(signedIn ? QStringLiteral("tk") : QString());
        m_service.on("GET", QStringLiteral("/api/*"), FakeResponse::ok());
        m_service.on("POST", QStringLiteral("/api/*"), FakeResponse::ok());
        m_service.on("DELETE", QStringLiteral("/api/*"), FakeResponse::ok());

        ApiClient client;
        Answer answer;
        switch (call) {
        case 0: client.fetchComments(7, 0, -5, answer.callback()); break;
        case 1: client.postComment(7, QStringLiteral("好听"), 0, answer.callback()); break;
        case 2: client.postComment(7, QStringLiteral("x"), 3, answer.callback()); break;
        case 3: client.deleteComment(9, answer.callback()); break;
        case 4: client.fetchNotifications(0, 0, 0, answer.callback()); break;
        case 5: client.fetchNotifications(12, 0, 50, answer.callback()); break;
        case 6: client.markNotificationsRead({}, answer.callback()); break;
        case 7: client.markNotificationsRead({5, 2}, answer.callback()); break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, 10000);
        QVERIFY(answer.ok);
        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(sent.method, method);
        QCOMPARE(QString::fromUtf8(sent.target), target);
        // For rows marked "-" the body is not looked at.
        if (body != "-") {
            // The row is parsed and indented again to match the client's format, and the parsed
            // object sorts its keys just as the sent one does.
            QCOMPARE(sent.body, QJsonDocument::fromJson(body).toJson(QJsonDocument::Indented));
            QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        }
        // hasHeader() tells a missing header from an empty one, a difference the two signed-out
        // rows depend on.
        if (authorization == "<none>") {
            QVERIFY(!sent.hasHeader("Authorization"));
        } else {
            QVERIFY(sent.hasHeader("Authorization"));
            QCOMPARE(sent.header("Authorization"), authorization);
        }
    }

    // A 401 still delivers the message and data from its body, with ok false. The playlist
    // changes, by contrast, ignore the body of such a reply.
    void answersTakeTheBodyAlways()
    {
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeResponse::text(R"({"success":false,"message":"请先登录","data":{"total":0}})", 401,
                                        "application/json"));
        ApiClient client;
        Answer answer;
        client.fetchComments(1, 1, 20, answer.callback());
        QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, 10000);
        QVERIFY(!answer.ok);
        QCOMPARE(answer.message, QStringLiteral("请先登录"));
        QCOMPARE(answer.data.value(QStringLiteral("total")).toInt(), 0);
        // A missing key would also read as 0 above, so its presence is checked separately.
        QVERIFY(answer.data.contains(QStringLiteral("total")));
    }

    // Follows one stream from opening to end: number checks, an event without a receiver, an event
    // split over two writes and one cut off by the end of the stream.
    void notificationStream()
    {
        // Stays null until the route handler has run, which is what the first wait below looks
        // for.
        QPointer<FakeExchange> exchange;
        m_service.on("GET", QStringLiteral("/api/user/notifications/stream"), [&](FakeExchange* ex) {
            exchange = ex;
            ex->beginStream();
        });
        ApiClient client;
        QList<QPair<int, int>> readies;
        QList<QVariantMap> messages;
        // The caller owns the returned reply and deletes it at the end of the test.
        QNetworkReply* reply = client.streamNotifications([&](int u, int l) { readies.append({u, l}); },
                                                          [&](const QVariantMap& m) { messages << m; });
        QTRY_VERIFY_WITH_TIMEOUT(exchange, 10000);
        QCOMPARE(exchange->request().header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(exchange->request().header("Authorization"), QByteArray("tk"));

        // The text "3" and the fraction 7.5 both become 0, but the event itself is still reported.
        exchange->write(fakeSseEvent("ready", R"({"unread":"3","latestId":7.5})"));
        exchange->write(fakeSseEvent("ready", R"({"unread":2,"latestId":40})"));
        // No callback takes this event: the ready count stays at 2 and no message appears.
        exchange->write(fakeSseEvent("ping", "{}"));
        // Stops in the middle of the JSON. The client has to keep this part until the rest
        // arrives, so the message list is still empty after both ready events.
        exchange->write("event: message\ndata: {\"id\":");
        QTRY_COMPARE_WITH_TIMEOUT(readies.size(), 2, 10000);
        QCOMPARE(readies.at(0), qMakePair(0, 0)); // neither a text nor a fraction counts
        QCOMPARE(readies.at(1), qMakePair(2, 40));
        QVERIFY(messages.isEmpty());
        // Completes the object as {"id":41}, and the blank line closes the event, which releases
        // the message.
        exchange->write("41}\n\n");
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
        QCOMPARE(messages.at(0).value(QStringLiteral("id")).toInt(), 41);

        // The stream is the caller's to end.
        exchange->write("data: {\"id\":42}\n");
        exchange->finish();
        // The spy must be connected before the event loop runs again, because the end of the
        // stream is noticed only there.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(messages.size(), 1); // the unclosed event is lost
        delete reply;
    }
};

QTEST_MAIN(TestApiClientComments)
#include "tst_apiclientcomments.moc"
