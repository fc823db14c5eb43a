// Online playlist endpoints against the fake service.
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Only the body and status vary between the tests here. The content type stays JSON even for the
// row that sends HTML, so that row tests the parsing and not the header.
FakeResponse jsonText(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
}

} // namespace

// The data-driven tests number the client methods or vary the reply body. Callbacks write into
// locals of the running test, so each test waits for its answers before it compares them.
class TestApiClientPlaylists : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        TestSession::signIn(QStringLiteral("tk"));
        m_service.reset();
    }

    void cleanupTestCase() { TestSession::signIn(QString()); }

    void requestBodies_data()
    {
        // Index into the switch in requestBodies(). A new row needs a matching case there, or no
        // call is made and the wait for one answer runs out.
        QTest::addColumn<int>("call");
        QTest::addColumn<QByteArray>("body"); // compact form of the expected object

        // Creating leaves an empty description out. Updating treats it differently: a null QString
        // is left out, while an empty one is sent as "" and so can clear the text.
        QTest::newRow("create, empty description") << 0 << QByteArray("{\"name\":\"夜\"}");
        QTest::newRow("create, description") << 1 << QByteArray("{\"description\":\"d\",\"name\":\"夜\"}");
        QTest::newRow("update, null description") << 2 << QByteArray("{\"id\":8,\"name\":\"夜\"}");
        QTest::newRow("update, empty description") << 3 << QByteArray("{\"description\":\"\",\"id\":8,\"name\":\"夜\"}");
        // A null name is still sent, as "", and the spaces around the description are kept.
        QTest::newRow("update, description") << 4 << QByteArray("{\"description\":\" d \",\"id\":8,\"name\":\"\"}");
        // The id is passed on as it is, with no range check before sending.
        QTest::newRow("delete") << 5 << QByteArray("{\"id\":-1}");
        // The client takes the playlist first and the track second, so the call (8, 5) must give
        // playlistId 8 and musicId 5. Two different numbers reveal a swap.
        QTest::newRow("add track") << 6 << QByteArray("{\"musicId\":5,\"playlistId\":8}");
        QTest::newRow("remove track") << 7 << QByteArray("{\"musicId\":5,\"playlistId\":8}");
        QTest::newRow("collect") << 8 << QByteArray("{\"playlistId\":8}");
        // The search text goes out untrimmed, with both spaces.
        QTest::newRow("search") << 9 << QByteArray("{\"query\":\" 夜 \"}");
    }

    void requestBodies()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, body);
        // One wildcard route answers every call. This test checks the body and content type and
        // leaves the path unchecked.
        m_service.on("POST", QStringLiteral("/api/*"), FakeResponse::ok());

        ApiClient client;
        int calls = 0;
        // The answers do not matter here, so the callbacks only count. They differ in signature
        // because create and update also hand back a playlist.
        const auto message = [&](bool, const QString&) { ++calls; };
        const auto withMap = [&](bool, const QString&, const QVariantMap&) { ++calls; };
        const QString name = QStringLiteral("夜");
        switch (call) {
        case 0: client.createPlaylist(name, QStringLiteral(""), withMap); break;
        case 1: client.createPlaylist(name, QStringLiteral("d"), withMap); break;
        case 2: client.updatePlaylist(8, name, QString(), withMap); break;
        case 3: client.updatePlaylist(8, name, QStringLiteral(""), withMap); break;
        case 4: client.updatePlaylist(8, QString(), QStringLiteral(" d "), withMap); break;
        case 5: client.deletePlaylist(-1, message); break;
        case 6: client.addMusicToPlaylist(8, 5, message); break;
        case 7: client.removeMusicFromPlaylist(8, 5, message); break;
        case 8: client.favoritePlaylist(8, message); break;
        case 9: client.fetchPlaylists(QStringLiteral(" 夜 "), [&](bool, const QList<QVariantMap>&) { ++calls; }); break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        const FakeRequest sent = m_service.lastRequest();
        // Parsing the row and writing it out again gives the same indentation and key order as the
        // client's body, because QJsonObject keeps its keys sorted. The rows can therefore stay
        // compact.
        const QJsonObject expected = QJsonDocument::fromJson(body).object();
        QCOMPARE(sent.body, QJsonDocument(expected).toJson(QJsonDocument::Indented));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    }

    void changesAnswerWithTheirMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // "<Qt>": Qt's own text
        QTest::addColumn<QVariantMap>("playlist");

        // Holds an int while the parsed reply holds a JSON number. QVariant compares numbers by
        // value, so the two maps still match.
        const QVariantMap p9{{QStringLiteral("id"), 9}};
        QTest::newRow("created") << 200 << QByteArray("{\"success\":true,\"playlist\":{\"id\":9}}") << true << ""
                                 << p9;
        QTest::newRow("created with message")
            << 200 << QByteArray("{\"success\":true,\"message\":\"好\",\"playlist\":{\"id\":9}}") << true << "好" << p9;
        // The body carries playlist 9, yet a refusal must hand on an empty map along with the
        // message.
        QTest::newRow("refused") << 200 << QByteArray("{\"success\":false,\"message\":\"重名\",\"playlist\":{\"id\":9}}")
                                 << false << "重名" << QVariantMap();
        // Unlike the favourite-track calls, these drop the body of an HTTP error and answer with
        // the network error text.
        QTest::newRow("401, body message not used")
            << 401 << QByteArray("{\"success\":false,\"message\":\"未登录\"}") << false << "<Qt>" << QVariantMap();
        // The HTTP exchange itself succeeded, so there is no network error text to report. The
        // call fails with an empty message.
        QTest::newRow("not JSON") << 200 << QByteArray("<html/>") << false << "" << QVariantMap();
    }

    void changesAnswerWithTheirMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QVariantMap, playlist);
        // Both verbs get the same answer, so a row holds whichever of the two a call uses.
        m_service.on("POST", QStringLiteral("/api/*"), jsonText(body, status));
        m_service.on("DELETE", QStringLiteral("/api/*"), jsonText(body, status));

        ApiClient client;
        struct Answer
        {
            bool ok = false;
            QString message;
            QVariantMap playlist;
        };
        // The map has one entry per call number, so a size of 7 means that each of the seven calls
        // has answered.
        QMap<int, Answer> answers; // by call; replies finish in any order
        // The call number is copied into the inner lambda because the parameter is gone by the
        // time the reply arrives. The map is held by reference and must outlive the wait.
        const auto withMap = [&](int call) {
            return [&answers, call](bool o, const QString& m, const QVariantMap& p) { answers.insert(call, {o, m, p}); };
        };
        // These callbacks receive no playlist, so an empty map is stored, which lets the loop
        // below check all seven answers alike.
        const auto plain = [&](int call) {
            return [&answers, call](bool o, const QString& m) { answers.insert(call, {o, m, {}}); };
        };
        client.createPlaylist(QStringLiteral("n"), QString(), withMap(0));
        client.updatePlaylist(9, QStringLiteral("n"), QString(), withMap(1));
        client.deletePlaylist(9, plain(2));
        client.addMusicToPlaylist(9, 1, plain(3));
        client.removeMusicFromPlaylist(9, 1, plain(4));
        client.favoritePlaylist(9, plain(5));
        client.unfavoritePlaylist(9, plain(6));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 7, 10000);
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            const Answer& a = it.value();
            QCOMPARE(a.ok, ok);
            // The exact wording belongs to Qt, so it is enough that a text exists and is not the
            // one from the body.
            if (message == QLatin1String("<Qt>")) {
                QVERIFY(!a.message.isEmpty());
                QVERIFY(a.message != QStringLiteral("未登录"));
            } else {
                QCOMPARE(a.message, message);
            }
            // Only create and update hand on the playlist.
            QCOMPARE(a.playlist, it.key() < 2 ? playlist : QVariantMap());
        }
    }

    void recommendedPlaylists_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("personalized");
        QTest::addColumn<int>("playlists");

        QTest::newRow("personalized") << QByteArray("{\"success\":true,\"personalized\":true,\"data\":[{\"id\":1},{\"id\":2}]}")
                                      << true << true << 2;
        // A missing flag counts as false and does not make the call fail.
        QTest::newRow("flag absent") << QByteArray("{\"success\":true,\"data\":[{\"id\":1}]}") << true << false << 1;
        // The number 1 is not taken for true: only a JSON boolean sets the flag.
        QTest::newRow("flag not a boolean") << QByteArray("{\"success\":true,\"personalized\":1,\"data\":[]}") << true
                                            << false << 0;
        // A refusal empties the list but keeps the flag, so the callback gets false, true and 0
        // playlists.
        QTest::newRow("refused, flag still read")
            << QByteArray("{\"success\":false,\"personalized\":true,\"data\":[{\"id\":1}]}") << false << true << 0;
    }

    void recommendedPlaylists()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, personalized);
        QFETCH(int, playlists);
        m_service.on("GET", QStringLiteral("/api/playlists/recommended"), jsonText(body));

        ApiClient client;
        int calls = 0;
        // All three results start at values the row does not expect, so each must be written by
        // the callback.
        bool gotOk = !ok;
        bool gotPersonalized = !personalized;
        qsizetype got = -1;
        client.fetchRecommendedPlaylists(false, [&](bool o, bool p, const QList<QVariantMap>& list) {
            ++calls;
            gotOk = o;
            gotPersonalized = p;
            got = list.size();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(gotPersonalized, personalized);
        QCOMPARE(got, qsizetype(playlists));
    }

    // Two requests hang on the same client, but only the recommended one may give up. Its time-out
    // must reach the callback as an ordinary failure with the flag false and an empty list.
    void recommendedPlaylistsTimeOut()
    {
        m_service.on("GET", QStringLiteral("/api/playlists/recommended"), FakeResponse::never());
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakeResponse::never());

        ApiClient client;
        // 300 ms is far below the 10 s wait, so the answer can only come from the client's own
        // time-out while the service stays silent.
        client.setRecommendedPlaylistsTimeoutMs(300);
        int calls = 0;
        // Both flags start true, so the failure has to clear them.
        bool gotOk = true;
        bool gotPersonalized = true;
        qsizetype got = -1;
        client.fetchRecommendedPlaylists(true, [&](bool o, bool p, const QList<QVariantMap>& list) {
            ++calls;
            gotOk = o;
            gotPersonalized = p;
            got = list.size();
        });
        // Other requests of the same client keep no time-out of their own.
        int otherCalls = 0;
        client.fetchUserPlaylists([&](bool, const QList<QVariantMap>&) { ++otherCalls; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!gotOk);
        QVERIFY(!gotPersonalized);
        QCOMPARE(got, qsizetype(0));
        // Read right after the first request gave up. A time-out that applied to the whole client
        // would be likely to have ended this request too.
        QCOMPARE(otherCalls, 0);
    }

    void playlistMusicTotalsAndTraces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("tracks");
        QTest::addColumn<QString>("trace");

        // The start of the debug line is the same in every row. The traces are matched as whole
        // strings, so the spaces that QDebug puts between items and the quotes around the protocol
        // count.
        const QString head = QStringLiteral("[歌单音乐] playlistId = 8 , 协议: \"HTTP/1.x\" , ");
        // The total is not worked out from the list: three tracks without a total give total 0 and
        // 3 received.
        QTest::newRow("no total")
            << QByteArray("{\"success\":true,\"musicList\":[{\"id\":1},{\"id\":2},{\"id\":3}]}") << true << 0 << 3
            << head + QStringLiteral("total = 0 , 实际获取 = 3");
        // Total and list size are independent: 40 is reported although one track came, as a paged
        // list would need.
        QTest::newRow("total as given") << QByteArray("{\"success\":true,\"total\":40,\"musicList\":[{\"id\":1}]}") << true
                                        << 40 << 1 << head + QStringLiteral("total = 40 , 实际获取 = 1");
        // QJsonValue::toInt() gives its default for a number that is not whole, so 2.5 becomes 0
        // and is not rounded.
        QTest::newRow("fractional total") << QByteArray("{\"success\":true,\"total\":2.5,\"musicList\":[]}") << true << 0
                                          << 0 << head + QStringLiteral("total = 0 , 实际获取 = 0");
        // The trace prints the raw body as a QByteArray, so quotes and the line break appear
        // escaped, and the one Chinese character shows as its three UTF-8 bytes.
        QTest::newRow("refused, body escaped")
            << QByteArray("{\"success\":false,\n\"message\":\"无\"}") << false << 0 << 0
            << head + QStringLiteral("API返回success=false, body: \"{\\\"success\\\":false,\\n\\\"message\\\":\\\"\\xE6\\x97\\xA0\\\"}\"");
    }

    void playlistMusicTotalsAndTraces()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, total);
        QFETCH(int, tracks);
        QFETCH(QString, trace);
        m_service.on("GET", QStringLiteral("/api/user/playlist/music/:id"), jsonText(body));
        // Must be set before the call. Qt Test fails the row if the announced message never comes,
        // so this line checks the trace as well as hiding it.
        QTest::ignoreMessage(QtDebugMsg, trace.toUtf8().constData());

        ApiClient client;
        int calls = 0;
        bool gotOk = !ok;
        int gotTotal = -1;
        qsizetype got = -1;
        client.fetchPlaylistMusic(8, [&](bool o, int t, const QList<QVariantMap>& list) {
            ++calls;
            gotOk = o;
            gotTotal = t;
            got = list.size();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(gotTotal, total);
        QCOMPARE(got, qsizetype(tracks));
    }

    void playlistMusicNetworkError()
    {
        // The body claims success, but status 404 decides: the call must fail.
        m_service.on("GET", QStringLiteral("/api/user/playlist/music/:id"), jsonText("{\"success\":true}", 404));
        // A pattern is used because the error text is Qt's own. The anchors still fix the rest of
        // the line, and ".+" demands that the text is not empty.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral(
                                 "^\\[歌单音乐\\] playlistId = 3 , 协议: \"HTTP/1.x\" , 网络错误: \".+\"$")));
        ApiClient client;
        int calls = 0;
        bool gotOk = true;
        client.fetchPlaylistMusic(3, [&](bool o, int, const QList<QVariantMap>&) {
            ++calls;
            gotOk = o;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!gotOk);
    }

    // Each reply holds all three list names but fills only one, so a method that reads the wrong
    // member gets an empty list and fails the comparison.
    void listsReadTheirOwnMembers()
    {
        // The 5 in the middle is not an object. It must become an empty map and not be skipped, so
        // the list keeps three entries and their positions.
        const QJsonArray three{QJsonObject{{"id", 1}}, 5, QJsonObject{{"id", 3}}};
        const QJsonObject decoys{{"playlists", QJsonArray{}}, {"results", QJsonArray{}}, {"music", QJsonArray{}}};
        // Inserting under an existing key replaces the empty decoy with the filled list. The
        // single "playlist" object goes into every reply, though only the detail call is expected
        // to return it.
        auto with = [&](const char* member) {
            QJsonObject root = decoys;
            root.insert(QLatin1String(member), three);
            root.insert(QStringLiteral("playlist"), QJsonObject{{"id", 8}});
            root.insert(QStringLiteral("success"), true);
            return FakeResponse::json(root);
        };
        m_service.on("POST", QStringLiteral("/api/playlists/search"), with("results"));
        m_service.on("GET", QStringLiteral("/api/user/playlists"), with("playlists"));
        m_service.on("GET", QStringLiteral("/api/user/favorite-playlists"), with("playlists"));
        m_service.on("GET", QStringLiteral("/api/user/favorite-playlists/:id"), with("music"));
        m_service.on("GET", QStringLiteral("/api/playlist/:id"), with("results"));

        ApiClient client;
        QMap<QString, QList<QVariantMap>> lists; // by method; replies finish in any order
        int count = -1;
        QVariantMap detail;
        int calls = 0;
        // Builds one callback per method. The name is captured by value since the parameter ends
        // with this call, and the other locals by reference.
        const auto keep = [&](const QString& method) {
            return [&, method](bool ok, const QList<QVariantMap>& l) {
                // Counted before the check because a failed QVERIFY returns from the lambda. The
                // wait for five answers then still ends, and the failure is reported.
                ++calls;
                QVERIFY(ok);
                lists.insert(method, l);
            };
        };
        client.fetchPlaylists(QStringLiteral("x"), keep("search"));
        client.fetchUserPlaylists(keep("own"));
        client.fetchFavoritePlaylists(keep("collected"));
        // This callback has an extra count argument, so the wrapper stores it and passes the rest
        // to its own copy of the shared callback.
        client.fetchFavoritePlaylistMusic(8, [&, k = keep("collected music")](bool ok, int c, const QList<QVariantMap>& l) {
            count = c;
            k(ok, l);
        });
        client.fetchPlaylistDetail(8, [&](bool ok, const QVariantMap& p) {
            ++calls;
            QVERIFY(ok);
            detail = p;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 5, 10000);
        const QList<QVariantMap> expected{{{"id", 1}}, {}, {{"id", 3}}};
        // QMap returns its keys sorted, so the order of the replies does not matter, and a missing
        // list shows here by name.
        QCOMPARE(lists.keys(), (QStringList{"collected", "collected music", "own", "search"}));
        for (const QList<QVariantMap>& l : std::as_const(lists))
            QCOMPARE(l, expected);
        // The reply carries no count of its own, so 3 is the length of the list, including the
        // entry that is not an object.
        QCOMPARE(count, 3);
        QCOMPARE(detail, (QVariantMap{{"id", 8}}));
    }

    // Only the JSON boolean true means success. The text "true" and the number 1 both count as
    // refusals, so the lists are dropped and the count is 0.
    void stringTrueIsNoSuccess()
    {
        m_service.on("POST", QStringLiteral("/api/playlists/search"),
                     jsonText("{\"success\":\"true\",\"results\":[{\"id\":1}]}"));
        m_service.on("GET", QStringLiteral("/api/user/favorite-playlists/:id"),
                     jsonText("{\"success\":1,\"music\":[{\"id\":1}]}"));
        ApiClient client;
        int calls = 0;
        client.fetchPlaylists(QStringLiteral("x"), [&](bool ok, const QList<QVariantMap>& l) {
            ++calls;
            QVERIFY(!ok);
            QVERIFY(l.isEmpty());
        });
        client.fetchFavoritePlaylistMusic(2, [&](bool ok, int count, const QList<QVariantMap>& l) {
            ++calls;
            QVERIFY(!ok);
            QCOMPARE(count, 0);
            QVERIFY(l.isEmpty());
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 10000);
    }
};

// The class is declared in this .cpp, so the moc output has to be included after it. Without it
// the meta-object code for Q_OBJECT is missing.
QTEST_MAIN(TestApiClientPlaylists)
#include "tst_apiclient_playlists.moc"
