// The eleven catalogue tools and the five favourite tools on the bridge
// harness against the fake service: argument reading and clamping, each
// tool's success and failure, a bridge without a service client, the
// favourites cache behind isFavoriteHook, and one call of each family
// through the server over a raw socket.

#include "assistant/McpBridge.h"
#include "support/BridgeHarness.h"
#include "support/McpServedCall.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Title and artist are derived from the id, so an expected text such as "S502 - A502" shows on its
// own which record a tool picked. record(0) yields a record whose id is 0, which recordsLackingIds
// uses as an unusable one.
QJsonObject record(int id)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QStringLiteral("S%1").arg(id)},
            {QStringLiteral("artist"), QStringLiteral("A%1").arg(id)},
            {QStringLiteral("album"), QStringLiteral("B")},
            {QStringLiteral("duration"), 60},
            {QStringLiteral("coverUrl"), QStringLiteral("http://127.0.0.1/c/%1").arg(id)}};
}

// Ids run upwards without gaps from firstId, so a position in the answer maps to an id: with the
// default 501, result 1 is 501 and result 2 is 502. The first-track check in searchLimit and the
// ids in play_data rest on this default.
QJsonArray records(int count, int firstId = 501)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(record(firstId + i));
    return list;
}

// Records whose ids are missing, 0 or not numbers around two good ones.
QJsonArray recordsLackingIds()
{
    // Each bad record starts as a complete one and differs only in its id, so the id alone can be
    // the reason it is dropped.
    QJsonObject noId = record(1);
    noId.remove(QStringLiteral("id"));
    QJsonObject textId = record(1);
    textId.insert(QStringLiteral("id"), QStringLiteral("abc"));
    // The good ids 7 and 8 stand first and last with the three bad ones between them. A reader
    // that stopped at the first bad record would return one track, and one that skipped nothing
    // would return five; the tests expect two.
    return {record(7), noId, record(0), textId, record(8)};
}

// The reply is built here, once, and holds count records whatever limit a tool sends. A shorter
// track list in the answer therefore has to come from trimming on the bridge's side.
void scriptSearch(FakeMusicService& service, int count)
{
    service.on("POST", QStringLiteral("/api/music/search"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("total"), count}, {QStringLiteral("results"), records(count)}}));
}

// Gives a default-constructed request when the path was not called, because last() must not be
// used on an empty list. The caller's comparison then fails as an ordinary test failure instead of
// stopping the program.
FakeRequest lastTo(FakeMusicService& service, const QString& path)
{
    const QList<FakeRequest> list = service.requestsTo(path);
    return list.isEmpty() ? FakeRequest() : list.last();
}

// The tools built on a search (search_music, play_search_result, search_artists) answer with a
// longer text of their own, 搜索接口不可用, so withoutClient_data spells that one out instead of using
// this constant.
const QString kNoClient = QStringLiteral("接口不可用");
const QString kNoHook = QStringLiteral("当前未接入播放回调");

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Each test
// function builds its own BridgeHarness, so scripted routes, favourites and recorded hook calls do
// not carry over from one row to the next.
class TestCatalogueTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // search_music's limit: the number of tracks kept of a 60-track answer.
    void searchLimit_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("count");
        // Whole numbers outside 1 to 50 move to the nearest bound: 0 and -5 become 1, 80 becomes
        // 50. A value that is not a whole JSON number counts as absent and gives the default 10,
        // so 12.5 is not rounded to 12 and the text "12" is not parsed.
        QTest::newRow("default") << QByteArray(R"({"query":"x"})") << 10;
        QTest::newRow("0") << QByteArray(R"({"query":"x","limit":0})") << 1;
        QTest::newRow("-5") << QByteArray(R"({"query":"x","limit":-5})") << 1;
        QTest::newRow("80") << QByteArray(R"({"query":"x","limit":80})") << 50;
        QTest::newRow("12.5") << QByteArray(R"({"query":"x","limit":12.5})") << 10;
        QTest::newRow("\"12\"") << QByteArray(R"({"query":"x","limit":"12"})") << 10;
        // The query is padded with blanks here while searchLimit expects plain "x" at the service,
        // so this row also covers the trimming of the query.
        QTest::newRow("12") << QByteArray(R"({"query":" x ","limit":12})") << 12;
    }

    void searchLimit()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(int, count);
        BridgeHarness h;
        // 60 records are more than the upper bound of 50, so the limit alone decides the number of
        // tracks in each row and a short supply cannot hide a wrong bound.
        scriptSearch(h.service(), 60);
        const BridgeHarness::Answer a = h.call(QStringLiteral("search_music"), args(arguments));
        QVERIFY(a.ok);
        // The text counts the tracks kept, not the service's total: the default row says 10
        // although total is 60.
        QCOMPARE(a.text, QStringLiteral("找到 %1 首匹配曲目").arg(count));
        const QJsonArray tracks = a.structured.value(QStringLiteral("tracks")).toArray();
        QCOMPARE(tracks.size(), count);
        // The expected track goes through the bridge's own conversion, so the field mapping is not
        // repeated here. Comparing with record 501 also shows that trimming keeps the front of the
        // list.
        QCOMPARE(tracks.first().toObject(), McpBridge::trackJson(McpBridge::musicInfoFromMap(record(501).toVariantMap())));
        QCOMPARE(lastTo(h.service(), QStringLiteral("/api/music/search")).json().value(QStringLiteral("query")).toString(),
                 QStringLiteral("x"));
    }

    // The numbers sent: get_latest_music's limit and get_comments' page and
    // page size; get_recommended_playlists' refresh only for JSON true.
    void sentArguments_data()
    {
        // A plain literal streamed into a row is stored as a QString, which suits the QString
        // columns. The arguments column holds a QByteArray, so its values need the explicit
        // constructor; QFETCH stops the test when the stored type differs from the fetched one.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        // The limit of get_latest_music follows the same rules as that of search_music with other
        // numbers: the range is 1 to 100 and the default 30. So 800 is sent as 100, and 12.5 and
        // "12" are both sent as 30.
        QTest::newRow("latest default") << "get_latest_music" << QByteArray("{}") << "/api/music/latest" << "limit=30";
        QTest::newRow("latest 0") << "get_latest_music" << QByteArray(R"({"limit":0})") << "/api/music/latest" << "limit=1";
        QTest::newRow("latest -5") << "get_latest_music" << QByteArray(R"({"limit":-5})") << "/api/music/latest" << "limit=1";
        QTest::newRow("latest 800") << "get_latest_music" << QByteArray(R"({"limit":800})") << "/api/music/latest" << "limit=100";
        QTest::newRow("latest 12.5") << "get_latest_music" << QByteArray(R"({"limit":12.5})") << "/api/music/latest" << "limit=30";
        QTest::newRow("latest \"12\"") << "get_latest_music" << QByteArray(R"({"limit":"12"})") << "/api/music/latest" << "limit=30";
        // The comment rows name all three parameters, since page and pageSize are sent even when
        // the caller gave neither. Page is held to 1 to 10000 with default 1, and the size
        // defaults to 20 with 50 as its upper bound.
        const QString comments = QStringLiteral("/api/comments");
        QTest::newRow("comments default") << "get_comments" << QByteArray(R"({"music_id":3})") << comments
                                          << "musicId=3&page=1&pageSize=20";
        QTest::newRow("comments page 0") << "get_comments" << QByteArray(R"({"music_id":3,"page":0})") << comments
                                         << "musicId=3&page=1&pageSize=20";
        QTest::newRow("comments page 20000") << "get_comments" << QByteArray(R"({"music_id":3,"page":20000})") << comments
                                             << "musicId=3&page=10000&pageSize=20";
        QTest::newRow("comments size 100") << "get_comments" << QByteArray(R"({"music_id":3,"page_size":100})") << comments
                                           << "musicId=3&page=1&pageSize=50";
        // An empty expected query means that refresh must be left out of the request altogether.
        // The text "true" and the number 1 are not converted to a boolean, so those two rows send
        // no refresh.
        QTest::newRow("refresh true") << "get_recommended_playlists" << QByteArray(R"({"refresh":true})")
                                      << "/api/playlists/recommended" << "refresh=true";
        QTest::newRow("refresh \"true\"") << "get_recommended_playlists" << QByteArray(R"({"refresh":"true"})")
                                          << "/api/playlists/recommended" << "";
        QTest::newRow("refresh 1") << "get_recommended_playlists" << QByteArray(R"({"refresh":1})")
                                   << "/api/playlists/recommended" << "";
    }

    void sentArguments()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, path);
        QFETCH(QString, query);
        BridgeHarness h;
        // An object holding nothing but a total is enough for get_comments to succeed. The other
        // paths in the table are not scripted here and use the fake service's own replies.
        h.service().on("GET", QStringLiteral("/api/comments"), FakeResponse::ok(QJsonObject{{QStringLiteral("total"), 0}}));
        QVERIFY(h.call(name, args(arguments)).ok);
        const QList<FakeRequest> sent = h.service().requestsTo(path);
        // One call must lead to exactly one request. The check also guards the first() calls
        // below, which need a list that is not empty.
        QCOMPARE(sent.size(), 1);
        // Parsing the expected string lets the parameters be compared by key, so their order in
        // the request does not matter.
        QUrlQuery expected(query);
        for (const auto& [key, value] : expected.queryItems())
            QCOMPARE(sent.first().query.queryItemValue(key), value);
        // With an empty expected query the loop above runs zero times, so this is the check that
        // carries the two rows where refresh must be absent.
        if (query.isEmpty())
            QVERIFY(!sent.first().query.hasQueryItem(QStringLiteral("refresh")));
    }

    // Each reading tool's answer on success.
    void success()
    {
        BridgeHarness h;
        FakeMusicService& s = h.service();
        // The name contains markup and is expected back unchanged in both the text and the
        // structured answer, so the tool must neither escape nor strip what the service sends.
        s.on("POST", QStringLiteral("/api/artists/search"),
             FakeResponse::ok(QJsonValue(), {{QStringLiteral("artist"), QJsonObject{{QStringLiteral("name"), QStringLiteral("<b>歌手</b>")},
                                                                                     {QStringLiteral("fans"), 3}}}}));
        s.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(recordsLackingIds()));
        s.on("GET", QStringLiteral("/api/music/latest"), FakeResponse::ok(records(4)));
        // The extra key with its nested array shows that playlists are passed on as received and
        // not reduced to known fields. Sending the same playlist twice shows that duplicates are
        // kept and counted.
        const QJsonObject playlist{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("歌单")}, {QStringLiteral("extra"), QJsonArray{1, 2}}};
        s.on("GET", QStringLiteral("/api/playlists/recommended"),
             FakeResponse::ok(QJsonArray{playlist, playlist}, {{QStringLiteral("personalized"), true}}));
        // The total of 42 differs from the single comment listed, so the text 共获取 42 条评论 can only
        // come from total and not from the length of the array.
        const QJsonObject page{{QStringLiteral("comments"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}},
                               {QStringLiteral("total"), 42}, {QStringLiteral("hasMore"), true}};
        s.on("GET", QStringLiteral("/api/comments"), FakeResponse::ok(page));

        struct Case
        {
            const char* name;
            QByteArray arguments;
            QString text;
        };
        // The daily recommendations, the music detail and the lyrics have no scripted route in
        // this test. Their expected values, such as the 3 tracks and the title Night Drive, come
        // from the fake service's own data, and changing that data means changing these rows.
        const QList<Case> cases{
            {"search_artists", R"({"query":"歌"})", QStringLiteral("找到歌手：<b>歌手</b>")},
            {"get_ranking", "{}", QStringLiteral("排行榜共 2 首")},
            {"get_latest_music", "{}", QStringLiteral("最新音乐共 4 首")},
            {"get_daily_recommendations", "{}", QStringLiteral("每日推荐共 3 首")},
            {"get_recommended_playlists", "{}", QStringLiteral("个性化推荐歌单共 2 个")},
            {"get_music_detail", R"({"music_id":2})", QStringLiteral("曲目 2：Night Drive")},
            {"get_lyrics", R"({"music_id":3})", QStringLiteral("已获取曲目 3 的歌词")},
            {"get_comments", R"({"music_id":3})", QStringLiteral("共获取 42 条评论")},
        };
        // Structured answers are collected by tool name and examined after the loop, since their
        // shapes differ too much for one column in the case table.
        QHash<QString, QJsonObject> answers;
        for (const Case& c : cases) {
            const BridgeHarness::Answer a = h.call(QString::fromLatin1(c.name), args(c.arguments));
            // The cases share one test function without data rows, so the message has to name the
            // tool. The function returns at the first failure, and later cases are then not run.
            QVERIFY2(a.ok, c.name);
            QCOMPARE(a.text, c.text);
            answers.insert(QString::fromLatin1(c.name), a.structured);
        }
        QCOMPARE(answers.value("search_artists"),
                 QJsonObject({{QStringLiteral("artist"), QJsonObject{{QStringLiteral("name"), QStringLiteral("<b>歌手</b>")},
                                                                     {QStringLiteral("fans"), 3}}}}));
        // Of the five ranking records only 7 and 8 survive, in the order the service sent them; an
        // exact comparison of the whole object also excludes further keys beside tracks.
        QJsonArray kept;
        for (int id : {7, 8})
            kept.append(McpBridge::trackJson(McpBridge::musicInfoFromMap(record(id).toVariantMap())));
        QCOMPARE(answers.value("get_ranking"), QJsonObject({{QStringLiteral("tracks"), kept}}));
        QCOMPARE(answers.value("get_recommended_playlists"),
                 QJsonObject({{QStringLiteral("personalized"), true}, {QStringLiteral("playlists"), QJsonArray{playlist, playlist}}}));
        QCOMPARE(answers.value("get_music_detail").value(QStringLiteral("music")).toObject().value(QStringLiteral("maxQuality")).toString(),
                 QStringLiteral("sq"));
        QCOMPARE(answers.value("get_lyrics").value(QStringLiteral("music_id")).toInt(), 3);
        QVERIFY(answers.value("get_lyrics").value(QStringLiteral("lyrics")).toString().contains(QStringLiteral("Low Tide")));
        // The comment page comes back whole, including hasMore, which a client needs to decide
        // whether to ask for the next page.
        QCOMPARE(answers.value("get_comments"), page);
    }

    // Answers that depend on what the service left out.
    void sparseAnswers()
    {
        BridgeHarness h;
        FakeMusicService& s = h.service();
        // With no artist in the reply the tool still succeeds: the name in the text is empty, and
        // artist is an empty object rather than null or a missing key.
        s.on("POST", QStringLiteral("/api/artists/search"), FakeResponse::ok());
        // The personalized flag selects the wording. Here it is absent and the text starts with
        // 热门推荐歌单, while success() sets it to true and gets 个性化推荐歌单.
        s.on("GET", QStringLiteral("/api/playlists/recommended"), FakeResponse::ok(QJsonArray{}));
        // The record has an id and nothing else, and two tools read it: get_music_detail prints an
        // empty title after the colon, and get_lyrics finds no lyrics.
        s.on("GET", QStringLiteral("/api/music/info/:id"), FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 4}}));
        s.on("GET", QStringLiteral("/api/comments"), FakeResponse::ok(QJsonObject{{QStringLiteral("comments"), QJsonArray{}}}));
        BridgeHarness::Answer a = h.call(QStringLiteral("search_artists"), args(R"({"query":"x"})"));
        QCOMPARE(a.text, QStringLiteral("找到歌手："));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("artist"), QJsonObject()}}));
        QCOMPARE(h.call(QStringLiteral("get_recommended_playlists")).text, QStringLiteral("热门推荐歌单共 0 个"));
        a = h.call(QStringLiteral("get_lyrics"), args(R"({"music_id":4})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("该曲目暂无歌词"));
        // A track without lyrics is a success, not a failure. Both keys are present and lyrics is
        // an empty string, so a client can tell "no lyrics" from a request that went wrong.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), 4}, {QStringLiteral("lyrics"), QString()}}));
        QCOMPARE(h.call(QStringLiteral("get_music_detail"), args(R"({"music_id":4})")).text, QStringLiteral("曲目 4："));
        QCOMPARE(h.call(QStringLiteral("get_comments"), args(R"({"music_id":4})")).text, QStringLiteral("共获取 0 条评论"));
    }

    // Each reading tool's fixed failure text; only the comments pass the
    // service's message on.
    void failure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // Except in the two get_comments rows the service's message is "x", which does not occur
        // in any expected text. A tool that passed the message on, or appended it, would fail its
        // row.
        QTest::newRow("search_music") << "search_music" << QByteArray(R"({"query":"x"})") << QByteArray("POST")
                                      << "/api/music/search" << "x" << "搜索失败，请稍后重试";
        QTest::newRow("play_search_result") << "play_search_result" << QByteArray(R"({"query":"x"})") << QByteArray("POST")
                                            << "/api/music/search" << "x" << "搜索失败，请稍后重试";
        QTest::newRow("search_artists") << "search_artists" << QByteArray(R"({"query":"x"})") << QByteArray("POST")
                                        << "/api/artists/search" << "x" << "歌手搜索失败，请稍后重试";
        QTest::newRow("get_ranking") << "get_ranking" << QByteArray("{}") << QByteArray("GET") << "/api/music/ranking"
                                     << "x" << "获取排行榜失败，请稍后重试";
        QTest::newRow("get_latest_music") << "get_latest_music" << QByteArray("{}") << QByteArray("GET")
                                          << "/api/music/latest" << "x" << "获取最新音乐失败，请稍后重试";
        QTest::newRow("get_daily_recommendations") << "get_daily_recommendations" << QByteArray("{}") << QByteArray("GET")
                                                   << "/api/user/recommendations/daily" << "x" << "获取每日推荐失败（可能未登录）";
        QTest::newRow("get_recommended_playlists") << "get_recommended_playlists" << QByteArray("{}") << QByteArray("GET")
                                                   << "/api/playlists/recommended" << "x" << "获取推荐歌单失败，请稍后重试";
        // This tool and get_lyrics read the same route, so their different failure texts must be
        // chosen by the tool and not by the path. The ":id" in the path makes one scripted reply
        // serve any track id.
        QTest::newRow("get_music_detail") << "get_music_detail" << QByteArray(R"({"music_id":2})") << QByteArray("GET")
                                          << "/api/music/info/:id" << "x" << "获取曲目详情失败";
        QTest::newRow("get_lyrics") << "get_lyrics" << QByteArray(R"({"music_id":2})") << QByteArray("GET")
                                    << "/api/music/info/:id" << "x" << "获取歌词失败";
        // The two comment rows belong together: the first expects the service's own message, the
        // second the tool's fixed text when the reply has no message to pass on.
        QTest::newRow("get_comments, message") << "get_comments" << QByteArray(R"({"music_id":2})") << QByteArray("GET")
                                               << "/api/comments" << "评论已关闭" << "评论已关闭";
        QTest::newRow("get_comments, no message") << "get_comments" << QByteArray(R"({"music_id":2})") << QByteArray("GET")
                                                  << "/api/comments" << "" << "获取评论失败";
    }

    void failure()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, text);
        // The hooks are needed for play_search_result, which without a play hook is refused before
        // it searches and would never reach the scripted failure. The last check then shows that a
        // failed search starts no playback.
        BridgeHarness h({.hooks = true});
        // A refusal with a message; without one, a reply that carries none.
        h.service().on(method, path,
                       message.isEmpty() ? FakeResponse::json(QJsonObject{{QStringLiteral("success"), false}})
                                         : FakeResponse::fail(200, message));
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(h.hookCalls.isEmpty());
    }

    // While signed out, this tool answers with its failure text without contacting the service at
    // all. get_favorites behaves differently and does send its request, as favoritesRefused
    // checks.
    void dailyWhileSignedOut()
    {
        BridgeHarness h({.token = QString()});
        // Drops whatever was recorded while the harness was being set up, so that the count of 0
        // below speaks about this one call.
        h.service().clearRequests();
        QCOMPARE(h.call(QStringLiteral("get_daily_recommendations")).text, QStringLiteral("获取每日推荐失败（可能未登录）"));
        QCOMPARE(h.service().requestCount(), 0);
    }

    // Without a service client; an argument error is reported first.
    void withoutClient_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("search_music") << "search_music" << QByteArray(R"({"query":"x"})") << "搜索接口不可用";
        // The query is read before the client is looked for, so a blank query is reported even
        // though the client is missing too.
        QTest::newRow("search_music, no query") << "search_music" << QByteArray(R"({"query":"  "})") << "缺少参数 query";
        QTest::newRow("play_search_result") << "play_search_result" << QByteArray(R"({"query":"x"})") << "搜索接口不可用";
        QTest::newRow("search_artists") << "search_artists" << QByteArray(R"({"query":"x"})") << "搜索接口不可用";
        // A query that is not a string is reported as missing, with the same text as a blank one.
        // There is no separate wrong-type message for it, unlike music_id.
        QTest::newRow("search_artists, number") << "search_artists" << QByteArray(R"({"query":5})") << "缺少参数 query";
        // These tools do not refuse a bad argument: the unusable limit is passed to all four and
        // the missing client is still what they report.
        for (const char* name : {"get_ranking", "get_latest_music", "get_daily_recommendations", "get_recommended_playlists"})
            QTest::newRow(name) << name << QByteArray(R"({"limit":"x"})") << kNoClient;
        // Each tool gets two rows. A valid id passes the argument check and meets the missing
        // client, while the text "5" is refused before that point. addRow is used because the row
        // name is put together with a format string.
        for (const char* name : {"get_music_detail", "get_lyrics", "get_comments"}) {
            QTest::addRow("%s", name) << name << QByteArray(R"({"music_id":5})") << kNoClient;
            QTest::addRow("%s, bad id", name) << name << QByteArray(R"({"music_id":"5"})") << "参数 music_id 必须是正整数";
        }
    }

    void withoutClient()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.service = false, .hooks = true});
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        // beforeReturn is required as well as the failure, because a refusal decided without the
        // service has no reply to wait for.
        QVERIFY(!a.ok && a.beforeReturn);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(h.hookCalls.isEmpty());
    }

    // The play tools: argument errors first, then the missing hook.
    void playRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("hook");
        QTest::addColumn<QString>("text");
        QTest::newRow("play_music, string id") << "play_music" << QByteArray(R"({"music_id":"2"})") << true
                                               << "参数 music_id 必须是正整数";
        // Both the id and the hook are missing here and the id is reported, which fixes the order
        // of the two checks for play_music. The blank query row below does the same for
        // play_search_result.
        QTest::newRow("play_music, missing id, no hook") << "play_music" << QByteArray("{}") << false << "缺少参数 music_id";
        QTest::newRow("play_music, no hook") << "play_music" << QByteArray(R"({"music_id":2})") << false << kNoHook;
        QTest::newRow("play_search_result, blank, no hook") << "play_search_result" << QByteArray(R"({"query":" "})")
                                                            << false << "缺少参数 query";
        QTest::newRow("play_search_result, no hook") << "play_search_result" << QByteArray(R"({"query":"x"})") << false
                                                     << kNoHook;
        // Index 3 is asked of the two results scripted in playRefusals. The text names the
        // position that was wanted, 3, not the number of results found.
        QTest::newRow("play_search_result, too few") << "play_search_result" << QByteArray(R"({"query":"x","index":3})")
                                                     << true << "搜索结果不足 3 条";
    }

    void playRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(bool, hook);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true});
        // The harness starts with its hooks in place and only the play hook is taken away, so the
        // refusal can be traced to this one hook.
        if (!hook)
            h.bridge().playTrackHook = nullptr;
        scriptSearch(h.service(), 2);
        h.service().clearRequests();
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(h.hookCalls.isEmpty());
        // The row with too few results is recognised by its expected text, as it has to search
        // before it can refuse. The remaining rows must be refused without any request.
        if (!text.startsWith(QStringLiteral("搜索结果")))
            QCOMPARE(h.service().requestCount(), 0);
    }

    void play_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("played");
        QTest::addColumn<QString>("text");
        // The first row plays a track that the fake service knows by itself. The search rows use
        // the scripted ids from 501 on, where index counts from 1: 0 and -3 are raised to 1 and
        // play 501, and 2 plays 502.
        QTest::newRow("known id") << "play_music" << QByteArray(R"({"music_id":2})") << 2 << "正在播放：Night Drive - Demo Band";
        QTest::newRow("result 0") << "play_search_result" << QByteArray(R"({"query":"x","index":0})") << 501 << "正在播放：S501 - A501";
        QTest::newRow("result -3") << "play_search_result" << QByteArray(R"({"query":"x","index":-3})") << 501 << "正在播放：S501 - A501";
        QTest::newRow("result 2") << "play_search_result" << QByteArray(R"({"query":"x","index":2})") << 502 << "正在播放：S502 - A502";
    }

    void play()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(int, played);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true});
        scriptSearch(h.service(), 2);
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.ok);
        QCOMPARE(a.text, text);
        // Comparing the whole list shows that playback starts exactly once and that no other hook
        // was recorded along with it.
        QCOMPARE(h.hooksCalled(), QStringList{QStringLiteral("playTrack")});
        // The track is taken from what the hook received, and the structured answer is compared
        // with that same object. This ties what the caller is told to what the player was given.
        const MusicInfo track = h.hookCalls.first().arguments.first().value<MusicInfo>();
        QCOMPARE(track.id, played);
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("track"), McpBridge::trackJson(track)}}));
    }

    // ---- Favourites

    void favoritesList()
    {
        BridgeHarness h;
        // Favourites pass through the same id check as the ranking: five records go in, and the
        // text and the array both count the two usable ones.
        h.service().on("GET", QStringLiteral("/api/user/favorites"),
                       FakeResponse::ok(QJsonValue(), {{QStringLiteral("favorites"), recordsLackingIds()}}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_favorites"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("收藏共 2 首"));
        const QJsonArray tracks = a.structured.value(QStringLiteral("tracks")).toArray();
        QCOMPARE(tracks.size(), 2);
        // Index 1 holding id 8 shows that the bad records between 7 and 8 leave no gap in the
        // array.
        QCOMPARE(tracks.at(1).toObject().value(QStringLiteral("id")).toInt(), 8);
    }

    void favoritesRefused()
    {
        BridgeHarness signedOut({.token = QString()});
        BridgeHarness::Answer a = signedOut.call(QStringLiteral("get_favorites"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("获取收藏列表失败（可能未登录）"));
        QCOMPARE(a.structured, QJsonObject());
        // The request is sent even while signed out and the failure comes from its outcome, unlike
        // the daily recommendations, which stop before sending.
        QCOMPARE(signedOut.service().requestsTo(QStringLiteral("/api/user/favorites")).size(), 1);
        a = signedOut.call(QStringLiteral("add_favorite"), args(R"({"music_id":2})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("请先登录"));

        BridgeHarness offline({.service = false, .hooks = true});
        // The same arguments go to all four tools. The valid id lets the three that need one get
        // past their argument check, so that the missing client is what they report.
        for (const QString& name : {QStringLiteral("get_favorites"), QStringLiteral("add_favorite"),
                                    QStringLiteral("remove_favorite"), QStringLiteral("toggle_favorite")})
            QCOMPARE(offline.call(name, args(R"({"music_id":2})")).text, kNoClient);
    }

    // is_favorite answers from the window's cache, which lags behind a
    // change until the window has reloaded it.
    void cacheLagsBehindAChange()
    {
        BridgeHarness h({.hooks = true});
        QSet<int> cache;
        // The hook reads a set that only this test fills. The bridge has no way to update it, so
        // the gap between a change at the service and the cache stays visible for as long as the
        // test wants.
        h.bridge().isFavoriteHook = [&cache](int id) { return cache.contains(id); };
        int reloads = 0;
        // This hook only counts. A window would reload its favourites here; the test does that by
        // hand further down, so it can look at the state in between.
        h.bridge().favoritesChangedHook = [&reloads] { ++reloads; };

        BridgeHarness::Answer a = h.call(QStringLiteral("add_favorite"), args(R"({"music_id":2})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已收藏曲目 2"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), 2}, {QStringLiteral("favorite"), true}}));
        QCOMPARE(reloads, 1);
        a = h.call(QStringLiteral("is_favorite"), args(R"({"music_id":2})"));
        // The add has succeeded, yet the answer is "not a favourite", because is_favorite asks the
        // hook and not the service.
        QCOMPARE(a.text, QStringLiteral("曲目 2 未收藏"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), 2}, {QStringLiteral("favorite"), false}}));
        // A toggle before the reload reads the stale cache and adds again.
        QCOMPARE(h.call(QStringLiteral("toggle_favorite"), args(R"({"music_id":2})")).text, QStringLiteral("已收藏曲目 2"));

        // The window's reload: the service's list becomes the cache.
        h.service().clearRequests();
        // Track 2 appears in the service's list although is_favorite denied it a moment ago, so
        // the earlier add did reach the service and only the cache was behind.
        const auto list = h.call(QStringLiteral("get_favorites")).structured.value(QStringLiteral("tracks")).toArray();
        for (const QJsonValue& t : list)
            cache.insert(t.toObject().value(QStringLiteral("id")).toInt());
        QVERIFY(cache.contains(2));
        QCOMPARE(h.call(QStringLiteral("is_favorite"), args(R"({"music_id":2})")).text, QStringLiteral("曲目 2 已收藏"));
        // Now that the cache holds 2, the same tool call that added before takes the other branch
        // and removes.
        a = h.call(QStringLiteral("toggle_favorite"), args(R"({"music_id":2})"));
        QCOMPARE(a.text, QStringLiteral("已取消收藏曲目 2"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), 2}, {QStringLiteral("favorite"), false}}));
        // Removal uses a path with the id in it, while adding goes to /api/user/favorites without
        // one, so this count singles out the removal.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/user/favorites/2")).size(), 1);
        // The three notices are the first add, the toggle that added again from the stale cache,
        // and the removal. Reading through is_favorite and get_favorites raises no notice.
        QCOMPARE(reloads, 3);
    }

    // This harness has no hooks, so toggle_favorite cannot learn the current state and treats the
    // track as not yet a favourite. Track 3 is added first, which means a toggle that knew the
    // state would have removed it.
    void toggleWithoutTheHookAdds()
    {
        BridgeHarness h;
        QVERIFY(h.call(QStringLiteral("add_favorite"), args(R"({"music_id":3})")).ok);
        for (int round = 0; round < 2; ++round) {
            const BridgeHarness::Answer a = h.call(QStringLiteral("toggle_favorite"), args(R"({"music_id":3})"));
            QVERIFY(a.ok);
            QCOMPARE(a.text, QStringLiteral("已收藏曲目 3"));
        }
        // One add and two toggles make three requests to the adding path, so neither toggle turned
        // into a removal.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/user/favorites")).size(), 3);
        // Unlike the toggle, is_favorite has no state to assume without the hook, and it fails
        // instead of answering false.
        const BridgeHarness::Answer a = h.call(QStringLiteral("is_favorite"), args(R"({"music_id":3})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("收藏状态不可用"));
    }

    void favoriteIdReader_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        // Two texts are kept apart: this one for a value that is present but is not a whole number
        // above 0, and 缺少参数 for a missing one. JSON null belongs to the second group.
        const QString bad = QStringLiteral("参数 music_id 必须是正整数");
        QTest::newRow("0") << QByteArray(R"({"music_id":0})") << bad;
        QTest::newRow("-4") << QByteArray(R"({"music_id":-4})") << bad;
        QTest::newRow("2.5") << QByteArray(R"({"music_id":2.5})") << bad;
        QTest::newRow("string") << QByteArray(R"({"music_id":"2"})") << bad;
        QTest::newRow("missing") << QByteArray("{}") << "缺少参数 music_id";
        QTest::newRow("null") << QByteArray(R"({"music_id":null})") << "缺少参数 music_id";
    }

    void favoriteIdReader()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true});
        h.service().clearRequests();
        // All four tools are put through each row, so they have to agree on which ids are valid
        // and on the wording.
        for (const QString& name : {QStringLiteral("is_favorite"), QStringLiteral("add_favorite"),
                                    QStringLiteral("remove_favorite"), QStringLiteral("toggle_favorite")}) {
            const BridgeHarness::Answer a = h.call(name, args(arguments));
            QVERIFY(!a.ok && a.beforeReturn);
            QCOMPARE(a.text, text);
            QCOMPARE(a.structured, QJsonObject());
        }
        QVERIFY(h.hookCalls.isEmpty());
        // Together with the hook check this shows that a bad id is stopped before it can reach
        // either the window or the service.
        QCOMPARE(h.service().requestCount(), 0);
    }

    // One call of each family through the server.
    void throughTheServer_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("text");
        // The ranking is not scripted here, so the 3 tracks are the fake service's own; success()
        // expects 2 because it replaces that route.
        QTest::newRow("ranking") << QByteArray(R"({"name":"get_ranking","arguments":{}})") << "排行榜共 3 首";
        QTest::newRow("favourites") << QByteArray(R"({"name":"add_favorite","arguments":{"music_id":1}})") << "已收藏曲目 1";
    }

    void throughTheServer()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, text);
        BridgeHarness h;
        const McpServedCall served = McpServedCall::run(h.bridge(), call);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.text(), text);
        // A successful result leaves isError out entirely instead of sending it as false. The
        // check is on the key, so a false value would fail as well.
        QVERIFY(!served.result.contains(QStringLiteral("isError")));
    }

    // The catalogue entries of the three families stand at their positions.
    void catalogue()
    {
        BridgeHarness h;
        const QJsonArray tools = h.bridge().listTools();
        // The expected names start at index 11 and there are 23 of them, so the last one sits at
        // index 33 and at least 34 tools are needed. Further tools may follow without breaking the
        // test.
        QVERIFY(tools.size() >= 34);
        const QStringList expected{"get_queue", "play_queue_index", "add_to_queue", "add_search_result_to_queue",
                                   "play_next", "remove_from_queue", "clear_queue", "search_music", "play_music",
                                   "play_search_result", "search_artists", "get_ranking", "get_latest_music",
                                   "get_daily_recommendations", "get_recommended_playlists", "get_music_detail",
                                   "get_lyrics", "get_comments", "get_favorites", "is_favorite", "add_favorite",
                                   "remove_favorite", "toggle_favorite"};
        // Order matters as well as presence: a tool inserted anywhere before or among these shifts
        // the later ones, and then the offset 11 and the fixed indexes below have to be changed
        // too.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(tools.at(11 + i).toObject().value(QStringLiteral("name")).toString(), expected.at(i));
        // Index 28 is get_comments, which stands at position 17 of the list above: 11 + 17 = 28.
        const QJsonObject comments = tools.at(28).toObject().value(QStringLiteral("inputSchema")).toObject();
        QCOMPARE(comments.value(QStringLiteral("required")).toArray(), QJsonArray{QStringLiteral("music_id")});
        // QJsonObject returns its keys sorted, so the expected list has to be in alphabetical
        // order whatever order the schema was written in.
        QCOMPARE(comments.value(QStringLiteral("properties")).toObject().keys(),
                 QStringList({QStringLiteral("music_id"), QStringLiteral("page"), QStringLiteral("page_size")}));
        // Index 22 is get_ranking (11 + 11). A tool with no mandatory argument omits the required
        // key rather than giving an empty array.
        QVERIFY(!tools.at(22).toObject().value(QStringLiteral("inputSchema")).toObject().contains(QStringLiteral("required")));
    }
};

// The macro supplies main(), so this file builds into a test program of its own. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCatalogueTools)
#include "tst_cataloguetools.moc"
