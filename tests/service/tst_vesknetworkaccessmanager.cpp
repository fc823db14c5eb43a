#include "app/ApiBase.h"
#include "service/CrossOriginRedirectReply.h"
#include "service/VeskNetworkAccessManager.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

// Must arrive in place of whatever agent the caller set.
const QByteArray kAgent = QByteArrayLiteral("VezoRivev-PC/2026.1124.74");
// Used two ways: as a preset it means that the caller sets no header, as an expectation that no
// header may arrive.
const QByteArray kNone = QByteArrayLiteral("<none>");

} // namespace

class TestVeskNetworkAccessManager : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service; // the service's origin in most rows
    FakeMusicService m_other;   // same host, another port

    // Expands "{svc}" and "{other}" to the two servers' host:port.
    QString expand(QString text) const
    {
        // The ports are read at the time of the call, so both servers must be listening by then.
        text.replace(QLatin1String("{svc}"), QStringLiteral("127.0.0.1:%1").arg(m_service.port()));
        text.replace(QLatin1String("{other}"), QStringLiteral("127.0.0.1:%1").arg(m_other.port()));
        return text;
    }

    FakeRequest fetch(VeskNetworkAccessManager& manager, const QNetworkRequest& request, FakeMusicService& server)
    {
        // The count tells whether this server got anything. If not, the result is an empty
        // request, and a caller's check on method or path fails instead of passing on an older
        // request.
        const int before = server.requestCount();
        QNetworkReply* reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // QVERIFY returns without a value, which fetch() cannot do. Inside the lambda it records
        // the failure and leaves just the lambda.
        [&] { QVERIFY(finished.wait(10000)); }();
        reply->deleteLater();
        return server.requestCount() > before ? server.lastRequest() : FakeRequest();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(m_other.listen());
        // Answers the GET paths that have no handler of their own, such as /landing on the service
        // itself.
        const auto hello = [](FakeExchange* ex) { ex->respond(FakeResponse::ok()); };
        m_service.on("GET", QStringLiteral("*"), hello);
        m_other.on("GET", QStringLiteral("*"), hello);
    }

    void cleanup()
    {
        // An empty token means signed out, as in the rows below.
        TestSession::signIn(QString());
        Theme::setApiBase(QString());
    }

    void headersSent_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("presetAuth");
        QTest::addColumn<bool>("toOther");
        QTest::addColumn<QByteArray>("expectedAuth");

        QTest::newRow("service, signed in") << "http://{svc}" << "t1" << "http://{svc}/api/x" << kNone << false
                                            << QByteArray("Bearer t1");
        QTest::newRow("service, signed out") << "http://{svc}" << "" << "http://{svc}/api/x" << kNone << false << kNone;
        // Only the origin of the base counts: /elsewhere lies outside /prefix and still gets the
        // token.
        QTest::newRow("base with a path prefix") << "http://{svc}/prefix" << "t1" << "http://{svc}/elsewhere" << kNone
                                                 << false << QByteArray("Bearer t1");
        QTest::newRow("same host, other port") << "http://{svc}" << "t1" << "http://{other}/api/x" << kNone << true
                                               << kNone;
        // The base differs just in its scheme. The request itself stays http, so the fake server
        // can answer it.
        QTest::newRow("same host and port, other scheme")
            << "https://{svc}" << "t1" << "http://{svc}/api/x" << kNone << false << kNone;
        // The made-up host is never contacted. It stands in the base alone, which makes the
        // running server a foreign origin.
        QTest::newRow("other host")
            << "http://example.invalid" << "t1" << "http://{svc}/api/x" << kNone << false << kNone;
        QTest::newRow("base without a host") << "nohost" << "t1" << "http://{svc}/api/x" << kNone << false << kNone;
        // A value set by the caller is sent as it is, with no "Bearer " put in front.
        QTest::newRow("bare token already set") << "http://{svc}" << "t1" << "http://{svc}/api/x"
                                                << QByteArray("raw-token") << false << QByteArray("raw-token");
        QTest::newRow("explicit bearer kept") << "http://{svc}" << "t1" << "http://{svc}/api/x"
                                              << QByteArray("Bearer other") << false << QByteArray("Bearer other");
        QTest::newRow("other origin keeps its own header") << "http://{svc}" << "t1" << "http://{other}/x"
                                                           << QByteArray("Bearer mine") << true
                                                           << QByteArray("Bearer mine");
    }

    void headersSent()
    {
        QFETCH(QString, base);
        QFETCH(QString, token);
        QFETCH(QString, address);
        QFETCH(QByteArray, presetAuth);
        QFETCH(bool, toOther);
        QFETCH(QByteArray, expectedAuth);

        Theme::setApiBase(expand(base));
        TestSession::signIn(token);
        QNetworkRequest request(QUrl(expand(address)));
        // A caller's own agent, there to prove that it is replaced. The header count further down
        // catches a second one sent beside it.
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/5.0"));
        if (presetAuth != kNone)
            request.setRawHeader("Authorization", presetAuth);

        VeskNetworkAccessManager manager;
        const FakeRequest got = fetch(manager, request, toOther ? m_other : m_service);
        QCOMPARE(got.method, QByteArray("GET"));
        QCOMPARE(got.header("User-Agent"), kAgent);
        QCOMPARE(got.headerCount("User-Agent"), 1);
        if (expectedAuth == kNone) {
            QVERIFY(!got.hasHeader("Authorization"));
        } else {
            QCOMPARE(got.header("Authorization"), expectedAuth);
            QCOMPARE(got.headerCount("Authorization"), 1);
        }
        QVERIFY(!request.hasRawHeader("Authorization") || presetAuth != kNone); // caller's request untouched
    }

    void originRules()
    {
        Theme::setApiBase(QStringLiteral("https://API.Example.com"));
        QVERIFY(VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("https://api.example.com/x"))));
        // 443 is the default port of https, so naming it must not make another origin, and neither
        // may upper case in scheme or host.
        QVERIFY(VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("HTTPS://api.EXAMPLE.com:443/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("https://api.example.com:8443/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("http://api.example.com/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("https://cdn.example.com/x"))));
        // A relative address has neither scheme nor host to compare, so it gets no token.
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("/relative/path"))));

        // A redirect without the credentials: http(s) with a host, never down to http.
        const auto may = [](const char* from, const char* to) {
            return CrossOriginRedirectReply::mayFollow(QUrl(QString::fromLatin1(from)), QUrl(QString::fromLatin1(to)));
        };
        QVERIFY(may("https://api.example.com/x", "https://cdn.example.com/a.jpg"));
        QVERIFY(may("http://api.example.com/x", "https://cdn.example.com/a.jpg"));
        QVERIFY(may("http://api.example.com/x", "http://cdn.example.com/a.jpg"));
        QVERIFY(!may("https://api.example.com/x", "http://cdn.example.com/a.jpg"));
        // QUrl lower-cases the scheme, so capitals must not hide a step down from https to http.
        QVERIFY(!may("HTTPS://api.example.com/x", "HTTP://cdn.example.com/a.jpg"));
        QVERIFY(!may("http://api.example.com/x", "file:///etc/passwd"));
        QVERIFY(!may("http://api.example.com/x", "ftp://cdn.example.com/a"));
    }

    // Qt copies raw headers into a redirected request: the token must never
    // reach another origin that way, while redirects that stay home still work.
    void tokenNeverFollowsRedirectElsewhere()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QStringLiteral("secret"));
        // The first target is absolute and leads to the other server. The one below is relative,
        // so it resolves against the request's address and stays on the service.
        m_service.on("GET", QStringLiteral("/go-away"), FakeResponse::redirect(m_other.url(QStringLiteral("/landing"))));
        m_service.on("GET", QStringLiteral("/go-home"), FakeResponse::redirect(QUrl(QStringLiteral("/landing"))));
        VeskNetworkAccessManager manager;

        // Signed in, a redirect to a content host is followed without the token.
        m_other.on("GET", QStringLiteral("/landing"), FakeResponse::text("cover bytes", 200, "image/jpeg"));
        // Compared after the reply has finished: exactly one more request means the redirect was
        // followed once and not repeated.
        const int otherBefore = m_other.requestCount();
        QNetworkReply* away = manager.get(QNetworkRequest(m_service.url(QStringLiteral("/go-away"))));
        QSignalSpy awayDone(away, &QNetworkReply::finished);
        QSignalSpy redirected(away, &QNetworkReply::redirected);
        QVERIFY(awayDone.wait(10000));
        QCOMPARE(m_other.requestCount(), otherBefore + 1);
        const FakeRequest landed = m_other.lastRequest();
        QCOMPARE(landed.path, QStringLiteral("/landing"));
        QVERIFY(!landed.hasHeader("Authorization"));
        QCOMPARE(landed.header("User-Agent"), kAgent);
        QCOMPARE(away->error(), QNetworkReply::NoError);
        // The caller sees the final answer, not the redirect: status, content type, address and
        // body are those of /landing.
        QCOMPARE(away->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(away->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(away->url(), m_other.url(QStringLiteral("/landing")));
        QCOMPARE(away->readAll(), QByteArray("cover bytes"));
        QCOMPARE(redirected.count(), 1);
        delete away;

        // A caller's own header does not travel to the other origin either;
        // a POST answered by 303 goes on as a GET there.
        m_service.on("POST", QStringLiteral("/post-away"),
                     FakeResponse::redirect(m_other.url(QStringLiteral("/landing")), 303));
        QNetworkRequest post(m_service.url(QStringLiteral("/post-away")));
        post.setRawHeader("Authorization", "raw-token");
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* posted = manager.post(post, QByteArray("{}"));
        QSignalSpy postDone(posted, &QNetworkReply::finished);
        QVERIFY(postDone.wait(10000));
        // The POST is still the last request the service saw, because the second hop went to the
        // other server.
        QCOMPARE(m_service.lastRequest().header("Authorization"), QByteArray("raw-token"));
        QCOMPARE(m_other.lastRequest().method, QByteArray("GET"));
        QVERIFY(!m_other.lastRequest().hasHeader("Authorization"));
        QCOMPARE(posted->readAll(), QByteArray("cover bytes"));
        delete posted;

        // Both hops reach the same server, so the last request is the one for /landing. The token
        // must be on that second hop too.
        const FakeRequest home = fetch(manager, QNetworkRequest(m_service.url(QStringLiteral("/go-home"))), m_service);
        QCOMPARE(home.path, QStringLiteral("/landing"));
        QCOMPARE(home.header("Authorization"), QByteArray("Bearer secret"));

        // Without credentials a redirect to another origin is followed as Qt does.
        TestSession::signIn(QString());
        // Sent to the service but looked up on the other server, where the redirect ends.
        const FakeRequest plain = fetch(manager, QNetworkRequest(m_service.url(QStringLiteral("/go-away"))), m_other);
        QCOMPARE(plain.path, QStringLiteral("/landing"));
        QVERIFY(!plain.hasHeader("Authorization"));
    }
};

QTEST_MAIN(TestVeskNetworkAccessManager)
#include "tst_vesknetworkaccessmanager.moc"
