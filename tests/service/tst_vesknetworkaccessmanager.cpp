#include "app/ApiBase.h"
#include "service/VeskNetworkAccessManager.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

const QByteArray kAgent = QByteArrayLiteral("VezoRivev-PC/2026.1124.74");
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
        text.replace(QLatin1String("{svc}"), QStringLiteral("127.0.0.1:%1").arg(m_service.port()));
        text.replace(QLatin1String("{other}"), QStringLiteral("127.0.0.1:%1").arg(m_other.port()));
        return text;
    }

    FakeRequest fetch(VeskNetworkAccessManager& manager, const QNetworkRequest& request, FakeMusicService& server)
    {
        const int before = server.requestCount();
        QNetworkReply* reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        [&] { QVERIFY(finished.wait(10000)); }();
        reply->deleteLater();
        return server.requestCount() > before ? server.lastRequest() : FakeRequest();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(m_other.listen());
        const auto hello = [](FakeExchange* ex) { ex->respond(FakeResponse::ok()); };
        m_service.on("GET", QStringLiteral("*"), hello);
        m_other.on("GET", QStringLiteral("*"), hello);
    }

    void cleanup()
    {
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
        QTest::newRow("base with a path prefix") << "http://{svc}/prefix" << "t1" << "http://{svc}/elsewhere" << kNone
                                                 << false << QByteArray("Bearer t1");
        QTest::newRow("same host, other port") << "http://{svc}" << "t1" << "http://{other}/api/x" << kNone << true
                                               << kNone;
        QTest::newRow("same host and port, other scheme")
            << "https://{svc}" << "t1" << "http://{svc}/api/x" << kNone << false << kNone;
        QTest::newRow("other host")
            << "http://example.invalid" << "t1" << "http://{svc}/api/x" << kNone << false << kNone;
        QTest::newRow("base without a host") << "nohost" << "t1" << "http://{svc}/api/x" << kNone << false << kNone;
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
        QVERIFY(VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("HTTPS://api.EXAMPLE.com:443/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("https://api.example.com:8443/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("http://api.example.com/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("https://cdn.example.com/x"))));
        QVERIFY(!VeskNetworkAccessManager::isServiceOrigin(QUrl(QStringLiteral("/relative/path"))));
    }

    // Qt copies raw headers into a redirected request: the token must never
    // reach another origin that way, while redirects that stay home still work.
    void tokenNeverFollowsRedirectElsewhere()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QStringLiteral("secret"));
        m_service.on("GET", QStringLiteral("/go-away"), FakeResponse::redirect(m_other.url(QStringLiteral("/landing"))));
        m_service.on("GET", QStringLiteral("/go-home"), FakeResponse::redirect(QUrl(QStringLiteral("/landing"))));
        VeskNetworkAccessManager manager;

        const int otherBefore = m_other.requestCount();
        QNetworkReply* away = manager.get(QNetworkRequest(m_service.url(QStringLiteral("/go-away"))));
        QSignalSpy awayDone(away, &QNetworkReply::finished);
        QVERIFY(awayDone.wait(10000));
        for (const FakeRequest& r : m_other.requests().mid(otherBefore))
            QVERIFY(!r.hasHeader("Authorization"));
        QVERIFY(away->error() != QNetworkReply::NoError);
        delete away;

        const FakeRequest home = fetch(manager, QNetworkRequest(m_service.url(QStringLiteral("/go-home"))), m_service);
        QCOMPARE(home.path, QStringLiteral("/landing"));
        QCOMPARE(home.header("Authorization"), QByteArray("Bearer secret"));

        // Without credentials a redirect to another origin is followed as Qt does.
        TestSession::signIn(QString());
        const FakeRequest plain = fetch(manager, QNetworkRequest(m_service.url(QStringLiteral("/go-away"))), m_other);
        QCOMPARE(plain.path, QStringLiteral("/landing"));
        QVERIFY(!plain.hasHeader("Authorization"));
    }
};

QTEST_MAIN(TestVeskNetworkAccessManager)
#include "tst_vesknetworkaccessmanager.moc"
