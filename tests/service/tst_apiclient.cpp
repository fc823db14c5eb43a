/*
 * Checks the shared request and reply machinery of ApiClient over real connections to a fake
 * service. FrameClient opens up the inherited members, so a test can build a request, send it and
 * hand the reply to onFinished just as an endpoint does. Tests with many cases pair a `_data`
 * table with a function that runs once per row. Replies arrive asynchronously, so the tests count
 * callbacks and spin the event loop until the expected number is reached. The API base and the
 * session are global state, which init() puts back before each row.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QtTest>

namespace {

// The outcome rules, as the rows of the table name them.
enum Rule { Plain, TransportText, BodyFirst, BodyMessage, BodyAlways };

// A marker, not real text: Qt's wording for a transport error is not fixed here, so outcomeRules()
// replaces the marker with the transport text of the same reply before comparing.
const QString kTransport = QStringLiteral("<transport text>");

// An endpoint-less client: the test calls the frame as an endpoint would.
class FrameClient : public ApiClient
{
public:
    using ApiClient::ApiClient;
    using ApiClient::Auth;
    using ApiClient::Check;
    using ApiClient::Refusal;
    using ApiClient::JsonForm;
    using ApiClient::makeRequest;
    using ApiClient::onFinished;
    using ApiClient::precheck;
    using ApiClient::sendDelete;
    using ApiClient::sendGet;
    using ApiClient::sendJson;
    using ApiClient::sendRaw;
    using ApiClient::serviceUrl;

    // GET path and answer (ok, message, "data" as a map, transport text) by `rule`.
    void call(const QString& path, Rule rule, bool extraHolds,
              std::function<void(bool, QString, QVariantMap, QString)> callback)
    {
        QNetworkReply* reply = sendGet(makeRequest(serviceUrl(path)));
        onFinished(reply, [rule, extraHolds, callback = std::move(callback)](ApiReply& r) {
            // The condition ignores the JSON it is given and returns the row's flag, so a row can
            // make the extra check fail while the body itself is good.
            const ApiReply::Condition extra = [extraHolds](const QJsonObject&) { return extraHolds; };
            ApiReply::Outcome o;
            switch (rule) {
            case Plain: o = r.plainOutcome(extra); break;
            case TransportText: o = r.transportTextOutcome(extra); break;
            case BodyFirst: o = r.bodyFirstOutcome(extra); break;
            case BodyMessage: o = r.bodyMessageOutcome(extra); break;
            // This rule takes no condition, so `extraHolds` has no effect on its rows.
            case BodyAlways: o = r.bodyAlwaysOutcome(); break;
            }
            // The transport text is passed on under every rule, even when the outcome does not use
            // it, because the test needs it to resolve the marker.
            callback(o.ok, o.message, ApiReply::toMap(o.root.value(QLatin1String("data"))), r.transportText());
        });
    }
};

} // namespace

// Slots ending in `_data` fill the table for the slot of the same name; the other private slots
// are tests or Qt Test's setup hooks.
class TestApiClient : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run and not reset between tests, so its request log grows. Tests that
    // count requests rely on a path no other test uses, such as /api/where.
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
    }

    // Qt Test calls this before each test function and each data row. It undoes base changes left
    // by outcomeRules() and addressFollowsBaseChange(), and starts each row signed out; rows that
    // need a token sign in themselves.
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QString());
    }

    void outcomeRules_data()
    {
        QTest::addColumn<int>("status"); // 0: nobody listens
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("extraHolds");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariantMap>("payload");

        // The four bodies differ in whether "message" and "data" are present, which shows where
        // each rule takes its text from and what it falls back to.
        const QByteArray failX = R"({"success":false,"message":"x"})";
        const QByteArray bare = R"({"success":false})";
        const QByteArray good = R"({"success":true,"message":"m","data":{"a":1}})";
        const QByteArray goodNoMessage = R"({"success":true,"data":{"a":1}})";
        const QVariantMap a1{{QStringLiteral("a"), 1}};
        const QVariantMap none;

        // The same failed reply under each rule: plain reports no text, transport-text reports
        // Qt's error and ignores the body, and the three body rules report the body's "x".
        QTest::newRow("500 x, plain") << 500 << failX << int(Plain) << true << false << "" << none;
        QTest::newRow("500 x, transport-text") << 500 << failX << int(TransportText) << true << false << kTransport << none;
        QTest::newRow("500 x, body-first") << 500 << failX << int(BodyFirst) << true << false << "x" << none;
        QTest::newRow("500 x, body-message") << 500 << failX << int(BodyMessage) << true << false << "x" << none;
        QTest::newRow("500 x, body-always") << 500 << failX << int(BodyAlways) << true << false << "x" << none;

        // A 200 reply that says false and has no message separates the body rules: body-message
        // falls back to the transport text, while the others leave the message empty.
        QTest::newRow("200 false, plain") << 200 << bare << int(Plain) << true << false << "" << none;
        QTest::newRow("200 false, transport-text") << 200 << bare << int(TransportText) << true << false << "" << none;
        QTest::newRow("200 false, body-first") << 200 << bare << int(BodyFirst) << true << false << "" << none;
        QTest::newRow("200 false, body-message") << 200 << bare << int(BodyMessage) << true << false << kTransport << none;
        QTest::newRow("200 false, body-always") << 200 << bare << int(BodyAlways) << true << false << "" << none;

        // Only a JSON true counts as success. HTML, an array, the number 1 and the string "true"
        // all fail with status 200, yet "data" is still read from the two bodies that are objects.
        for (const QByteArray& odd : {QByteArray("<html>oops</html>"), QByteArray("[1,2]"),
                                      QByteArray(R"({"success":1,"data":{"a":1}})"),
                                      QByteArray(R"({"success":"true","data":{"a":1}})")}) {
            // The first byte is enough to pick the expected payload here: '<' and '[' give an
            // empty map, '{' gives {"a":1}.
            const bool objectBody = odd.startsWith('{');
            const QVariantMap payload = objectBody ? a1 : none;
            QTest::addRow("200 %s, plain", odd.constData()) << 200 << odd << int(Plain) << true << false << "" << payload;
            QTest::addRow("200 %s, transport-text", odd.constData()) << 200 << odd << int(TransportText) << true << false << "" << payload;
            QTest::addRow("200 %s, body-first", odd.constData()) << 200 << odd << int(BodyFirst) << true << false << "" << payload;
            QTest::addRow("200 %s, body-message", odd.constData()) << 200 << odd << int(BodyMessage) << true << false << kTransport << payload;
            QTest::addRow("200 %s, body-always", odd.constData()) << 200 << odd << int(BodyAlways) << true << false << "" << payload;
        }

        // On success the plain rule still drops the message "m"; the other four pass it on.
        QTest::newRow("200 ok, plain") << 200 << good << int(Plain) << true << true << "" << a1;
        QTest::newRow("200 ok, transport-text") << 200 << good << int(TransportText) << true << true << "m" << a1;
        QTest::newRow("200 ok, body-first") << 200 << good << int(BodyFirst) << true << true << "m" << a1;
        QTest::newRow("200 ok, body-message") << 200 << good << int(BodyMessage) << true << true << "m" << a1;
        QTest::newRow("200 ok, body-always") << 200 << good << int(BodyAlways) << true << true << "m" << a1;

        // A failing extra condition turns a successful body into a failure but leaves the payload
        // in place. The messages then match those of a 200 reply that says false.
        QTest::newRow("extra fails, transport-text") << 200 << goodNoMessage << int(TransportText) << false << false << "" << a1;
        QTest::newRow("extra fails, body-message") << 200 << goodNoMessage << int(BodyMessage) << false << false << kTransport << a1;

        // The HTTP status outweighs "success":true in the body, so the outcome is a failure, but
        // the data remains readable.
        QTest::newRow("500 with data, body-message") << 500 << goodNoMessage << int(BodyMessage) << true << false << kTransport << a1;
        QTest::newRow("500 with data, body-always") << 500 << goodNoMessage << int(BodyAlways) << true << false << "" << a1;

        // With no connection there is no body to read. Plain and body-always stay empty, and the
        // other three rules give the transport text.
        QTest::newRow("refused, plain") << 0 << QByteArray() << int(Plain) << true << false << "" << none;
        QTest::newRow("refused, transport-text") << 0 << QByteArray() << int(TransportText) << true << false << kTransport << none;
        QTest::newRow("refused, body-first") << 0 << QByteArray() << int(BodyFirst) << true << false << kTransport << none;
        QTest::newRow("refused, body-message") << 0 << QByteArray() << int(BodyMessage) << true << false << kTransport << none;
        QTest::newRow("refused, body-always") << 0 << QByteArray() << int(BodyAlways) << true << false << "" << none;
    }

    void outcomeRules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, rule);
        QFETCH(bool, extraHolds);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QVariantMap, payload);

        // Listening first and closing afterwards gives a well-formed address with a port that was
        // just free, so the connection is refused rather than the URL rejected.
        FakeMusicService closed; // a port on which nobody answers any more
        if (status == 0) {
            QVERIFY(closed.listen());
            Theme::setApiBase(closed.baseUrl().toString());
            closed.close();
        } else {
            m_service.on("GET", QStringLiteral("/api/outcome"),
                         FakeResponse::text(body, status, QByteArrayLiteral("application/json")));
        }

        FrameClient client;
        int calls = 0;
        // Starts as the opposite of the expected value, so the comparison below can pass only if
        // the callback really set it.
        bool gotOk = !ok;
        QString gotMessage;
        QString transport;
        QVariantMap gotPayload;
        client.call(QStringLiteral("/api/outcome"), Rule(rule), extraHolds,
                    [&](bool o, QString m, QVariantMap p, QString t) {
                        ++calls;
                        gotOk = o;
                        gotMessage = m;
                        gotPayload = p;
                        transport = t;
                    });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        // A row expecting the marker is compared with the reply's own transport text; other rows
        // are compared literally, so "500 x, body-first" must give exactly "x".
        QCOMPARE(gotMessage, message == kTransport ? transport : message);
        // Without this check an empty message would equal an empty transport text and the row
        // would prove nothing.
        if (message == kTransport)
            QVERIFY(!transport.isEmpty());
        QCOMPARE(gotPayload, payload);
    }

    void listPayloads()
    {
        // Elements that are not objects become empty maps instead of being skipped, so positions
        // match the source array: 7 and "x" still take up indexes 1 and 2, and the size stays 4.
        const QJsonArray array = QJsonDocument::fromJson(R"([{"id":1},7,"x",{"id":2,"tags":["a"]}])").array();
        const QList<QVariantMap> list = ApiReply::toMapList(array);
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(0).value(QStringLiteral("id")).toInt(), 1);
        QVERIFY(list.at(1).isEmpty());
        QVERIFY(list.at(2).isEmpty());
        QCOMPARE(list.at(3).value(QStringLiteral("tags")).toList().size(), 1);
        // A value that is not an array gives an empty list, not a list with one empty map.
        QVERIFY(ApiReply::toMapList(QJsonValue(QStringLiteral("not a list"))).isEmpty());
    }

    void authorisationForms_data()
    {
        QTest::addColumn<int>("auth");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("expected"); // "<none>": no header at all

        using A = FrameClient::Auth;
        QTest::newRow("manager, signed in") << int(A::Manager) << "tk" << QByteArray("Bearer tk");
        QTest::newRow("manager, signed out") << int(A::Manager) << "" << QByteArray("<none>");
        QTest::newRow("bare token, signed in") << int(A::BareToken) << "tk" << QByteArray("tk");
        // Signed out, this form still sends the header with an empty value, unlike the row two
        // below, where the header is left out altogether.
        QTest::newRow("bare token, signed out") << int(A::BareToken) << "" << QByteArray("");
        QTest::newRow("bare when signed in, signed in") << int(A::BareTokenWhenSignedIn) << "tk" << QByteArray("tk");
        QTest::newRow("bare when signed in, signed out") << int(A::BareTokenWhenSignedIn) << "" << QByteArray("<none>");
        // The session holds "tk" here, so "Bearer given" shows that the token passed to
        // makeRequest is used instead of the session's.
        QTest::newRow("explicit bearer") << int(A::Bearer) << "tk" << QByteArray("Bearer given");
    }

    void authorisationForms()
    {
        QFETCH(int, auth);
        QFETCH(QString, token);
        QFETCH(QByteArray, expected);
        TestSession::signIn(token);
        m_service.on("GET", QStringLiteral("/api/auth"), FakeResponse::ok());

        FrameClient client;
        int calls = 0;
        // "given" is passed in every row, which also shows that the other forms ignore it and use
        // the session token.
        QNetworkReply* reply = client.sendGet(client.makeRequest(client.serviceUrl(QStringLiteral("/api/auth")),
                                                                 FrameClient::Auth(auth), QStringLiteral("given")));
        client.onFinished(reply, [&](ApiReply&) { ++calls; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        const FakeRequest got = m_service.lastRequest();
        // A missing header and an empty one are different results, so presence is tested before
        // the value.
        if (expected == "<none>") {
            QVERIFY(!got.hasHeader("Authorization"));
        } else {
            QVERIFY(got.hasHeader("Authorization"));
            QCOMPARE(got.header("Authorization"), expected);
            QCOMPARE(got.headerCount("Authorization"), 1);
        }
    }

    void requestBodies()
    {
        m_service.on("POST", QStringLiteral("/api/body"), FakeResponse::ok());
        m_service.on("DELETE", QStringLiteral("/api/body/:id"), FakeResponse::ok());
        // The text is not ASCII and the keys are not in alphabetical order, so both the encoding
        // and the key order show up in the bytes compared below.
        const QJsonObject body{{QStringLiteral("query"), QStringLiteral("晨光")}, {QStringLiteral("n"), 2}};
        FrameClient client;
        int calls = 0;
        const QUrl url = client.serviceUrl(QStringLiteral("/api/body"));
        // Four requests go out without waiting for each other: default JSON form, compact form,
        // raw bytes and a DELETE without a body.
        client.onFinished(client.sendJson(client.makeRequest(url), body), [&](ApiReply&) { ++calls; });
        client.onFinished(client.sendJson(client.makeRequest(url), body, FrameClient::JsonForm::Compact),
                          [&](ApiReply&) { ++calls; });
        client.onFinished(client.sendRaw(client.makeRequest(url), "{}"), [&](ApiReply&) { ++calls; });
        client.onFinished(client.sendDelete(client.makeRequest(client.serviceUrl(QStringLiteral("/api/body/9")))),
                          [&](ApiReply&) { ++calls; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 4, 10000);

        QList<QByteArray> bodies;
        // The DELETE went to /api/body/9, which is a different path, so just the three POST bodies
        // are collected here.
        for (const FakeRequest& r : m_service.requestsTo(QStringLiteral("/api/body"))) {
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            bodies << r.body;
        }
        // Requests sent side by side may arrive in any order, so both lists are sorted before they
        // are compared.
        std::sort(bodies.begin(), bodies.end());
        QList<QByteArray> expected{QJsonDocument(body).toJson(QJsonDocument::Indented),
                                   QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArray("{}")};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(bodies, expected);
        // Spells out the indented form byte by byte: four spaces, keys sorted by QJsonObject,
        // unescaped UTF-8 and a final newline.
        QVERIFY(expected.contains("{\n    \"n\": 2,\n    \"query\": \"晨光\"\n}\n"));
        // value(0) yields a default request when none arrived, so the comparison fails normally
        // instead of reading past the end of the list.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/body/9")).value(0).method, QByteArray("DELETE"));
    }

    void addressFollowsBaseChange()
    {
        FakeMusicService second;
        QVERIFY(second.listen());
        m_service.on("GET", QStringLiteral("/api/where"), FakeResponse::ok());
        second.on("GET", QStringLiteral("/api/where"), FakeResponse::ok());

        FrameClient client;
        int calls = 0;
        // serviceUrl() is called inside the lambda, so each shot reads the base in force at that
        // moment, with the same client throughout.
        const auto fire = [&] {
            client.onFinished(client.sendGet(client.makeRequest(client.serviceUrl(QStringLiteral("/api/where?q=1")))),
                              [&](ApiReply&) { ++calls; });
        };
        fire();
        // The base changes while the first request may still be under way; that request must keep
        // its old address. The added slash checks that joining base and path still reaches
        // /api/where.
        Theme::setApiBase(second.baseUrl().toString() + QStringLiteral("/"));
        fire();
        QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 10000);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/where")).size(), 1);
        QCOMPARE(second.requestsTo(QStringLiteral("/api/where")).size(), 1);
        QCOMPARE(second.lastRequest().query.queryItemValue(QStringLiteral("q")), QStringLiteral("1"));
    }

    void destroyedClientNeverCallsBack()
    {
        QPointer<FakeExchange> pending;
        // The handler keeps the exchange and does not answer, which holds the request open until
        // the test deletes the client.
        m_service.on("GET", QStringLiteral("/api/slow"), [&](FakeExchange* ex) { pending = ex; });
        auto* client = new FrameClient;
        int calls = 0;
        client->onFinished(client->sendGet(client->makeRequest(client->serviceUrl(QStringLiteral("/api/slow")))),
                           [&](ApiReply&) { ++calls; });
        // Waits until the service has the request, so the deletion hits a live exchange and the
        // spy below gets a valid object.
        QTRY_VERIFY_WITH_TIMEOUT(pending, 10000);
        // The spy must exist before the delete, or a signal sent during it would be missed.
        QSignalSpy gone(pending.data(), &FakeExchange::clientGone);
        delete client;
        QVERIFY(gone.wait(10000)); // the connection went with the client
        pending.clear();
        // A reply that would have been ready now finds nobody to call.
        m_service.on("GET", QStringLiteral("/api/slow"), FakeResponse::ok());
        // Gives callbacks already queued a chance to run; the count must still be zero afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void prechecks_data()
    {
        QTest::addColumn<QList<int>>("checks");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("token");
        // "refused" tells whether precheck returned anything, and "ok" is the result it carries.
        // The two are separate because a refusal can count as success.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");

        using C = FrameClient::Check;
        // Checks apply in the order listed and the first one that fails decides: with id -3 and no
        // token the message is about the id, not about signing in.
        const QList<int> favourite{int(C::TrackId), int(C::SignedIn)};
        const QList<int> batchAdd{int(C::TracksToAdd), int(C::SignedIn)};
        QTest::newRow("track id 0") << favourite << qint64(0) << "tk" << true << false << "无效的曲目 ID";
        QTest::newRow("negative id before sign-in") << favourite << qint64(-3) << "" << true << false << "无效的曲目 ID";
        QTest::newRow("signed out") << favourite << qint64(5) << "" << true << false << "请先登录";
        QTest::newRow("favourite passes") << favourite << qint64(5) << "tk" << false << false << "";
        // Having nothing to do stops the request but is reported with ok true. The count comes
        // before the sign-in check, so the same holds when signed out.
        QTest::newRow("nothing to add") << batchAdd << qint64(0) << "tk" << true << true << "没有要添加的歌曲";
        QTest::newRow("add while signed out") << batchAdd << qint64(2) << "" << true << false << "请先登录";
        QTest::newRow("nothing to add while signed out")
            << batchAdd << qint64(0) << "" << true << true << "没有要添加的歌曲";
        QTest::newRow("add passes") << batchAdd << qint64(2) << "tk" << false << false << "";
        QTest::newRow("nothing to search") << QList<int>{int(C::ItemsToSearch)} << qint64(0) << "" << true << true
                                           << "没有要搜索的歌曲";
    }

    void prechecks()
    {
        QFETCH(QList<int>, checks);
        QFETCH(qint64, value);
        QFETCH(QString, token);
        QFETCH(bool, refused);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        TestSession::signIn(token);

        std::optional<FrameClient::Refusal> r;
        using C = FrameClient::Check;
        // The checks are passed as a braced list, whose length is fixed where it is written, so
        // one check and two checks need separate calls.
        if (checks.size() == 1)
            r = FrameClient::precheck({C(checks.at(0))}, value);
        else
            r = FrameClient::precheck({C(checks.at(0)), C(checks.at(1))}, value);
        QCOMPARE(r.has_value(), refused);
        // Rows that pass have no refusal to inspect; their `ok` and `message` columns are only
        // fillers.
        if (r) {
            QCOMPARE(r->ok, ok);
            QCOMPARE(r->message, message);
        }
    }
};

QTEST_MAIN(TestApiClient)
#include "tst_apiclient.moc"
