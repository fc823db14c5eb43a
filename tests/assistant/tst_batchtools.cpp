// The batch tools on the bridge harness: batch search with its search route
// scripted per test (batches, order, matches), and the batch additions on
// the fake library or scripted refusals.

#include "assistant/McpBridge.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// `count` items titled "t1".. with artist "a".
QJsonArray items(int count)
{
    // Numbering starts at 1, so items(3) gives t1, t2 and t3. scriptSearch() reads the number back
    // out of the title, so the form of the titles must stay one letter followed by digits.
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("t%1").arg(i)}, {QStringLiteral("artist"), QStringLiteral("a")}});
    return list;
}

// The search route: item "tN" matches track 100+N unless N is in `misses`.
void scriptSearch(FakeMusicService& service, const QList<int>& misses = {})
{
    // The handler runs when a request arrives, long after this function has returned, so it keeps
    // its own copy of the misses.
    service.on("POST", QStringLiteral("/api/music/search"), [misses](FakeExchange* ex) {
        // There is one result for each item, in the order of the request, with null in the place
        // of a miss. Items t1, t2 and t3 with 2 missing give 101, null and 103.
        QJsonArray results;
        for (const QJsonValue& v : ex->request().json().value(QStringLiteral("items")).toArray()) {
            // Dropping the first letter leaves the number: "t3" becomes 3 and its match gets id
            // 103.
            const int n = v.toObject().value(QStringLiteral("title")).toString().mid(1).toInt();
            if (misses.contains(n))
                results.append(QJsonValue::Null);
            else
                results.append(QJsonObject{{QStringLiteral("id"), 100 + n}, {QStringLiteral("title"), v.toObject().value(QStringLiteral("title"))}});
        }
        ex->respond(FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("results"), results}}));
    });
}

} // namespace

// Each test builds its own harness, so scripted routes, request counts and hook records start
// empty every time and the tests can run in any order. Refusals are tested through the text, the
// absence of requests and the absence of hook calls; successes through the JSON that was sent as
// well as the answer.
class TestBatchTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks answered before any request, in their order per tool.
    void checks_data()
    {
        // The service column decides whether the bridge has a client at all, which lets a row with
        // two things wrong show which check comes first.
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        const QString noItems = QStringLiteral("items 为空");
        const QString noIds = QStringLiteral("music_ids 为空");
        QTest::newRow("items missing") << true << "batch_search_music" << QByteArray("{}") << noItems;
        QTest::newRow("items not an array") << true << "batch_search_music" << QByteArray(R"({"items":{"title":"a"}})") << noItems;
        // None of these entries can be searched: no title, a blank title, a numeric title, a bare
        // text and null. Each is dropped, and the empty rest is treated like a missing list.
        QTest::newRow("items without titles")
            << true << "batch_search_music"
            << QByteArray(R"({"items":[{"artist":"a"},{"title":"  "},{"title":5},"t",null]})") << noItems;
        // The items are unusable too, yet the missing client is what gets reported, so batch
        // search checks the client first. The favourites row without a client shows the same
        // order.
        QTest::newRow("search, no client") << false << "batch_search_music" << QByteArray(R"({"items":5})") << "接口不可用";
        QTest::newRow("favourites, ids missing") << true << "batch_add_favorites" << QByteArray("{}") << noIds;
        // An id has to be a positive whole JSON number. Zero, text, a negative number, a fraction
        // and null are dropped without a word, and only an empty rest is an error.
        QTest::newRow("favourites, no usable id") << true << "batch_add_favorites"
                                                  << QByteArray(R"({"music_ids":[0,"9",-1,4.5,null]})") << noIds;
        QTest::newRow("favourites, no client") << false << "batch_add_favorites" << QByteArray("{}") << "接口不可用";
        QTest::newRow("playlist 0") << true << "batch_add_to_playlist" << QByteArray(R"({"playlist_id":0,"music_ids":[1]})")
                                    << "参数 playlist_id 必须是正整数";
        // The playlist tool has a different order: first playlist_id, then the client, then the
        // ids. Here id and client are both missing and the id is reported; the next row supplies
        // the id and meets the client check.
        QTest::newRow("playlist, no client, no id") << false << "batch_add_to_playlist" << QByteArray("{}")
                                                    << "缺少参数 playlist_id";
        QTest::newRow("playlist, no client") << false << "batch_add_to_playlist" << QByteArray(R"({"playlist_id":2})")
                                             << "接口不可用";
        // A text with commas is not split into ids; anything but an array counts as no ids.
        QTest::newRow("playlist, no usable id") << true << "batch_add_to_playlist"
                                                << QByteArray(R"({"playlist_id":2,"music_ids":"1,2"})") << noIds;
    }

    void checks()
    {
        QFETCH(bool, service);
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        // Hooks are installed so that a call to one would be recorded; without them the empty list
        // checked at the end would mean nothing.
        BridgeHarness h({.service = service, .hooks = true});
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.service().requestCount(), 0);
        QCOMPARE(h.hooksCalled(), QStringList());
    }

    // Items are trimmed; an item without an artist is searched with an
    // empty one.
    void searchItems()
    {
        BridgeHarness h;
        scriptSearch(h.service(), {2});
        const BridgeHarness::Answer a = h.call(
            QStringLiteral("batch_search_music"),
            args(R"({"items":[{"title":"  t1 ","artist":" a "},{"title":"t2"},{"title":""},{"title":"t3","artist":7}]})"));
        QVERIFY(a.ok);
        // Four items go in and three are sent: the one with an empty title is left out, and the
        // numeric artist 7 is replaced with an empty text like the absent one.
        QCOMPARE(h.service().lastRequest().json().value(QStringLiteral("items")).toArray(),
                 QJsonDocument::fromJson(R"([{"title":"t1","artist":"a"},{"title":"t2","artist":""},{"title":"t3","artist":""}])").array());
        // t1 and t3 match and t2 is the scripted miss. The item without a title was never searched
        // and is not counted as a failure.
        QCOMPARE(a.text, QStringLiteral("匹配成功 2 首，失败 1 首"));
    }

    // 45 items go out as 20, 20 and 5, one request after another and in
    // order, and the tool answers once at the end.
    void searchInBatches()
    {
        BridgeHarness h;
        scriptSearch(h.service());
        const BridgeHarness::Answer a = h.call(QStringLiteral("batch_search_music"), QJsonObject{{QStringLiteral("items"), items(45)}});
        QVERIFY(a.ok);
        QCOMPARE(a.count, 1);
        const QList<FakeRequest> sent = h.service().requestsTo(QStringLiteral("/api/music/search"));
        QCOMPARE(sent.size(), 3);
        // Never more than one request was open at a time, which together with the order of the
        // batches shows that each waits for the one before.
        QCOMPARE(h.service().maxInFlight(), 1);
        // Joining the batches again and comparing them with the input catches a lost, doubled or
        // misplaced item, which the sizes alone would not.
        QJsonArray all;
        QList<int> sizes;
        for (const FakeRequest& r : sent) {
            const QJsonArray batch = r.json().value(QStringLiteral("items")).toArray();
            sizes << int(batch.size());
            for (const QJsonValue& v : batch)
                all.append(v);
        }
        // The extra parentheses keep the preprocessor from taking the commas inside the braces as
        // separate macro arguments.
        QCOMPARE(sizes, (QList<int>{20, 20, 5}));
        QCOMPARE(all, items(45));
        QCOMPARE(a.text, QStringLiteral("匹配成功 45 首，失败 0 首"));
    }

    void searchCounts()
    {
        BridgeHarness h;
        scriptSearch(h.service(), {2, 5, 9});
        const BridgeHarness::Answer a = h.call(QStringLiteral("batch_search_music"), QJsonObject{{QStringLiteral("items"), items(10)}});
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("匹配成功 7 首，失败 3 首"));
        // Ten items with 2, 5 and 9 missing leave seven ids. The misses are closed up rather than
        // kept as null, so a position in this list no longer tells which item it belongs to.
        QCOMPARE(a.structured, args(R"({"matched_music_ids":[101,103,104,106,107,108,110],"success_count":7,"fail_count":3})"));
    }

    void searchFails()
    {
        BridgeHarness h;
        // The status is 200, so only the unreadable body can make this a failure. The answer then
        // holds no counts, not even zeros.
        h.service().on("POST", QStringLiteral("/api/music/search"), FakeResponse::text("not json", 200));
        const BridgeHarness::Answer a = h.call(QStringLiteral("batch_search_music"), QJsonObject{{QStringLiteral("items"), items(3)}});
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("搜索服务响应无效"));
        QCOMPARE(a.structured, QJsonObject());
    }

    // The favourites hook runs before the answer, only on success.
    void addFavorites_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("reply"); // scripted, or empty for the fake library
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("body"); // sent, or empty for no request
        // Of 3, 0, "9", 3 and 4.5 only one id is left: the zero, the text and the fraction are
        // dropped and the second 3 is a duplicate. That gives a body with [3] and a count of 1.
        QTest::newRow("3, 0, \"9\", 3, 4.5") << "demo-token" << QByteArray() << true << "已批量收藏 1 首"
                                             << QByteArray(R"({"musicIds":[3]})");
        // The server's own message is passed on as the text; the next row has none and falls back
        // to the tool's general one.
        QTest::newRow("refused") << "demo-token" << QByteArray(R"({"success":false,"message":"收藏已满"})") << false
                                 << "收藏已满" << QByteArray(R"({"musicIds":[3]})");
        QTest::newRow("refused without a message") << "demo-token" << QByteArray(R"({"success":false})") << false
                                                   << "批量收藏失败" << QByteArray(R"({"musicIds":[3]})");
        // An empty token stands for no session, and the tool must stop before sending, hence the
        // empty body.
        QTest::newRow("no session") << "" << QByteArray() << false << "请先登录" << QByteArray();
    }

    void addFavorites()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, body);
        BridgeHarness h({.token = token});
        if (!reply.isEmpty())
            h.service().on("POST", QStringLiteral("/api/user/favorites"), FakeResponse::text(reply, 200, "application/json"));
        // The hook below looks at this pointer while the call is still running, so it is declared
        // first and captured by reference. It is null until start() returns.
        std::shared_ptr<BridgeHarness::Answer> answer;
        int hookRuns = 0;
        // The value -1 means that the hook has not run or ran before start() returned. A value of
        // 0 means that it ran with the call started but not yet answered, which is the order
        // wanted.
        int answersAtHook = -1;
        h.bridge().favoritesChangedHook = [&] {
            ++hookRuns;
            answersAtHook = answer ? answer->count : -1;
        };
        // The call is split into start() and finish() because call() would hand over the answer
        // only at the end, too late for the hook to look at its count.
        answer = h.start(QStringLiteral("batch_add_favorites"), args(R"({"music_ids":[3,0,"9",3,4.5]})"));
        const BridgeHarness::Answer a = h.finish(answer, QStringLiteral("batch_add_favorites"));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, ok ? QJsonObject({{QStringLiteral("added_count"), 1}}) : QJsonObject());
        QCOMPARE(hookRuns, ok ? 1 : 0);
        // On a refusal the hook does not run, so the value stays at -1 and there is no order to
        // check.
        if (ok)
            QCOMPARE(answersAtHook, 0);
        QCOMPARE(h.service().requestCount(), body.isEmpty() ? 0 : 1);
        if (!body.isEmpty())
            QCOMPARE(h.service().lastRequest().json(), args(body));
    }

    void addToPlaylist_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 added") << "demo-token" << QByteArray(R"({"success":true,"addedCount":5})") << true
                                 << "已把 5 首加入歌单 12";
        QTest::newRow("refused") << "demo-token" << QByteArray(R"({"success":false,"message":"歌单不存在"})") << false
                                 << "歌单不存在";
        QTest::newRow("refused without a message") << "demo-token" << QByteArray(R"({"success":false})") << false
                                                   << "批量加入歌单失败";
        // The scripted reply is a success on purpose: if the request went out without a session,
        // the tool would report five additions and the row would fail.
        QTest::newRow("no session") << "" << QByteArray(R"({"success":true,"addedCount":5})") << false << "请先登录";
    }

    void addToPlaylist()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true, .token = token});
        h.service().on("POST", QStringLiteral("/api/user/playlist/music/add"), FakeResponse::text(reply, 200, "application/json"));
        // From 1, 2, 0, 3, "4", 4 and 5 the zero and the text are dropped while the number 4
        // stays, so the request carries 1 to 5 in the order given.
        const BridgeHarness::Answer a =
            h.call(QStringLiteral("batch_add_to_playlist"), args(R"({"playlist_id":12,"music_ids":[1,2,0,3,"4",4,5]})"));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, ok ? args(R"({"playlist_id":12,"added_count":5})") : QJsonObject());
        // Unlike adding favourites, adding to a playlist calls none of the recorded hooks, even
        // when it succeeds.
        QCOMPARE(h.hooksCalled(), QStringList());
        if (token.isEmpty()) {
            QCOMPARE(h.service().requestCount(), 0);
        } else {
            QCOMPARE(h.service().lastRequest().json(), args(R"({"playlistId":12,"musicIds":[1,2,3,4,5]})"));
        }
    }
};

QTEST_MAIN(TestBatchTools)
#include "tst_batchtools.moc"
