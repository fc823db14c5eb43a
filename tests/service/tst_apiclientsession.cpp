/*
 * Checks how ApiClient signs users in and out and keeps the shared UserManager session in step
 * with the service's answers: user info, single sign-on, logout, membership, slider captcha and QR
 * sign-in. The tests talk to a fake HTTP service, or to a port that was just closed when the
 * connection has to fail. UserManager is one instance for the whole process, so init() signs in
 * anew before every test and row, and tests that depend on membership set it themselves. QrLog
 * records QR streams, and ProbeClient shows whether replies are released.
 */
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QtTest>

namespace {

// Compared word for word with the message of a refused session, so a change of the client's
// wording has to be made here too.
const QString kExpired = QStringLiteral("登录状态已失效，请重新登录");

// The body goes out as given, which allows replies such as success true without data or success
// false with it.
FakeResponse jsonBody(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
}

// Every status and error of one QR stream, in order.
struct QrLog
{
    // The texts are for comparing the order, the records beside them for looking at token and
    // user; both grow together, so an index means the same event in each.
    QStringList statuses;
    QList<ApiClient::QrLoginStatus> records;
    QStringList errors;

    // The first function takes statuses and the second errors. Both write through this, so the log
    // has to outlive the stream.
    ApiClient::QrLoginSseCallbacks callbacks()
    {
        return {[this](const ApiClient::QrLoginStatus& s) {
                    statuses << s.status;
                    records << s;
                },
                [this](const QString& m) { errors << m; }};
    }
};

// A client whose replies in flight can be counted.
class ProbeClient : public ApiClient
{
public:
    // A network manager is the parent of the replies it creates, so a reply counts here until it
    // is deleted, even if it has finished.
    int repliesInFlight() { return int(manager().findChildren<QNetworkReply*>().size()); }
};

} // namespace

class TestApiClientSession : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

    // A port where nobody listens any more.
    static QString deadBase()
    {
        // Listening first yields an address that is valid on this machine, and closing it again
        // means a connection there is refused. The result is empty if listening fails.
        FakeMusicService closed;
        if (!closed.listen())
            return {};
        const QString base = closed.baseUrl().toString();
        closed.close();
        return base;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Runs before each test and each data row. Some tests end the session or move the API base, so
    // both are set again.
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
    }

    void userInfoEndsARefusedSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("message"); // "<transport>": Qt's text
        QTest::addColumn<QString>("nickname");

        // Carries both a message and a user, so the rows using it show which of the two each
        // status lets through.
        const QByteArray withUser = R"({"success":false,"message":"m","data":{"user":{"nickname":"n"}}})";
        // The fixed text replaces the body's "m", and the user in the body is not passed on.
        QTest::newRow("401") << 401 << withUser << true << kExpired << "";
        QTest::newRow("403") << 403 << QByteArray("{}") << true << kExpired << "";
        // A server error says nothing about the session, so the user stays signed in.
        QTest::newRow("500") << 500 << withUser << false << "<transport>" << "";
        // A refusal in the body alone doesn't end the session either, and here the message and the
        // user do come through.
        QTest::newRow("200, success false") << 200 << withUser << false << "m" << "n";
    }

    void userInfoEndsARefusedSession()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedOut);
        QFETCH(QString, message);
        QFETCH(QString, nickname);
        m_service.on("GET", QStringLiteral("/api/user/info"), jsonBody(body, status));
        UserManager* session = UserManager::instance();
        // Set before the spies are attached, so this change isn't counted. Holding a membership is
        // what makes its loss at sign-out visible.
        session->setVipStatus(true);
        QSignalSpy login(session, &UserManager::loginStateChanged);
        QSignalSpy vip(session, &UserManager::vipStatusChanged);

        ApiClient client;
        int calls = 0;
        // Starts as true because every row expects false.
        bool ok = true;
        QString gotMessage;
        QVariantMap user;
        client.fetchUserInfo([&](bool o, const QString& m, const QVariantMap& u) {
            ++calls;
            ok = o;
            gotMessage = m;
            user = u;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!ok);
        QCOMPARE(m_service.lastRequest().header("Authorization"), QByteArray("Bearer tk"));
        if (message == QLatin1String("<transport>"))
            QVERIFY(gotMessage.contains(QLatin1String("Internal Server Error")));
        else
            QCOMPARE(gotMessage, message);
        QCOMPARE(user.value(QStringLiteral("nickname")).toString(), nickname);
        QCOMPARE(session->token().isEmpty(), signedOut);
        // Ending the session must announce each change exactly once, and a session that goes on
        // must announce nothing.
        QCOMPARE(login.size(), signedOut ? 1 : 0);
        QCOMPARE(vip.size(), signedOut ? 1 : 0);
        QCOMPARE(session->isVip(), !signedOut);
    }

    // A 401 belongs to the token the request was sent with. If another user has signed in
    // meanwhile, that session must survive.
    void lateRefusalLeavesANewSessionAlone()
    {
        QPointer<FakeExchange> pending;
        // Keeps the exchange without answering, so the test decides when the refusal is sent.
        m_service.on("GET", QStringLiteral("/api/user/info"), [&](FakeExchange* ex) { pending = ex; });
        ApiClient client;
        int calls = 0;
        client.fetchUserInfo([&](bool, const QString&, const QVariantMap&) { ++calls; });
        // The request must have arrived with the old token before the session changes; otherwise
        // the 401 would be about the new one.
        QTRY_VERIFY_WITH_TIMEOUT(pending, 10000);
        TestSession::signIn(QStringLiteral("another"));
        pending->respond(FakeResponse::fail(401, QStringLiteral("expired")));
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(UserManager::instance()->token(), QStringLiteral("another"));
    }

    void signOnAndPortalAddresses()
    {
        ApiClient client;
        int calls = 0;
        // startSso: success without an address is no success.
        m_service.on("POST", QStringLiteral("/api/user/sso/start"), jsonBody(R"({"success":true,"message":"hm"})"));
        // These variables are used again by the later calls in this test, which is why calls is
        // set back to 0 before each of them.
        bool ok = true;
        QString message, url;
        client.startSso(QStringLiteral("pc"), QStringLiteral("/"), [&](bool o, const QString& m, const QString& u) {
            ++calls;
            ok = o;
            message = m;
            url = u;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!ok);
        QCOMPARE(message, QStringLiteral("hm"));
        QCOMPARE(m_service.lastRequest().json(),
                 (QJsonObject{{QStringLiteral("client"), QStringLiteral("pc")}, {QStringLiteral("returnTo"), QStringLiteral("/")}}));

        // claimSso: success without data is ok with nothing in it; with data all three come.
        m_service.onSequence("POST", QStringLiteral("/api/user/sso/claim"),
                             {jsonBody(R"({"success":true})"),
                              FakeResponse::ok(QJsonObject{{QStringLiteral("token"), QStringLiteral("T")},
                                                           {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 3}}},
                                                           {QStringLiteral("idToken"), QStringLiteral("I")}})});
        QStringList claims;
        for (int i = 0; i < 2; ++i) {
            client.claimSso(QStringLiteral("h"), [&](bool o, const QString&, const QString& t, const QVariantMap& u,
                                                     const QString& id) {
                // The numeric id 3 becomes "3" by way of QVariant. When nothing came, the three
                // fields are empty and "1" is followed by three spaces.
                claims << QStringLiteral("%1 %2 %3 %4").arg(o).arg(t, u.value(QStringLiteral("id")).toString(), id);
            });
            QTRY_COMPARE_WITH_TIMEOUT(claims.size(), i + 1, 10000);
        }
        QCOMPARE(claims, (QStringList{QStringLiteral("1   "), QStringLiteral("1 T 3 I")}));
        QCOMPARE(m_service.lastRequest().json().value(QStringLiteral("handoff")).toString(), QStringLiteral("h"));

        // fetchPortalUrl: success false without message gives Qt's generic text.
        m_service.on("GET", QStringLiteral("/api/user/sso/portal-url"), jsonBody(R"({"success":false})"));
        calls = 0;
        client.fetchPortalUrl(QStringLiteral("account"), [&](bool o, const QString& m, const QString&) {
            ++calls;
            ok = o;
            message = m;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!ok);
        QVERIFY(!message.isEmpty());
        QCOMPARE(m_service.lastRequest().query.queryItemValue(QStringLiteral("target")), QStringLiteral("account"));

        // fetchPasswordResetUrl: the body's message wins over an HTTP 500; "{}" is sent.
        m_service.on("POST", QStringLiteral("/api/user/sso/password-reset-url"),
                     jsonBody("{\"success\":false,\"message\":\"busy\",\"data\":{\"url\":\"http://x\"}}", 500));
        calls = 0;
        client.fetchPasswordResetUrl([&](bool o, const QString& m, const QString& u) {
            ++calls;
            ok = o;
            message = m;
            url = u;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!ok);
        QCOMPARE(message, QStringLiteral("busy"));
        // The body does hold an address, but it isn't passed on after a failure.
        QVERIFY(url.isEmpty());
        QCOMPARE(m_service.lastRequest().body, QByteArray("{}"));
    }

    void logoutSendsTheGivenToken()
    {
        m_service.on("POST", QStringLiteral("/api/user/logout"), FakeResponse::ok());
        ApiClient client;
        QList<bool> answers;
        // The session holds "tk" while "old" is passed in; the header must carry the argument and
        // not the session's token.
        client.logout(QStringLiteral("old"), [&](bool ok) { answers << ok; });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer old"));
        QVERIFY(sent.body.isEmpty());

        // The client already exists at this point, and its next call must go to the new address:
        // the API base is read for each request.
        Theme::setApiBase(deadBase());
        client.logout(QStringLiteral("old"), [&](bool ok) { answers << ok; });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QCOMPARE(answers, (QList<bool>{true, false}));
    }

    // ok and isVip are what the callback reports, vipAfter and expiryAfter what the session holds
    // afterwards. The two can differ, and each row starts with the expiry date 2030-01-01.
    void membershipSync_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("heldVip");
        QTest::addColumn<QByteArray>("body"); // empty: the connection fails
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("isVip");
        QTest::addColumn<bool>("vipAfter");
        QTest::addColumn<QString>("expiryAfter");

        // Without an answer the callback is given the membership already held, and the session
        // keeps its state and date.
        QTest::newRow("connection fails") << "tk" << true << QByteArray() << false << true << true << "2030-01-01";
        // The end of a membership clears the expiry date as well.
        QTest::newRow("membership ends") << "tk" << true << QByteArray(R"({"success":true,"isVip":false})") << true
                                         << false << false << "";
        QTest::newRow("membership starts") << "tk" << false
                                           << QByteArray(R"({"success":true,"isVip":true,"vipExpiresAt":"2031-02-03"})")
                                           << true << true << true << "2031-02-03";
        // The callback passes on the body's true together with ok false, but the session keeps its
        // own false and its date.
        QTest::newRow("refused, session untouched") << "tk" << false << QByteArray(R"({"success":false,"isVip":true})")
                                                    << false << true << false << "2030-01-01";
    }

    void membershipSync()
    {
        QFETCH(QString, token);
        QFETCH(bool, heldVip);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, isVip);
        QFETCH(bool, vipAfter);
        QFETCH(QString, expiryAfter);
        UserManager* session = UserManager::instance();
        // Must come after the sign-in in init(), so that every row begins with a known membership
        // and date.
        session->updateVipStatus(heldVip, QStringLiteral("2030-01-01"));
        // The connection failure has no body to send, so it uses the closed port. In the other
        // rows the membership fields come with the answer of the playlists route, at the root
        // beside success.
        if (body.isEmpty())
            Theme::setApiBase(deadBase());
        else
            m_service.on("GET", QStringLiteral("/api/user/playlists"), jsonBody(body));

        ApiClient client;
        int calls = 0;
        // Both start as the opposite of the expected values, so an answer that sets neither can't
        // pass.
        bool gotOk = !ok, gotVip = !isVip;
        client.syncSessionVipStatus([&](bool o, bool v) {
            ++calls;
            gotOk = o;
            gotVip = v;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(gotVip, isVip);
        QCOMPARE(session->isVip(), vipAfter);
        QCOMPARE(session->vipExpiresAt(), expiryAfter);
        if (!body.isEmpty())
            QCOMPARE(m_service.lastRequest().header("Authorization"), QByteArray("tk"));
    }

    void membershipSyncSignedOutAnswersAtOnce()
    {
        TestSession::signIn(QString());
        ApiClient client;
        int calls = 0;
        client.syncSessionVipStatus([&](bool o, bool v) {
            ++calls;
            QVERIFY(!o && !v);
        });
        // Compared without waiting: signed out, the callback has run by the time the call returns.
        QCOMPARE(calls, 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_service.requestCount(), 0);
    }

    void sliderCaptcha()
    {
        m_service.on("GET", QStringLiteral("/api/captcha/slider"),
                     jsonBody(R"({"success":false,"data":{"captchaToken":"c","bgWidth":300}})"));
        m_service.onSequence("POST", QStringLiteral("/api/captcha/slider/verify"),
                             {FakeResponse::ok(QJsonObject{{QStringLiteral("captchaPassToken"), QStringLiteral("P")}}),
                              jsonBody(R"({"success":false,"message":"no","data":{"captchaPassToken":"Q"}})")});
        ApiClient client;
        QVariantMap challenge;
        int calls = 0;
        client.fetchSliderCaptchaChallenge([&](bool ok, const QString&, const QVariantMap& c) {
            ++calls;
            // A failing QVERIFY leaves only this lambda, not the test. calls is counted first, so
            // the wait outside ends in either case.
            QVERIFY(!ok);
            challenge = c; // read whatever success says
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(challenge.value(QStringLiteral("bgWidth")).toInt(), 300);

        // 5000000000 is larger than a 32-bit int can hold (2147483647), so t has to travel as a
        // 64-bit number. The second point has no t and must be sent with 0.
        const QVariantList trace{QVariantMap{{QStringLiteral("t"), 5000000000LL}, {QStringLiteral("x"), 7}},
                                 QVariantMap{{QStringLiteral("x"), 9}}};
        QStringList passes;
        client.verifySliderCaptcha(QStringLiteral("c"), 42, trace,
                                   [&](bool ok, const QString& m, const QString& p) { passes << QStringLiteral("%1 %2 %3").arg(ok).arg(m, p); });
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, 10000);
        const QJsonObject sent = m_service.lastRequest().json();
        QCOMPARE(sent.value(QStringLiteral("captchaToken")).toString(), QStringLiteral("c"));
        QCOMPARE(sent.value(QStringLiteral("captchaOffsetX")).toInt(), 42);
        QCOMPARE(sent.value(QStringLiteral("dragTrace")).toArray(),
                 QJsonDocument::fromJson(R"([{"t":5000000000,"x":7},{"t":0,"x":9}])").array());

        // An empty trace must still be sent as an empty array; a missing key would read back as
        // undefined and fail the comparison.
        client.verifySliderCaptcha(QStringLiteral("c"), 1, {},
                                   [&](bool ok, const QString& m, const QString& p) { passes << QStringLiteral("%1 %2 %3").arg(ok).arg(m, p); });
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 2, 10000);
        QCOMPARE(m_service.lastRequest().json().value(QStringLiteral("dragTrace")), QJsonValue(QJsonArray()));
        // The first line has an empty message between its two spaces. The second ends in a space
        // because the "Q" sent with success false is withheld.
        QCOMPARE(passes, (QStringList{QStringLiteral("1  P"), QStringLiteral("0 no ")}));
    }

    // ---- QR sign-in

    void qrSession()
    {
        // The first answer says success but has an empty sessionId, which must count as a failure
        // because there is no session to watch.
        m_service.onSequence("POST", QStringLiteral("/api/user/qrlogin/create"),
                             {jsonBody(R"({"success":true,"message":"m","data":{"sessionId":"","qrImage":"data:image/png;base64,AA","expiresIn":120}})"),
                              FakeResponse::ok(QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("s1")},
                                                           {QStringLiteral("deliveryKey"), QStringLiteral("k")}})});
        ApiClient client;
        QList<bool> oks;
        QList<ApiClient::QrLoginSession> sessions;
        QString message;
        for (int i = 0; i < 2; ++i) {
            client.createQrLoginSession([&](bool ok, const QString& m, const ApiClient::QrLoginSession& s) {
                oks << ok;
                sessions << s;
                message = m;
            });
            // Each round waits for its own answer, so the two replies are taken in order and index
            // 0 is the incomplete session.
            QTRY_COMPARE_WITH_TIMEOUT(oks.size(), i + 1, 10000);
            if (i == 0)
                QCOMPARE(message, QStringLiteral("m"));
        }
        QCOMPARE(oks, (QList<bool>{false, true}));
        QCOMPARE(sessions.at(0).expiresIn, 120); // partly filled all the same
        QCOMPARE(sessions.at(0).qrImage, QStringLiteral("data:image/png;base64,AA"));
        QCOMPARE(sessions.at(1).sessionId, QStringLiteral("s1"));
        QCOMPARE(sessions.at(1).deliveryKey, QStringLiteral("k"));
        QCOMPARE(m_service.lastRequest().body, QByteArray("{}"));
    }

    // errors is the number of error calls expected by the time the stream has ended, however it
    // ended.
    void qrStreamEnds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("errors");

        const QByteArray scanned = fakeSseEvent("status", R"({"status":"scanned"})");
        // After confirmed the close is the normal end and brings no error.
        QTest::newRow("terminal status silences the end")
            << 200 << QList<QByteArray>{scanned, fakeSseEvent("status", R"({"status":"confirmed","token":"t"})")}
            << QStringList{QStringLiteral("scanned"), QStringLiteral("confirmed")} << 0;
        // scanned isn't an end, so closing after it is reported once.
        QTest::newRow("close after a non-terminal status")
            << 200 << QList<QByteArray>{scanned} << QStringList{QStringLiteral("scanned")} << 1;
        // expired also ends the sign-in. Both events are sent as one piece, so the second may
        // already have been received when the first is handled, and it is still delivered.
        QTest::newRow("events after a terminal one still come")
            << 200 << QList<QByteArray>{fakeSseEvent("status", R"({"status":"expired"})") + scanned}
            << QStringList{QStringLiteral("expired"), QStringLiteral("scanned")} << 0;
        // The comment and the keepalive event call nothing. A status event that isn't JSON still
        // comes through with an empty status. The confirmed at the end lacks its empty line and is
        // never delivered, so the close counts as an error.
        QTest::newRow("not JSON, other names, comments, unclosed last event")
            << 200
            << QList<QByteArray>{": ping\n\n", fakeSseEvent("keepalive", "{}"), fakeSseEvent("status", "oops"),
                                 "event: status\ndata: {\"status\":\"confirmed\"}\n"}
            << QStringList{QString()} << 1;
        QTest::newRow("404 with a JSON body") << 404 << QList<QByteArray>{R"({"success":false,"msg":"gone"})"}
                                              << QStringList() << 1;
    }

    void qrStreamEnds()
    {
        QFETCH(int, status);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, statuses);
        QFETCH(int, errors);
        FakeResponse stream = FakeResponse::events(pieces, 20);
        stream.status = status;
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"), stream);

        ApiClient client;
        QrLog log;
        QNetworkReply* reply = client.watchQrLoginStatus(QStringLiteral("s 1"), log.callbacks());
        // The spy is attached before the event loop runs again, so the end of the stream can't be
        // missed.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // Runs what was still queued when the reply finished, so a surplus error would be in the
        // log before it is compared.
        QCoreApplication::processEvents();
        QCOMPARE(log.statuses, statuses);
        QCOMPARE(log.errors.size(), errors);
        if (errors == 1) {
            QVERIFY(!log.errors.at(0).isEmpty());
            QVERIFY(log.errors.at(0) != QLatin1String("gone")); // the reader consumed the body
        }
        const FakeRequest sent = m_service.lastRequest();
        // The id contains a space, which shows that it is encoded for the address and arrives
        // unchanged.
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("sessionId"), QUrl::FullyDecoded), QStringLiteral("s 1"));
        QCOMPARE(sent.header("Accept"), QByteArray("text/event-stream"));
        // Only the row with the broken JSON expects a single empty status. Its record must have
        // neither token nor user.
        if (statuses == QStringList{QString()}) {
            QVERIFY(log.records.at(0).token.isEmpty());
            QVERIFY(log.records.at(0).user.isEmpty());
        }
    }

    // Giving up a QR stream is the caller's own choice, so unlike an aborted playlist import it
    // reports no error.
    void qrStreamAbortedByTheCallerSaysNothing()
    {
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"), [](FakeExchange* ex) {
            ex->beginStream();
            ex->writeEvent("status", R"({"status":"waiting"})");
        });
        ApiClient client;
        QrLog log;
        QNetworkReply* reply = client.watchQrLoginStatus(QStringLiteral("s"), log.callbacks());
        QTRY_COMPARE_WITH_TIMEOUT(log.statuses.size(), 1, 10000);
        // Attached before the abort so that the deletion can't be missed. Waiting for it gives a
        // late error the time to appear in the log.
        QSignalSpy destroyed(reply, &QObject::destroyed);
        reply->abort();
        QVERIFY(destroyed.wait(10000));
        QVERIFY(log.errors.isEmpty());
    }

    // The answer has no separate flag for success, so a failure has to show in the status: without
    // a usable one it is "expired".
    void qrClaim_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: the connection fails
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("token");

        QTest::newRow("connection fails") << QByteArray() << "expired" << "";
        // The token is handed over even though the status reads "expired", so a caller has to look
        // at the status first.
        QTest::newRow("no status in data") << QByteArray(R"({"success":true,"data":{"token":"t"}})") << "expired" << "t";
        // success false doesn't matter here; the status in data decides.
        QTest::newRow("confirmed, success not read")
            << QByteArray(R"({"success":false,"data":{"status":"confirmed","token":"t","user":{"id":1}}})")
            << "confirmed" << "t";
    }

    void qrClaim()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, token);
        if (body.isEmpty())
            Theme::setApiBase(deadBase());
        else
            m_service.on("POST", QStringLiteral("/api/user/qrlogin/claim"), jsonBody(body));
        ApiClient client;
        QList<ApiClient::QrLoginStatus> answers;
        client.claimQrLoginToken(QStringLiteral("s"), QStringLiteral("k"),
                                 [&](const ApiClient::QrLoginStatus& s) { answers << s; });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        QCOMPARE(answers.at(0).status, status);
        QCOMPARE(answers.at(0).token, token);
        // Compared as bytes: compact JSON with its keys in sorted order, deliveryKey before
        // sessionId.
        if (!body.isEmpty())
            QCOMPARE(m_service.lastRequest().body, QByteArray(R"({"deliveryKey":"k","sessionId":"s"})"));
    }

    // A caller that passes no callback gets no answer, and nothing breaks.
    void emptyCallbacks()
    {
        // No route is registered in this test; what counts is that each request is sent and its
        // reply released, whatever the answer is.
        ProbeClient client;
        client.startSso(QStringLiteral("c"), QString(), {});
        client.claimSso(QStringLiteral("h"), {});
        client.logout(QStringLiteral("tk"), {});
        client.fetchSliderCaptchaChallenge({});
        client.verifySliderCaptcha(QStringLiteral("c"), 1, {}, {});
        client.fetchPasswordResetUrl({});
        client.fetchPortalUrl(QStringLiteral("t"), {});
        client.fetchUserInfo({});
        client.syncSessionVipStatus({});
        client.createQrLoginSession({});
        client.claimQrLoginToken(QStringLiteral("s"), QStringLiteral("k"), {});
        // The eleven calls above were made while signed in; the next one is the only one made
        // without a session.
        TestSession::signIn(QString());
        client.syncSessionVipStatus({}); // refused at once
        // Eleven calls send one request each and the one made signed out sends none. Once they
        // have all arrived, the next check waits for every reply to be deleted, as one left over
        // would stay a child of the manager.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requestCount(), 11, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(client.repliesInFlight(), 0, 10000);
    }
};

QTEST_MAIN(TestApiClientSession)
#include "tst_apiclientsession.moc"
