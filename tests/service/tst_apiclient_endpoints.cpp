// What every catalogue, favourite, playlist and batch endpoint sends: method,
// address and authorisation signed in and out, and the calls that a pre-check
// answers at once without a request.
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QtTest>

namespace {

// How an endpoint authorises.
enum Form {
    ManagerBearer, // the manager's "Bearer <token>", nothing when signed out
    Bare,          // the token alone, an empty header when signed out
    BareSignedIn,  // the token alone, no header when signed out
    BareOrRefused, // the token alone; signed out the call is refused unsent
};

using Done = std::function<void()>;
using Invoke = std::function<void(ApiClient&, Done)>;

// Pairs a client call with the request it must produce. The callbacks differ in their arguments,
// so invoke wraps the call and reduces its answer to a plain "done", which lets one test body
// serve the whole table.
struct Endpoint
{
    QByteArray method;
    QString target; // path and query as sent
    Form form;
    Invoke invoke;
};

// Built on first use and shared afterwards. The key is also the row name in the test output, so it
// must be unique; a new entry here gets its signed-in and signed-out rows without further code.
// The expected target holds the arguments the lambda passes, so both have to be changed together.
const QMap<QString, Endpoint>& endpoints()
{
    using L = QList<QVariantMap>;
    using M = QVariantMap;
    static const QMap<QString, Endpoint> all{
        {"fetchRanking", {"GET", "/api/music/ranking", ManagerBearer,
                          [](ApiClient& c, Done d) { c.fetchRanking([d](bool, L) { d(); }); }}},
        {"fetchRankingRows", {"GET", "/api/music/ranking", ManagerBearer,
                              [](ApiClient& c, Done d) { c.fetchRankingRows([d](bool, QJsonArray) { d(); }); }}},
        {"fetchLatest", {"GET", "/api/music/latest?limit=12", ManagerBearer,
                         [](ApiClient& c, Done d) { c.fetchLatest(12, [d](bool, L) { d(); }); }}},
        {"fetchDailyRecommendations", {"GET", "/api/user/recommendations/daily", BareOrRefused,
                                       [](ApiClient& c, Done d) { c.fetchDailyRecommendations([d](bool, L) { d(); }); }}},
        {"searchMusic", {"POST", "/api/music/search", BareSignedIn,
                         [](ApiClient& c, Done d) {
                             c.searchMusic("q", 2, 30, [d](bool, int, int, int, L) { d(); });
                         }}},
        {"fetchMusicInfo", {"GET", "/api/music/info/42", ManagerBearer,
                            [](ApiClient& c, Done d) { c.fetchMusicInfo(42, [d](bool, M) { d(); }); }}},
        {"fetchLyrics", {"GET", "/api/music/info/0", ManagerBearer,
                         [](ApiClient& c, Done d) { c.fetchLyrics(0, [d](bool, QString) { d(); }); }}},
        {"searchArtists", {"POST", "/api/artists/search", ManagerBearer,
                           [](ApiClient& c, Done d) { c.searchArtists("a", [d](bool, M) { d(); }); }}},
        {"fetchUploadedMusic", {"GET", "/api/user/uploaded-music", BareSignedIn,
                                [](ApiClient& c, Done d) { c.fetchUploadedMusic([d](bool, int, L) { d(); }); }}},
        {"fetchFavorites", {"GET", "/api/user/favorites", BareSignedIn,
                            [](ApiClient& c, Done d) { c.fetchFavorites([d](bool, L) { d(); }); }}},
        {"addFavorite", {"POST", "/api/user/favorites", BareOrRefused,
                         [](ApiClient& c, Done d) { c.addFavorite(5, [d](bool, QString) { d(); }); }}},
        {"removeFavorite", {"DELETE", "/api/user/favorites/5", BareOrRefused,
                            [](ApiClient& c, Done d) { c.removeFavorite(5, [d](bool, QString) { d(); }); }}},
        {"fetchPlaylists", {"POST", "/api/playlists/search", ManagerBearer,
                            [](ApiClient& c, Done d) { c.fetchPlaylists("p", [d](bool, L) { d(); }); }}},
        {"fetchRecommendedPlaylists", {"GET", "/api/playlists/recommended", BareSignedIn,
                                       [](ApiClient& c, Done d) {
                                           // With false the query is left out altogether; the
                                           // entry below shows that true adds refresh=true.
                                           c.fetchRecommendedPlaylists(false, [d](bool, bool, L) { d(); });
                                       }}},
        {"fetchRecommendedPlaylists refresh", {"GET", "/api/playlists/recommended?refresh=true", BareSignedIn,
                                               [](ApiClient& c, Done d) {
                                                   c.fetchRecommendedPlaylists(true, [d](bool, bool, L) { d(); });
                                               }}},
        {"fetchPlaylistDetail", {"GET", "/api/playlist/8", ManagerBearer,
                                 [](ApiClient& c, Done d) { c.fetchPlaylistDetail(8, [d](bool, M) { d(); }); }}},
        {"fetchUserPlaylists", {"GET", "/api/user/playlists", BareSignedIn,
                                [](ApiClient& c, Done d) { c.fetchUserPlaylists([d](bool, L) { d(); }); }}},
        {"createPlaylist", {"POST", "/api/user/playlist/create", Bare,
                            [](ApiClient& c, Done d) { c.createPlaylist("n", "", [d](bool, QString, M) { d(); }); }}},
        {"updatePlaylist", {"POST", "/api/user/playlist/update", Bare,
                            [](ApiClient& c, Done d) {
                                c.updatePlaylist(8, "n", QString(), [d](bool, QString, M) { d(); });
                            }}},
        {"deletePlaylist", {"POST", "/api/user/playlist/delete", Bare,
                            [](ApiClient& c, Done d) { c.deletePlaylist(8, [d](bool, QString) { d(); }); }}},
        {"fetchPlaylistMusic", {"GET", "/api/user/playlist/music/8", BareSignedIn,
                                [](ApiClient& c, Done d) { c.fetchPlaylistMusic(8, [d](bool, int, L) { d(); }); }}},
        {"fetchPlaylistRows", {"GET", "/api/user/playlist/music/8", BareSignedIn,
                               [](ApiClient& c, Done d) { c.fetchPlaylistRows(8, [d](bool, int, QJsonArray) { d(); }); }}},
        {"addMusicToPlaylist", {"POST", "/api/user/playlist/music/add", Bare,
                                [](ApiClient& c, Done d) { c.addMusicToPlaylist(8, 5, [d](bool, QString) { d(); }); }}},
        {"removeMusicFromPlaylist", {"POST", "/api/user/playlist/music/remove", Bare,
                                     [](ApiClient& c, Done d) {
                                         c.removeMusicFromPlaylist(8, 5, [d](bool, QString) { d(); });
                                     }}},
        {"fetchFavoritePlaylists", {"GET", "/api/user/favorite-playlists", Bare,
                                    [](ApiClient& c, Done d) { c.fetchFavoritePlaylists([d](bool, L) { d(); }); }}},
        {"favoritePlaylist", {"POST", "/api/user/favorite-playlists", Bare,
                              [](ApiClient& c, Done d) { c.favoritePlaylist(8, [d](bool, QString) { d(); }); }}},
        {"unfavoritePlaylist", {"DELETE", "/api/user/favorite-playlists/8", Bare,
                                [](ApiClient& c, Done d) { c.unfavoritePlaylist(8, [d](bool, QString) { d(); }); }}},
        {"fetchFavoritePlaylistMusic", {"GET", "/api/user/favorite-playlists/8", Bare,
                                        [](ApiClient& c, Done d) {
                                            c.fetchFavoritePlaylistMusic(8, [d](bool, int, L) { d(); });
                                        }}},
        {"batchAddMusicToPlaylist", {"POST", "/api/user/playlist/music/add", BareOrRefused,
                                     [](ApiClient& c, Done d) {
                                         // The test demands exactly one request, so both ids must
                                         // travel together in a single POST.
                                         c.batchAddMusicToPlaylist(8, {1, 2},
                                                                   [d](bool, const ApiClient::BatchAddResult&) { d(); });
                                     }}},
        {"batchAddFavorites", {"POST", "/api/user/favorites", BareOrRefused,
                               [](ApiClient& c, Done d) {
                                   // Uses the same address as addFavorite; this table does not
                                   // look at the body that sets the two apart.
                                   c.batchAddFavorites({1}, [d](bool, const ApiClient::BatchAddResult&) { d(); });
                               }}},
        {"batchSearchMusic", {"POST", "/api/music/search", ManagerBearer,
                              [](ApiClient& c, Done d) {
                                  // One item fits in one batch and so makes one request. Longer
                                  // lists are split, as emptyCallbacks shows.
                                  c.batchSearchMusic({{"t", "a"}}, [d](bool, const ApiClient::BatchSearchResult&) { d(); });
                              }}},
    };
    return all;
}

// A client whose replies in flight can be counted.
class ProbeClient : public ApiClient
{
public:
    // QNetworkAccessManager is the parent of the replies it creates, so a reply is counted from
    // the moment its request is issued until the reply object is deleted. A count of 0 therefore
    // means nothing was sent or everything sent has been cleaned up.
    int repliesInFlight() { return int(manager().findChildren<QNetworkReply*>().size()); }
};

} // namespace

// The service gives the same success to everything, because these tests look at what the client
// sends and when it answers, not at how it reads a payload.
class TestApiClientEndpoints : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        // The wildcard also answers addresses no endpoint should use. A wrong path under /api/
        // thus still gets its answer and shows up as a clear difference in the target comparison.
        for (const QByteArray method : {"GET", "POST", "DELETE"})
            m_service.on(method, QStringLiteral("/api/*"), FakeResponse::ok());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void cleanupTestCase() { TestSession::signIn(QString()); }

    // Makes two rows per endpoint from the shared table, one with the token "tk" and one signed
    // out, and derives the expected header from the endpoint's form.
    void requestAndAuthorisation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("authorization"); // "<none>": no header; "<unsent>": no request

        for (auto it = endpoints().cbegin(); it != endpoints().cend(); ++it) {
            QByteArray in;
            QByteArray out;
            switch (it->form) {
            case ManagerBearer: in = "Bearer tk"; out = "<none>"; break;
            case Bare: in = "tk"; out = ""; break;
            case BareSignedIn: in = "tk"; out = "<none>"; break;
            case BareOrRefused: in = "tk"; out = "<unsent>"; break;
            }
            QTest::addRow("%s, signed in", qPrintable(it.key())) << it.key() << true << in;
            QTest::addRow("%s, signed out", qPrintable(it.key())) << it.key() << false << out;
        }
    }

    void requestAndAuthorisation()
    {
        QFETCH(QString, name);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, authorization);
        // value() returns a copy, and binding it to a const reference keeps that copy alive until
        // the end of the test.
        const Endpoint& endpoint = endpoints().value(name);
        // The session is set before the call because the token decides both the header and whether
        // anything is sent.
        TestSession::signIn(signedIn ? QStringLiteral("tk") : QString());
        m_service.clearRequests();

        ProbeClient client;
        int calls = 0;
        endpoint.invoke(client, [&calls] { ++calls; });
        if (authorization == "<unsent>") {
            // There is no wait before this check, so the event loop has had no turn and the
            // callback must have run inside invoke.
            QCOMPARE(calls, 1); // answered inside the call
            // The service's request count would prove little at this point, since a request just
            // issued might not have arrived yet. An issued request would already exist as a reply
            // on the client's side.
            QCOMPARE(client.repliesInFlight(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        // Exactly one, so a repeated request or an extra lookup beside the intended call fails the
        // row.
        QCOMPARE(m_service.requestCount(), 1);
        const FakeRequest got = m_service.lastRequest();
        QCOMPARE(got.method, endpoint.method);
        // The target includes the query string, so for fetchLatest the limit of 12 is checked here
        // too.
        QCOMPARE(got.target, endpoint.target.toUtf8());
        if (authorization == "<none>") {
            QVERIFY(!got.hasHeader("Authorization"));
        } else {
            // Counting rules out a doubled header. It also matters when the expected value is
            // empty, because comparing values alone might not tell an empty header from a missing
            // one.
            QCOMPARE(got.headerCount("Authorization"), 1);
            QCOMPARE(got.header("Authorization"), authorization);
        }
    }

    // The rows also fix the order of the checks. With id 0 and no token the message is about the
    // id, so the id is looked at before the session. An empty batch succeeds even when signed out,
    // so emptiness too is looked at before the session.
    void prechecksAnswerAtOnce_data()
    {
        QTest::addColumn<QString>("token");
        // Selects a case in the switch of the test function, so the numbers here and there must
        // stay in step.
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");

        const QString invalidId = QStringLiteral("无效的曲目 ID");
        const QString signIn = QStringLiteral("请先登录");
        const QString nothingToAdd = QStringLiteral("没有要添加的歌曲");
        QTest::newRow("add favourite id 0, signed out") << "" << 0 << false << invalidId;
        QTest::newRow("add favourite id -1, signed in") << "tk" << 1 << false << invalidId;
        QTest::newRow("remove favourite 5, signed out") << "" << 2 << false << signIn;
        QTest::newRow("remove favourite 0, signed in") << "tk" << 3 << false << invalidId;
        QTest::newRow("playlist batch, no ids, signed out") << "" << 4 << true << nothingToAdd;
        QTest::newRow("playlist batch, ids, signed out") << "" << 5 << false << signIn;
        QTest::newRow("favourites batch, no ids, signed out") << "" << 6 << true << nothingToAdd;
        QTest::newRow("favourites batch, ids, signed out") << "" << 7 << false << signIn;
        QTest::newRow("batch search, no items") << "tk" << 8 << true << QStringLiteral("没有要搜索的歌曲");
        // This callback has no message parameter, so the expected text is simply the empty one the
        // test fills in.
        QTest::newRow("daily recommendations, signed out") << "" << 9 << false << "";
    }

    void prechecksAnswerAtOnce()
    {
        QFETCH(QString, token);
        QFETCH(int, call);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        TestSession::signIn(token);
        m_service.clearRequests();

        ProbeClient client;
        int calls = 0;
        bool gotOk = !ok;
        QString gotMessage;
        // Stays true for calls whose callback carries nothing beyond the flag and the message; the
        // other lambdas overwrite it.
        bool extraClean = true; // the rest of the answer is the empty one
        const auto text = [&](bool o, const QString& m) {
            ++calls;
            gotOk = o;
            gotMessage = m;
        };
        // Passes flag and message to the shared lambda, then checks that the result's own success
        // field agrees with the flag and that nothing was counted as added.
        const auto added = [&](bool o, const ApiClient::BatchAddResult& r) {
            text(o, r.message);
            extraClean = r.success == o && r.addedCount == 0;
        };
        switch (call) {
        case 0: client.addFavorite(0, text); break;
        case 1: client.addFavorite(-1, text); break;
        case 2: client.removeFavorite(5, text); break;
        case 3: client.removeFavorite(0, text); break;
        case 4: client.batchAddMusicToPlaylist(3, {}, added); break;
        case 5: client.batchAddMusicToPlaylist(3, {1, 2}, added); break;
        case 6: client.batchAddFavorites({}, added); break;
        case 7: client.batchAddFavorites({4}, added); break;
        case 8:
            client.batchSearchMusic({}, [&](bool o, const ApiClient::BatchSearchResult& r) {
                text(o, r.message);
                // Success is required outright instead of being compared with the flag, because
                // the one row that gets here expects true.
                extraClean = r.success && r.matchedMusicIds.isEmpty() && r.matchedCount == 0 && r.failedCount == 0;
            });
            break;
        case 9:
            client.fetchDailyRecommendations([&](bool o, const QList<QVariantMap>& tracks) {
                text(o, QString());
                extraClean = tracks.isEmpty();
            });
            break;
        }
        // A plain comparison without waiting: an answer that came later through the event loop
        // would be missed and fail the row.
        QCOMPARE(calls, 1);
        QCOMPARE(gotOk, ok);
        QCOMPARE(gotMessage, message);
        QVERIFY(extraClean);
        QCOMPARE(client.repliesInFlight(), 0);
    }

    // A caller that passes no callback gets no answer, and nothing breaks.
    void emptyCallbacks()
    {
        TestSession::signIn(QStringLiteral("tk"));
        m_service.clearRequests();
        QList<ApiClient::BatchSearchItem> items;
        // 21 items must split into exactly two batches, which holds for a batch size from 11 to
        // 20. With 10 there would be three requests, and with 21 just one.
        for (int i = 0; i < 21; ++i)
            items.append({QStringLiteral("t%1").arg(i), QString()});

        ProbeClient client;
        // These first three calls are settled by the pre-checks, so they exercise the path that
        // answers inside the call and add nothing to the request count.
        client.addFavorite(0, {});
        client.batchAddFavorites({}, {});
        client.batchSearchMusic({}, {});
        client.fetchRanking({});
        client.createPlaylist(QStringLiteral("n"), QString(), {});
        client.fetchRecommendedPlaylists(true, {});
        // The repeated id still makes one request.
        client.batchAddMusicToPlaylist(1, {2, 2}, {});
        client.batchSearchMusic(items, {}); // two batches: the second follows the first
        // The second search request goes out after the first batch is answered, so its arrival
        // shows that the chain goes on without a callback to report to.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/api/music/search")).size(), 2, 10000);
        // Four single requests, for the ranking, the new playlist, the recommendations and the
        // playlist batch, plus the two search batches make 6.
        QCOMPARE(m_service.requestCount(), 6);
        // Waits while the client still exists, so the last replies are handled with their empty
        // callbacks before it is destroyed. Reaching 0 also shows that replies are deleted when
        // nobody listens.
        QTRY_COMPARE_WITH_TIMEOUT(client.repliesInFlight(), 0, 10000);
    }
};

QTEST_MAIN(TestApiClientEndpoints)
#include "tst_apiclient_endpoints.moc"
