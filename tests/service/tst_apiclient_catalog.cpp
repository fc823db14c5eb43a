// Catalogue, search and track-information endpoints against the fake service.
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Turns the JSON text of a data row into the list type the client's callbacks deliver, so expected
// and received tracks compare with one ==. An element that is no object becomes an empty map,
// because toObject() yields an empty object for it; text that is not an array gives an empty list.
QList<QVariantMap> mapsOf(const QByteArray& jsonArray)
{
    QList<QVariantMap> maps;
    for (const QJsonValue& v : QJsonDocument::fromJson(jsonArray).array())
        maps.append(v.toObject().toVariantMap());
    return maps;
}

// Sends the body as written, so a row controls the whole answer, including the success flag and
// which members are absent altogether.
FakeResponse jsonText(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
}

} // namespace

// One service listens for the whole run, and the tests register the paths they need on it. Data
// rows register the same path again with another body, so the tests rely on the newest
// registration being the one that answers.
class TestApiClientCatalog : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Qt Test runs this before each test function and again before each data row, so a row starts
    // from the same address, token and empty request log whatever the row before it did.
    void init()
    {
        // Needed per row because the "no connection" search row points the base address at a
        // closed port.
        Theme::setApiBase(m_service.baseUrl().toString());
        // Without a token, fetchDailyRecommendations answers at once with a failure and never
        // reaches the service.
        TestSession::signIn(QStringLiteral("tk"));
        m_service.clearRequests();
    }

    void cleanupTestCase() { TestSession::signIn(QString()); }

    // The rows fix the order in which the list is looked for: "data" if it is a non-empty array,
    // then "results", then "recommendations". In the first row, data with ids 1 and 2 wins over
    // results with id 9.
    void dailyRecommendations_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("tracks");

        QTest::newRow("data") << QByteArray(R"({"success":true,"data":[{"id":1},{"id":2}],"results":[{"id":9}]})")
                              << true << QByteArray(R"([{"id":1},{"id":2}])");
        // An empty array counts as missing, so the search goes on and the three recommendations
        // are returned.
        QTest::newRow("empty data, then recommendations")
            << QByteArray(R"({"success":true,"data":[],"recommendations":[{"id":1},{"id":2},{"id":3}]})") << true
            << QByteArray(R"([{"id":1},{"id":2},{"id":3}])");
        QTest::newRow("results before recommendations")
            << QByteArray(R"({"success":true,"results":[{"id":4}],"recommendations":[{"id":5}]})") << true
            << QByteArray(R"([{"id":4}])");
        // A list nested inside a data object is ignored. The call still succeeds, with no tracks,
        // because the service did not refuse.
        QTest::newRow("data object is not searched")
            << QByteArray(R"({"success":true,"data":{"results":[{"id":1}]}})") << true << QByteArray("[]");
        QTest::newRow("data object, root results")
            << QByteArray(R"({"success":true,"data":{"results":[{"id":1}]},"results":[{"id":6}]})") << true
            << QByteArray(R"([{"id":6}])");
        // An entry that wraps its track in a "music" object is replaced by that object, so the
        // "reason" beside it is lost.
        QTest::newRow("music object unwrapped, siblings dropped")
            << QByteArray(R"({"success":true,"data":[{"music":{"id":7,"title":"x"},"reason":"y"}]})") << true
            << QByteArray(R"([{"id":7,"title":"x"}])");
        // Unwrapping needs "music" to be an object. With the number 3 the entry is kept as it is,
        // and the bare 5 becomes an empty map instead of being dropped, so the list keeps its
        // length of two.
        QTest::newRow("music that is no object stays whole")
            << QByteArray(R"({"success":true,"data":[{"music":3,"reason":"y"},5]})") << true
            << QByteArray(R"([{"music":3,"reason":"y"},{}])");
        // A false success flag overrides a filled list: the caller gets a failure and no tracks.
        QTest::newRow("refused") << QByteArray(R"({"success":false,"data":[{"id":1}]})") << false << QByteArray("[]");
    }

    void dailyRecommendations()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QByteArray, tracks);
        m_service.on("GET", QStringLiteral("/api/user/recommendations/daily"), jsonText(body));

        ApiClient client;
        int calls = 0;
        // Starts as the opposite of the expected value, so the later comparison can pass only if
        // the callback wrote it.
        bool gotOk = !ok;
        QList<QVariantMap> got;
        // The lambda writes to locals by reference, so the test has to stay in this function until
        // the answer has come.
        client.fetchDailyRecommendations([&](bool o, const QList<QVariantMap>& t) {
            ++calls;
            gotOk = o;
            got = t;
        });
        // The reply arrives through the event loop, which this macro keeps running while it waits.
        // It continues as soon as the count is 1 and returns from the test if that takes over ten
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(got, mapsOf(tracks));
    }

    // Each row gives one answer of the service, what the callback must receive for it and the
    // debug line the search must write. The call always asks for page 3 with 50 per page, so those
    // numbers turning up in totals would mean that the request was echoed instead of the answer
    // being read.
    void searchShapesAndTraces_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("totals"); // total, page, pageSize
        QTest::addColumn<int>("tracks");
        QTest::addColumn<QString>("trace");

        // QDebug puts quotes round a QString and escapes the quotes inside it, hence the
        // backslashes in the expected text. It also puts a space between streamed items, which
        // explains the spaces before the full-width commas.
        const QString head = QStringLiteral(R"([搜索API]搜索: "晨 \"光\"" ，HTTP状态码: %1 ，协议: "HTTP/1.x" )");
        // With no paging members at the root, the page falls back to 1 and the page size to the
        // number of results, here 2.
        QTest::newRow("root shape")
            << 200 << QByteArray(R"({"success":true,"total":5,"results":[{"id":1},{"id":2}]})") << true
            << QList<int>{5, 1, 2} << 2 << head.arg(200) + QStringLiteral("，成功，找到 5 个结果");
        // When data is an object its own numbers count: 31 is reported and traced, and the 99 at
        // the root is ignored.
        QTest::newRow("data shape")
            << 200
            << QByteArray(R"({"success":true,"total":99,"data":{"total":31,"page":2,"pageSize":10,"results":[{"id":1}]}})")
            << true << QList<int>{31, 2, 10} << 1 << head.arg(200) + QStringLiteral("，成功，找到 31 个结果");
        // Inside a data object, missing numbers stay 0. The page is not raised to 1 here, unlike
        // in the root shape.
        QTest::newRow("data shape, empty") << 200 << QByteArray(R"({"success":true,"data":{"results":[]}})") << true
                                           << QList<int>{0, 0, 0} << 0
                                           << head.arg(200) + QStringLiteral("，成功，找到 0 个结果");
        // The total of 3 sent along with a refusal is not passed on; the caller sees zeros and the
        // message appears in the trace alone.
        QTest::newRow("refused") << 200 << QByteArray(R"({"success":false,"message":"太频繁","total":3})") << false
                                 << QList<int>{0, 0, 0} << 0
                                 << head.arg(200) + QStringLiteral(R"(，失败，消息: "太频繁")");
        // The HTTP status outranks the body: a 500 fails even though its JSON claims success and
        // holds a track.
        QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"success":true,"total":3,"results":[{"id":1}]})") << false
                                  << QList<int>{0, 0, 0} << 0 << head.arg(500) + QStringLiteral("，错误: ");
        // Status 0 does double duty: it tells the test to use a closed port, and it is the status
        // the trace shows when no HTTP answer came.
        QTest::newRow("no connection") << 0 << QByteArray() << false << QList<int>{0, 0, 0} << 0
                                       << head.arg(0) + QStringLiteral("，错误: ");
    }

    void searchShapesAndTraces()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QList<int>, totals);
        QFETCH(int, tracks);
        QFETCH(QString, trace);

        FakeMusicService closed;
        if (status == 0) {
            // Listening first yields a real local address. It is read before close(), after which
            // nothing answers there and the connection fails.
            QVERIFY(closed.listen());
            Theme::setApiBase(closed.baseUrl().toString());
            closed.close();
        } else {
            m_service.on("POST", QStringLiteral("/api/music/search"), jsonText(body, status));
        }
        if (trace.endsWith(QLatin1String("错误: ")))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u'^' + QRegularExpression::escape(trace) + u'"'));
        else
            QTest::ignoreMessage(QtDebugMsg, trace.toUtf8().constData());

        ApiClient client;
        int calls = 0;
        bool gotOk = !ok;
        QList<int> gotTotals;
        // Starts at -1 because 0 is a valid expected count.
        qsizetype gotTracks = -1;
        client.searchMusic(QStringLiteral("晨 \"光\""), 3, 50,
                           [&](bool o, int total, int page, int pageSize, const QList<QVariantMap>& t) {
                               ++calls;
                               gotOk = o;
                               gotTotals = {total, page, pageSize};
                               gotTracks = t.size();
                           });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(gotTotals, totals);
        QCOMPARE(gotTracks, qsizetype(tracks));
        // With no connection nothing was recorded, so there is no request to compare.
        if (status != 0) // the text goes out unchanged, with the caller's page and size
            QCOMPARE(m_service.lastRequest().json(),
                     (QJsonObject{{QStringLiteral("query"), QStringLiteral("晨 \"光\"")},
                                  {QStringLiteral("page"), 3},
                                  {QStringLiteral("pageSize"), 50}}));
    }

    // A service that pages by the request's fields: the second page brings the
    // next results, not the first ones again.
    void searchAsksForThePageItWants()
    {
        // Builds the page from the request itself. For page 2 and size 2 the ids run from
        // (2-1)*2+1 = 3 to min(5, 4) = 4. If the client left the fields out, the defaults 1 and
        // 1000 would return all five ids and the comparisons below would fail.
        m_service.on("POST", QStringLiteral("/api/music/search"), [](FakeExchange* ex) {
            const QJsonObject body = ex->request().json();
            const int page = body.value(QStringLiteral("page")).toInt(1);
            const int size = body.value(QStringLiteral("pageSize")).toInt(1000);
            const int total = 5;
            QJsonArray results;
            for (int id = (page - 1) * size + 1; id <= qMin(total, page * size); ++id)
                results.append(QJsonObject{{QStringLiteral("id"), id}});
            ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("total"), total},
                                                     {QStringLiteral("page"), page},
                                                     {QStringLiteral("pageSize"), size},
                                                     {QStringLiteral("results"), results}}));
        });
        ApiClient client;
        // Flattens one answer into a list: success as 1 or 0, total, page, page size, then the
        // track ids. Even an answer without tracks has four entries, so a size above 1 means the
        // callback has run; after a timeout the lone -1 is returned.
        const auto ask = [&client](int page) {
            QList<int> got{-1};
            client.searchMusic(QStringLiteral("晨"), page, 2,
                               [&got](bool ok, int total, int p, int size, const QList<QVariantMap>& tracks) {
                                   got = {ok, total, p, size};
                                   for (const QVariantMap& t : tracks)
                                       got << t.value(QStringLiteral("id")).toInt();
                               });
            // The QTRY macros leave with a plain return, which a lambda returning a list cannot
            // do, so the wait is done by hand.
            QTest::qWaitFor([&got] { return got.size() > 1; }, 10000);
            return got;
        };
        // Each ignoreMessage call accounts for one message, so the three searches need three of
        // them.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[搜索API\\]")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[搜索API\\]")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[搜索API\\]")));
        QCOMPARE(ask(1), (QList<int>{1, 5, 1, 2, 1, 2}));
        QCOMPARE(ask(2), (QList<int>{1, 5, 2, 2, 3, 4}));
        // The last page is short: ids would run from 5 to 6, but the total of 5 cuts it to one
        // track.
        QCOMPARE(ask(3), (QList<int>{1, 5, 3, 2, 5}));
    }

    // A record without lyrics, or with a value that is not text, is still a success with an empty
    // string. A caller can therefore tell "no lyrics" from a refusal by the flag alone.
    void lyrics_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("lyrics");

        QTest::newRow("lyrics") << QByteArray(R"({"success":true,"data":{"id":3,"lyrics":"[00:01.00]a"}})") << true
                                << "[00:01.00]a";
        QTest::newRow("none in the record") << QByteArray(R"({"success":true,"data":{"id":3}})") << true << "";
        QTest::newRow("not text") << QByteArray(R"({"success":true,"data":{"lyrics":12}})") << true << "";
        QTest::newRow("refused") << QByteArray(R"({"success":false,"data":{"lyrics":"x"}})") << false << "";
    }

    void lyrics()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, lyrics);
        m_service.on("GET", QStringLiteral("/api/music/info/3"), jsonText(body));

        ApiClient client;
        int calls = 0;
        bool gotOk = !ok;
        // A starting text no row expects, so an empty result must have been delivered by the
        // callback.
        QString got = QStringLiteral("unset");
        client.fetchLyrics(3, [&](bool o, const QString& l) {
            ++calls;
            gotOk = o;
            got = l;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(gotOk, ok);
        QCOMPARE(got, lyrics);
    }

    // Each endpoint reads its payload from its own member and nothing else.
    void payloadMembers()
    {
        const QJsonArray two{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}};
        // Extra members sent beside the main payload. They look like valid answers of other
        // endpoints, so a client that searched too widely would pick them up.
        const QJsonObject decoys{{"results", two}, {"artist", QJsonObject{{"name", "A"}}}};
        m_service.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(two, decoys));
        m_service.on("GET", QStringLiteral("/api/music/latest"), FakeResponse::ok(two));
        m_service.on("GET", QStringLiteral("/api/music/info/:id"), FakeResponse::ok(QJsonObject{{"id", 4}}, decoys));
        // Here the roles are reversed: the artist must come from the "artist" member, and the main
        // payload carries the wrong name.
        m_service.on("POST", QStringLiteral("/api/artists/search"),
                     FakeResponse::ok(QJsonObject{{"name", "wrong"}}, decoys));
        // The list is expected from "musicList", with id 3, not from the two-track payload. The
        // total of 7 differs from the list's length, so it cannot have been counted from the
        // tracks.
        m_service.on("GET", QStringLiteral("/api/user/uploaded-music"),
                     FakeResponse::ok(two, {{"total", 7}, {"musicList", QJsonArray{QJsonObject{{"id", 3}}}}}));

        ApiClient client;
        int calls = 0;
        qsizetype ranking = -1;
        qsizetype latest = -1;
        QVariantMap info;
        QVariantMap artist;
        int uploadedTotal = -1;
        QList<QVariantMap> uploaded;
        // A failure is folded into -1, so the size comparison below also checks the flag.
        client.fetchRanking([&](bool ok, const QList<QVariantMap>& t) { ++calls; ranking = ok ? t.size() : -1; });
        client.fetchLatest(2, [&](bool ok, const QList<QVariantMap>& t) { ++calls; latest = ok ? t.size() : -1; });
        client.fetchMusicInfo(4, [&](bool, const QVariantMap& m) { ++calls; info = m; });
        client.searchArtists(QStringLiteral("A"), [&](bool, const QVariantMap& m) { ++calls; artist = m; });
        client.fetchUploadedMusic([&](bool, int total, const QList<QVariantMap>& t) {
            ++calls;
            uploadedTotal = total;
            uploaded = t;
        });
        // The five calls run side by side on one client and may finish in any order; the shared
        // counter only needs to reach 5.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 5, 10000);
        QCOMPARE(ranking, 2);
        QCOMPARE(latest, 2);
        QCOMPARE(info, (QVariantMap{{"id", 4}}));
        QCOMPARE(artist, (QVariantMap{{"name", "A"}}));
        QCOMPARE(uploadedTotal, 7);
        QCOMPARE(uploaded, mapsOf(R"([{"id":3}])"));
    }

    // On a refusal the total and the list are both cleared, although the body holds 4 and one
    // track. The starting values all differ from the expected ones, so a pass shows that the
    // callback set them.
    void uploadedMusicRefused()
    {
        m_service.on("GET", QStringLiteral("/api/user/uploaded-music"),
                     jsonText(R"({"success":false,"total":4,"musicList":[{"id":1}]})"));
        ApiClient client;
        int calls = 0;
        bool gotOk = true;
        int total = -1;
        qsizetype tracks = -1;
        client.fetchUploadedMusic([&](bool o, int t, const QList<QVariantMap>& list) {
            ++calls;
            gotOk = o;
            total = t;
            tracks = list.size();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!gotOk);
        QCOMPARE(total, 0);
        QCOMPARE(tracks, 0);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it, as the next
// line does.
QTEST_MAIN(TestApiClientCatalog)
#include "tst_apiclient_catalog.moc"
