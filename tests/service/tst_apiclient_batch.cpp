// Batch additions and batch search against the fake service.
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

namespace {

using Item = ApiClient::BatchSearchItem;
using SearchResult = ApiClient::BatchSearchResult;

// Sends the bytes unchanged but labelled as JSON, so a test can also serve broken or odd bodies
// that a JSON builder could not produce.
FakeResponse jsonText(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
}

// Items "t1".."tN"; the fake matcher below answers title "tK" with id K.
QList<Item> numberedItems(int count)
{
    // Numbering starts at 1 and runs through the whole list, so 21 items end with "t21", which
    // falls into the second batch.
    QList<Item> items;
    for (int i = 1; i <= count; ++i)
        items.append({QStringLiteral("t%1").arg(i), QStringLiteral("a")});
    return items;
}

// A search route for item lists that answers each item "tK" with {"id": K}
// (null for K divisible by `nullEvery`), a little later, so that batches
// sent side by side would overlap.
FakeMusicService::Handler matcher(int nullEvery = 0)
{
    return [nullEvery](FakeExchange* ex) {
        QJsonArray results;
        for (const QJsonValue& item : ex->request().json().value(QStringLiteral("items")).toArray()) {
            // Dropping the leading "t" leaves the number: "t14" gives 14, which with `nullEvery` 7
            // is answered with null, while "t15" gives {"id": 15}.
            const int k = item.toObject().value(QStringLiteral("title")).toString().mid(1).toInt();
            if (nullEvery > 0 && k % nullEvery == 0)
                results.append(QJsonValue::Null);
            else
                results.append(QJsonObject{{QStringLiteral("id"), k}});
        }
        // The exchange may vanish before the timer fires, for instance when its client goes away.
        // It is the timer's context, and the guarded pointer is tested again before the answer is
        // sent.
        QPointer<FakeExchange> later(ex);
        const FakeResponse answer =
            FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("results"), results}});
        QTimer::singleShot(30, ex, [later, answer] {
            if (later)
                later->respond(answer);
        });
    };
}

// What the callback leaves behind for the test. `calls` is the value the tests wait on; `ok`
// starts false so that success has to be reported.
struct Run
{
    int calls = 0;
    bool ok = false;
    SearchResult result;
};

} // namespace

// Covers two kinds of batch call: adding ids, which sends one request, and searching, which cuts
// the items into batches and sends each after the last is answered. Tests look at three sides: the
// callback's result, the requests the fake service logged, and the trace lines. A line announced
// with ignoreMessage must really appear or Qt Test fails the test, so those calls are checks too
// and have to come before the action.
class TestApiClientBatch : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests but reset before each row, so the request counts start from zero.
    FakeMusicService m_service;

    // The callback writes to `run` by reference, so `run` must stay alive until the search has
    // finished.
    void search(ApiClient& client, const QList<Item>& items, Run& run)
    {
        client.batchSearchMusic(items, [&run](bool ok, const SearchResult& r) {
            ++run.calls;
            run.ok = ok;
            run.result = r;
        });
    }

    QList<QJsonArray> sentBatches() const { return sentBatches(m_service); }
    // Returns the "items" array of each logged search request, one entry per batch. The static
    // form exists for the test that runs its own service.
    static QList<QJsonArray> sentBatches(const FakeMusicService& service)
    {
        QList<QJsonArray> batches;
        for (const FakeRequest& r : service.requestsTo(QStringLiteral("/api/music/search")))
            batches.append(r.json().value(QStringLiteral("items")).toArray());
        return batches;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Runs before each row. The base has to be set again because batchesGoOneAtATime() points it
    // at a service that is gone when that test ends.
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QStringLiteral("tk"));
        m_service.reset();
    }

    void cleanupTestCase() { TestSession::signIn(QString()); }

    void batchAddSendsEachIdOnce_data()
    {
        QTest::addColumn<bool>("favourites");
        QTest::newRow("playlist") << false;
        QTest::newRow("favourites") << true;
    }

    void batchAddSendsEachIdOnce()
    {
        QFETCH(bool, favourites);
        // The wildcard answers both endpoints, so the path actually used is checked afterwards
        // from the logged request.
        m_service.on("POST", QStringLiteral("/api/*"), jsonText("{\"success\":true}"));
        // The trace already counts 3 songs for the five ids passed in, so duplicates must be
        // dropped before this line is written.
        QTest::ignoreMessage(QtDebugMsg, favourites ? "[批量收藏] 共 3 首歌曲" : "[批量添加] 歌单ID: 4 , 共 3 首歌曲");
        QTest::ignoreMessage(QtDebugMsg, favourites ? "[批量收藏] 完成, success: true , addedCount: 3 , message: \"\""
                                                    : "[批量添加] 完成, success: true , addedCount: 3 , message: \"\"");

        ApiClient client;
        int calls = 0;
        ApiClient::BatchAddResult result;
        const auto done = [&](bool, const ApiClient::BatchAddResult& r) {
            ++calls;
            result = r;
        };
        if (favourites)
            client.batchAddFavorites({7, 3, 7, 3, 9}, done);
        else
            client.batchAddMusicToPlaylist(4, {7, 3, 7, 3, 9}, done);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        // The reply carries no count, so the 3 comes from the ids sent.
        QCOMPARE(result.addedCount, 3);

        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(sent.path, favourites ? QStringLiteral("/api/user/favorites") : QStringLiteral("/api/user/playlist/music/add"));
        // Adding sends the bare token, whereas the search request sends it with the Bearer prefix.
        QCOMPARE(sent.header("Authorization"), QByteArray("tk"));
        // The first occurrence of each id keeps its place: 7, 3, 7, 3, 9 becomes 7, 3, 9, neither
        // sorted nor reversed.
        QJsonObject expected{{QStringLiteral("musicIds"), QJsonArray{7, 3, 9}}};
        if (!favourites)
            expected.insert(QStringLiteral("playlistId"), 4);
        QCOMPARE(sent.body, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    }

    void batchAddCounts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // "<Qt>": Qt's own text
        QTest::addColumn<int>("addedCount");

        // Two distinct ids are sent (7, 3, 7).
        QTest::newRow("confirmed without count") << 200 << QByteArray("{\"success\":true,\"message\":\"好\"}") << true
                                                 << "好" << 2;
        // A confirmed reply with count 0 is treated like one without a count, and the number of
        // distinct ids sent, 2, is reported.
        QTest::newRow("confirmed with count 0") << 200 << QByteArray("{\"success\":true,\"addedCount\":0}") << true
                                                << "" << 2;
        // A positive whole count is taken as given, even when it exceeds the two ids sent.
        QTest::newRow("service's count wins") << 200 << QByteArray("{\"success\":true,\"addedCount\":5}") << true << ""
                                              << 5;
        // 1.5 is not rounded or cut to 1; it is passed over and the count falls back to 2.
        QTest::newRow("count not whole") << 200 << QByteArray("{\"success\":true,\"addedCount\":1.5}") << true << ""
                                         << 2;
        // The fallback to the number of ids applies to confirmed replies only. A refusal reports 0
        // unless it brings its own count, as in the next row.
        QTest::newRow("refused") << 200 << QByteArray("{\"success\":false,\"message\":\"满了\"}") << false << "满了" << 0;
        QTest::newRow("refused with count") << 200 << QByteArray("{\"success\":false,\"addedCount\":1}") << false << ""
                                            << 1;
        // On an HTTP error the body is not used at all: neither its message "m" nor its count 2
        // may show up in the result.
        QTest::newRow("401") << 401 << QByteArray("{\"success\":false,\"message\":\"m\",\"addedCount\":2}") << false
                             << "<Qt>" << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << false << "" << 0;
    }

    void batchAddCounts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, addedCount);
        m_service.on("POST", QStringLiteral("/api/*"), jsonText(body, status));
        // Qt's text is not known in advance, so the patterns accept any non-empty quoted text
        // after the fixed prefix, one for each endpoint.
        if (message == QLatin1String("<Qt>")) {
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[批量添加\\] 请求失败: \".+\"$")));
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[批量收藏\\] 请求失败: \".+\"$")));
        }

        ApiClient client;
        // Both endpoints share one list, since they must give the same result for the same reply;
        // the order of arrival does not matter.
        QList<QPair<bool, ApiClient::BatchAddResult>> answers;
        const auto done = [&](bool o, const ApiClient::BatchAddResult& r) { answers.append({o, r}); };
        client.batchAddMusicToPlaylist(1, {7, 3, 7}, done);
        client.batchAddFavorites({7, 3, 7}, done);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        for (const auto& [gotOk, r] : answers) {
            QCOMPARE(gotOk, ok);
            QCOMPARE(r.success, ok);
            QCOMPARE(r.addedCount, addedCount);
            if (message == QLatin1String("<Qt>")) {
                QVERIFY(!r.message.isEmpty());
                // Not being "m" shows that the text came from the transport and not from the
                // reply's body.
                QVERIFY(r.message != QStringLiteral("m"));
            } else {
                QCOMPARE(r.message, message);
            }
        }
    }

    void batchesGoOneAtATime_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QList<int>>("sizes");
        // The limit is 20 items a batch: 20 fill one batch exactly, 21 spill a single item into a
        // second, and 45 give 20, 20 and 5.
        QTest::newRow("20") << 20 << QList<int>{20};
        QTest::newRow("21") << 21 << QList<int>{20, 1};
        QTest::newRow("45") << 45 << QList<int>{20, 20, 5};
    }

    void batchesGoOneAtATime()
    {
        QFETCH(int, items);
        QFETCH(QList<int>, sizes);
        FakeMusicService service; // its peak of requests in flight is this run's alone
        QVERIFY(service.listen());
        Theme::setApiBase(service.baseUrl().toString());
        // Each seventh item stays unmatched. For 45 items those are 7, 14, 21, 28, 35 and 42, so
        // 39 match and 6 fail.
        service.on("POST", QStringLiteral("/api/music/search"), matcher(7));
        QTest::ignoreMessage(QtDebugMsg, QStringLiteral("[批量搜索] 共 %1 首，分 %2 批请求（串行）")
                                             .arg(items)
                                             .arg(sizes.size())
                                             .toUtf8()
                                             .constData());

        ApiClient client;
        Run run;
        search(client, numberedItems(items), run);
        QTRY_COMPARE_WITH_TIMEOUT(run.calls, 1, 20000);
        QVERIFY(run.ok);
        // The matcher holds each answer for a moment, so batches sent side by side would push this
        // peak above 1.
        QCOMPARE(service.maxInFlight(), 1);

        const QList<QJsonArray> batches = sentBatches(service);
        QCOMPARE(batches.size(), sizes.size());
        QList<int> expectedIds;
        int next = 1;
        // `next` runs on across batches, so a lost, repeated or reordered item shows up as a wrong
        // title.
        for (qsizetype b = 0; b < batches.size(); ++b) {
            QCOMPARE(batches.at(b).size(), sizes.at(b));
            for (const QJsonValue& item : batches.at(b)) {
                QCOMPARE(item.toObject().value(QStringLiteral("title")).toString(), QStringLiteral("t%1").arg(next));
                if (next % 7 != 0)
                    expectedIds.append(next);
                ++next;
            }
        }
        QVERIFY(run.result.success);
        // Ids are joined in item order over all batches, with the nulls left out.
        QCOMPARE(run.result.matchedMusicIds, expectedIds);
        QCOMPARE(run.result.matchedCount, int(expectedIds.size()));
        QCOMPARE(run.result.failedCount, items - int(expectedIds.size()));
        QCOMPARE(service.lastRequest().header("Authorization"), QByteArray("Bearer tk"));
    }

    void failedBatchStopsTheRun_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // "<Qt>": Qt's own text
        // The body alone would be a good answer with one match, so the status must be what stops
        // the run.
        QTest::newRow("HTTP 500") << QByteArray("{\"success\":true,\"results\":[{\"id\":1}]}") << 500 << "<Qt>";
        // Valid JSON with status 200, but an array at the top level, which gives the client's own
        // message instead of Qt's.
        QTest::newRow("not an object") << QByteArray("[{\"id\":1}]") << 200 << "搜索服务响应无效";
    }

    void failedBatchStopsTheRun()
    {
        QFETCH(QByteArray, second);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The third answer is a good one, so nothing in the service would hide a third batch if
        // the client sent it.
        m_service.onSequence("POST", QStringLiteral("/api/music/search"),
                             {jsonText("{\"success\":true,\"message\":\"m1\",\"results\":[{\"id\":1}]}"),
                              jsonText(second, status), jsonText("{\"success\":true,\"results\":[{\"id\":3}]}")});
        m_service.on("GET", QStringLiteral("/api/music/info/1"), FakeResponse::ok());
        // The trace must name batch 2 of 3 and the row's status. Either wording is accepted, since
        // an HTTP failure and an invalid reply are logged differently.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             "^\\[批量搜索\\] 第 2 / 3 批(失败|响应无效) ，协议: \"HTTP/1.x\" ，HTTP: %1")
                                                                .arg(status)));

        ApiClient client;
        Run run;
        search(client, numberedItems(45), run);
        QTRY_COMPARE_WITH_TIMEOUT(run.calls, 1, 20000);
        QVERIFY(!run.ok);
        QVERIFY(!run.result.success);
        // The message must describe the failure; "m1" from the first batch may not survive into
        // the result.
        if (message == QLatin1String("<Qt>"))
            QVERIFY(!run.result.message.isEmpty() && run.result.message != QLatin1String("m1"));
        else
            QCOMPARE(run.result.message, message);
        // The first batch did match id 1, but a failed run gives up partial results: no ids, and
        // both counts at zero.
        QVERIFY(run.result.matchedMusicIds.isEmpty());
        QCOMPARE(run.result.matchedCount, 0);
        QCOMPARE(run.result.failedCount, 0);

        // A later request of the same client arrives; the third batch never does.
        int sentinel = 0;
        client.fetchMusicInfo(1, [&](bool, const QVariantMap&) { ++sentinel; });
        QTRY_COMPARE_WITH_TIMEOUT(sentinel, 1, 10000);
        // Two requests: the batch that succeeded and the one that failed.
        QCOMPARE(sentBatches().size(), 2);
    }

    void batchCounting_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("line"); // the batch's own line, after "[批量搜索] 第 1 / 1 批"

        // The part shared by the per-batch lines below, all of which are answered with status 200.
        const QString status = QStringLiteral(" ，协议: \"HTTP/1.x\" ，HTTP: 200 ");
        QJsonArray eighteen;
        QList<int> eighteenIds;
        // Builds 20 results with ids 101 to 120 and nulls in places 4 and 11, so 104 and 111 are
        // absent and 18 ids remain.
        for (int i = 1; i <= 20; ++i) {
            if (i == 4 || i == 11) {
                eighteen.append(QJsonValue::Null);
            } else {
                eighteen.append(QJsonObject{{"id", 100 + i}});
                eighteenIds.append(100 + i);
            }
        }
        QTest::newRow("18 matched, 2 null")
            << 20 << QJsonDocument(QJsonObject{{"success", true}, {"results", eighteen}}).toJson() << true
            << eighteenIds << 2 << "完成" + status + "，本批匹配 18 首，未匹配 2 首 ，累计匹配 18 首";
        // Items without a result count as unmatched: 4 items less 2 matches leaves 2 failures.
        QTest::newRow("short results") << 4 << QByteArray("{\"success\":true,\"results\":[{\"id\":1},{\"id\":2}]}") << true
                                       << QList<int>{1, 2} << 2
                                       << "完成" + status + "，本批匹配 2 首，未匹配 2 首 ，累计匹配 2 首";
        // None of these five is a positive whole id: zero, a negative number, a missing key, a
        // value that is not an object and a fraction. Each counts as unmatched.
        QTest::newRow("bad ids") << 5
                                 << QByteArray("{\"success\":true,\"results\":[{\"id\":0},{\"id\":-3},{},7,{\"id\":2.5}]}")
                                 << true << QList<int>{} << 5
                                 << "完成" + status + "，本批匹配 0 首，未匹配 5 首 ，累计匹配 0 首";
        // Matches are neither deduplicated nor capped at the batch size. Two items with three
        // matches would give -1 failures, but the count stops at 0.
        QTest::newRow("same id twice, extra results counted")
            << 2 << QByteArray("{\"success\":true,\"results\":[{\"id\":9},{\"id\":9},{\"id\":4}]}") << true
            << QList<int>{9, 9, 4} << 0 << "完成" + status + "，本批匹配 3 首，未匹配 0 首 ，累计匹配 3 首";
        // A refusal does not stop the run: the batch adds all 3 of its items to the failures, the
        // overall result is still a success, and just the trace line differs.
        QTest::newRow("refused without results")
            << 3 << QByteArray("{\"success\":false,\"message\":\"忙\"}") << true << QList<int>{} << 3
            << "API返回失败" + status + "，消息: \"忙\"";
        // When a refusal does bring results, they are counted and traced as in a normal batch.
        QTest::newRow("refused with results counted")
            << 2 << QByteArray("{\"success\":false,\"results\":[{\"id\":5},null]}") << true << QList<int>{5} << 1
            << "完成" + status + "，本批匹配 1 首，未匹配 1 首 ，累计匹配 1 首";
    }

    void batchCounting()
    {
        QFETCH(int, items);
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QList<int>, ids);
        QFETCH(int, failed);
        QFETCH(QString, line);
        m_service.on("POST", QStringLiteral("/api/music/search"), jsonText(reply));
        QTest::ignoreMessage(QtDebugMsg, ("[批量搜索] 第 1 / 1 批" + line).toUtf8().constData());
        // The closing line repeats the totals of the run, which equal those of its single batch
        // here.
        QTest::ignoreMessage(QtDebugMsg, QStringLiteral("[批量搜索] 全部完成，成功 %1 ，失败 %2")
                                             .arg(ids.size())
                                             .arg(failed)
                                             .toUtf8()
                                             .constData());

        ApiClient client;
        Run run;
        search(client, numberedItems(items), run);
        QTRY_COMPARE_WITH_TIMEOUT(run.calls, 1, 10000);
        QVERIFY(run.ok);
        QCOMPARE(run.result.success, success);
        QCOMPARE(run.result.matchedMusicIds, ids);
        QCOMPARE(run.result.matchedCount, int(ids.size()));
        QCOMPARE(run.result.failedCount, failed);
    }

    void messagesAcrossBatches_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("failed");

        // The messages are "a", none, "c". A missing message does not clear the earlier one, and
        // the last one that has text, "c", is reported.
        QTest::newRow("last non-empty wins")
            << QList<QByteArray>{"{\"success\":true,\"message\":\"a\",\"results\":[]}", "{\"success\":true,\"results\":[]}",
                                 "{\"success\":true,\"message\":\"c\",\"results\":[]}"}
            << "c" << 45;
        // An explicit empty string behaves like a missing message. The last two replies also lack
        // "results", so their 20 and 5 items count as failed just like the first 20.
        QTest::newRow("a later empty message keeps the earlier")
            << QList<QByteArray>{"{\"success\":true,\"message\":\"a\",\"results\":[]}", "{\"success\":true,\"message\":\"\"}",
                                 "{\"success\":true}"}
            << "a" << 45;
        // The message of a refused batch is kept too, and a run in which each batch was refused
        // still ends as a success.
        QTest::newRow("every batch refused")
            << QList<QByteArray>{"{\"success\":false}", "{\"success\":false,\"message\":\"x\"}", "{\"success\":false}"}
            << "x" << 45;
        // A single reply is listed although 45 items make three batches, so it has to serve all of
        // them.
        QTest::newRow("no messages") << QList<QByteArray>{"{\"success\":true,\"results\":[]}"} << "" << 45;
    }

    void messagesAcrossBatches()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QString, message);
        QFETCH(int, failed);
        QList<FakeResponse> responses;
        for (const QByteArray& r : replies)
            responses.append(jsonText(r));
        m_service.onSequence("POST", QStringLiteral("/api/music/search"), responses);

        ApiClient client;
        Run run;
        search(client, numberedItems(45), run);
        QTRY_COMPARE_WITH_TIMEOUT(run.calls, 1, 10000);
        QVERIFY(run.ok);
        QVERIFY(run.result.success); // answered batches make a successful run, matches or not
        QCOMPARE(run.result.message, message);
        QVERIFY(run.result.matchedMusicIds.isEmpty());
        // Failures add up over the batches: 20 + 20 + 5.
        QCOMPARE(run.result.failedCount, failed);
    }

    void itemsAndTheirTraces()
    {
        m_service.on("POST", QStringLiteral("/api/music/search"), jsonText("{\"success\":true,\"results\":[]}"));
        const QString url = m_service.baseUrl().toString() + QStringLiteral("/api/music/search");
        QTest::ignoreMessage(QtDebugMsg, "[批量搜索] 共 2 首，分 1 批请求（串行）");
        // The address is built from the service's current base because it includes the port the
        // service listens on.
        QTest::ignoreMessage(
            QtDebugMsg,
            QStringLiteral("[批量搜索] 发起第 1 / 1 批 ，本批 2 首，url = \"%1\"").arg(url).toUtf8().constData());
        // QDebug puts strings in quotes and escapes quotes inside them, hence the doubled
        // escaping. The artist is logged with a dash in front, or as an empty string when there is
        // none, as the next line shows.
        QTest::ignoreMessage(QtDebugMsg, "[批量搜索]   [ 1 / 1 ] 1 / 2 \"晴 \\\"天\\\"\" \" — 周\"");
        QTest::ignoreMessage(QtDebugMsg, "[批量搜索]   [ 1 / 1 ] 2 / 2 \"无名\" \"\"");

        ApiClient client;
        Run run;
        search(client, {{QStringLiteral("晴 \"天\""), QStringLiteral("周")}, {QStringLiteral("无名"), QString()}}, run);
        QTRY_COMPARE_WITH_TIMEOUT(run.calls, 1, 10000);
        const QJsonArray sent = sentBatches().value(0);
        // The outer parentheses keep the macro from splitting the braced list at its commas. An
        // item without an artist is sent with "artist" as an empty string, not without the key.
        QCOMPARE(sent, (QJsonArray{QJsonObject{{"title", "晴 \"天\""}, {"artist", "周"}},
                                   QJsonObject{{"title", "无名"}, {"artist", ""}}}));
        // "items" is the sole key of the body, and the text is in Qt's indented form, like the
        // bodies of the add requests.
        QCOMPARE(m_service.lastRequest().body,
                 QJsonDocument(QJsonObject{{"items", sent}}).toJson(QJsonDocument::Indented));
    }
};

QTEST_MAIN(TestApiClientBatch)
#include "tst_apiclient_batch.moc"
