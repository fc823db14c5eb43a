// Favourite-track endpoints against the fake service.
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QtTest>

namespace {
// Marks a row whose message is not compared literally. addAndRemove then asks only for a text that
// is not empty and does not quote the JSON body.
const QString kQtText = QStringLiteral("<Qt's text>");
}

// Qt Test runs init() before each data row, so every row starts signed in and with no recorded
// requests, while the service itself lives for the whole run.
class TestApiClientFavorites : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // The service must listen before its base URL is read, since the address handed to the API
        // base depends on it.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        // addAndRemove expects this token unchanged in the Authorization header, with no scheme in
        // front of it.
        TestSession::signIn(QStringLiteral("tk"));
        // lastRequest() is read after each call, so a request left from an earlier row must not be
        // mistaken for the new one.
        m_service.clearRequests();
    }

    void cleanupTestCase() { TestSession::signIn(QString()); }

    void addAndRemove_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");

        // Every case runs for both verbs, which gives ten rows and holds adding and removing to
        // the same answers.
        for (const bool remove : {false, true}) {
            const char* verb = remove ? "remove" : "add";
            QTest::addRow("%s: success", verb) << remove << 200 << QByteArray(R"({"success":true})") << true << "";
            QTest::addRow("%s: success with message", verb)
                << remove << 200 << QByteArray(R"({"success":true,"message":"已收藏"})") << true << "已收藏";
            QTest::addRow("%s: refused without message", verb)
                << remove << 200 << QByteArray(R"({"success":false})") << false << kQtText;
            // On an HTTP error the message in the body still reaches the caller. Only the next
            // case, a 500 with no body, falls back to another text.
            QTest::addRow("%s: 401 with message", verb)
                << remove << 401 << QByteArray(R"({"success":false,"message":"m"})") << false << "m";
            QTest::addRow("%s: 500 without body", verb) << remove << 500 << QByteArray() << false << kQtText;
        }
    }

    void addAndRemove()
    {
        QFETCH(bool, remove);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const auto response = FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
        // Both routes get the same response, so the remove flag alone decides which one is used.
        m_service.on("POST", QStringLiteral("/api/user/favorites"), response);
        m_service.on("DELETE", QStringLiteral("/api/user/favorites/:id"), response);

        ApiClient client;
        int calls = 0;
        // Starts as the opposite of the expected value, so a callback that leaves it unset cannot
        // pass.
        bool gotOk = !ok;
        QString gotMessage;
        const auto callback = [&](bool o, const QString& m) {
            ++calls;
            gotOk = o;
            gotMessage = m;
        };
        if (remove)
            client.removeFavorite(5, callback);
        else
            client.addFavorite(5, callback);
        // The reply arrives through the event loop, so the results may be read only after this
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        if (message == kQtText) {
            QVERIFY(!gotMessage.isEmpty());
            QVERIFY(!gotMessage.contains(QLatin1String("success")));
        } else {
            QCOMPARE(gotMessage, message);
        }

        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(sent.header("Authorization"), QByteArray("tk"));
        if (remove) {
            QCOMPARE(sent.path, QStringLiteral("/api/user/favorites/5"));
            QVERIFY(sent.body.isEmpty());
        } else {
            // The body is compared byte for byte: four spaces of indent and a closing newline, as
            // Qt's indented JSON writes it. Removal instead carries the id in the path and sends
            // no body.
            QCOMPARE(sent.body, QByteArray("{\n    \"musicId\": 5\n}\n"));
            QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        }
    }

    void fetchFavoritesReadsItsOwnMember_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("tracks");

        QTest::newRow("favorites") << QByteArray(R"({"success":true,"favorites":[{"id":1},{"id":2}]})") << true << 2;
        // A list under another name is no error: the call succeeds with 0 tracks.
        QTest::newRow("tracks under data") << QByteArray(R"({"success":true,"data":[{"id":1}]})") << true << 0;
        // A refusal drops the list even though the body holds one track.
        QTest::newRow("refused") << QByteArray(R"({"success":false,"favorites":[{"id":1}]})") << false << 0;
    }

    void fetchFavoritesReadsItsOwnMember()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, tracks);
        m_service.on("GET", QStringLiteral("/api/user/favorites"),
                     FakeResponse::text(body, 200, QByteArrayLiteral("application/json")));
        ApiClient client;
        int calls = 0;
        bool gotOk = !ok;
        // No list has size -1, so an expected 0 must really come from the callback.
        qsizetype got = -1;
        client.fetchFavorites([&](bool o, const QList<QVariantMap>& t) {
            ++calls;
            gotOk = o;
            got = t.size();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(got, qsizetype(tracks));
    }
};

// QTEST_MAIN supplies main() and the application object whose event loop the network replies need.
QTEST_MAIN(TestApiClientFavorites)
#include "tst_apiclient_favorites.moc"
