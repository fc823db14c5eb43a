// The external playlist import tools on the bridge harness: previews from
// the fake service's relay routes, the import stream scripted event by event
// per test (statuses, summary, error, early close, silence), the one import
// state of the bridge through its four states, and the bridge deleted while
// a pull runs.

#include "assistant/McpBridge.h"
#include "assistant/tools/ExternalImportStream.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Expected for a name that is not on the list, for a source that is not a text and for a missing
// one, so the rows share a single constant.
const QString kBadSource = QStringLiteral("source 仅支持 netease / qq / kugou / qishui");
// The :source part matches any name, so a single handler receives the pulls of all sources, and
// the tests read the real one from the request path.
const QString kPull = QStringLiteral("/loser/:source/pull");
// A link as the id (outside raw strings: moc reads "//" there as a comment).
const QByteArray kLinkArguments = QJsonDocument(QJsonObject{{QStringLiteral("source"), QStringLiteral("QQ")},
                                                               {QStringLiteral("playlist_id"), QStringLiteral("https://y.qq.com/n/ryqq/playlist/9?a=1")}})
                                      .toJson(QJsonDocument::Compact);

// Compact output contains no line breaks, so the JSON fits on the single data line of a
// server-sent event.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// `count` songs of a netease preview; the last `nameless` have no title.
QJsonArray neteaseSongs(int count, int nameless = 0)
{
    // Example with count 120 and nameless 20: songs 1 to 100 get a title, 101 to 120 an empty one.
    // Each song has two artists, so that a test can see how the names are joined.
    QJsonArray songs;
    for (int i = 1; i <= count; ++i)
        songs.append(QJsonObject{{QStringLiteral("name"), i > count - nameless ? QString() : QStringLiteral("歌 %1").arg(i)},
                                 {QStringLiteral("ar"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("甲")}},
                                                                   QJsonObject{{QStringLiteral("name"), QStringLiteral("乙")}}}}});
    return songs;
}

// The preview routes of the four sources, each with two songs.
void servePreviews(FakeMusicService& service)
{
    // This reply carries no name for the list, which is why previews() expects one made up from
    // the id, such as 网易云歌单 123.
    service.on("GET", QStringLiteral("/loser/netease/playlist/track/all"),
               FakeResponse::json({{QStringLiteral("code"), 200}, {QStringLiteral("songs"), neteaseSongs(2)}}));
    // Songs in the form shared by the other three sources: the artists sit under "singer", and the
    // second song has none at all.
    const QJsonArray songs{QJsonObject{{QStringLiteral("name"), QStringLiteral("a")},
                                       {QStringLiteral("singer"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}}}},
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("b")}, {QStringLiteral("singer"), QJsonArray()}}};
    // Used for kugou, where name and songs lie directly in the response. For qq they sit one level
    // deeper in "cdlist", with the name under "dissname", and qishui wraps them in "data".
    const QJsonObject list{{QStringLiteral("code"), 0}, {QStringLiteral("name"), QStringLiteral("酷狗单")},
                           {QStringLiteral("songlist"), songs}};
    service.on("GET", QStringLiteral("/loser/qq/getSongListDetail"),
               FakeResponse::json({{QStringLiteral("response"),
                                    QJsonObject{{QStringLiteral("code"), 0},
                                                {QStringLiteral("cdlist"), QJsonArray{QJsonObject{{QStringLiteral("dissname"), QStringLiteral("Q单")},
                                                                                                  {QStringLiteral("songlist"), songs}}}}}}}));
    service.on("GET", QStringLiteral("/loser/kugou/getSongListDetail"), FakeResponse::json({{QStringLiteral("response"), list}}));
    service.on("GET", QStringLiteral("/loser/qishui/getSongListDetail"),
               FakeResponse::json({{QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), QStringLiteral("汽水单")},
                                                                        {QStringLiteral("songlist"), songs}}}}));
}

// The pull route holds every stream open for the test to script.
struct HeldStreams
{
    // beginStream() opens the response without ending it, so the import stays running until the
    // test writes an ending, closes the stream or drops the connection. The handler captures this
    // object, which must therefore stay in place while pulls can arrive.
    explicit HeldStreams(FakeMusicService& service)
    {
        service.on("GET", kPull, [this](FakeExchange* ex) {
            ex->beginStream();
            streams.append(ex);
        });
    }
    // The count is the total since the start, not the number of new streams; startHeld() adds its
    // own offset.
    bool waitFor(int count) { return QTest::qWaitFor([&] { return streams.size() >= count; }, 5000); }
    // The newest stream, or null if there is none or its exchange has been deleted.
    FakeExchange* last() const { return streams.isEmpty() ? nullptr : streams.last().data(); }
    // Entries are never taken out, even after a stream has ended, so the size only grows and can
    // serve as a counter of the pulls made.
    QList<QPointer<FakeExchange>> streams;
};

// Example: track(2, 4, "existed") is row 2 of 4 with the title 歌2, the artist 人 and the music id
// 42. The import state shows it as "歌2 - 人".
QByteArray track(int index, int total, const QString& status)
{
    return compact({{QStringLiteral("index"), index}, {QStringLiteral("total"), total},
                    {QStringLiteral("title"), QStringLiteral("歌%1").arg(index)}, {QStringLiteral("artist"), QStringLiteral("人")},
                    {QStringLiteral("status"), status}, {QStringLiteral("musicId"), 40 + index}});
}

// A valid set of arguments for tests that do not care about the source. events() expects its "qq"
// and "77" in the state.
const QJsonObject kStartArgs{{QStringLiteral("source"), QStringLiteral("qq")},
                             {QStringLiteral("external_id"), QStringLiteral("77")},
                             {QStringLiteral("target_name"), QStringLiteral("导入")}};

// Reads the state straight from the bridge, without a tool call that might influence what is being
// checked.
QJsonObject status(McpBridge& bridge)
{
    return bridge.importStatusJson();
}

// The status object of a fresh bridge: every count 0, every text empty.
QJsonObject emptyStatus()
{
    // Null for both arguments is enough here, because the bridge is only asked for its status.
    // Tests start from this object and insert what they expect to differ, so fields they do not
    // mention are still compared with their initial value.
    McpBridge fresh(nullptr, nullptr);
    return fresh.importStatusJson();
}

} // namespace

class TestImportTools : public QObject
{
    Q_OBJECT

private:
    // A tool that answers before it returns, called without waiting for the
    // open import stream to end.
    static BridgeHarness::Answer now(BridgeHarness& h, const QString& name, const QJsonObject& arguments = {})
    {
        // start() comes back without waiting, and the answer counts how often the tool has
        // answered so far; call() would be the wrong choice while a stream is held open.
        const auto answer = h.start(name, arguments);
        // Only a warning, because QVERIFY leaves a function with a plain return and so cannot be
        // used where a value is returned.
        if (answer->count != 1)
            qWarning("%s answered %d times before it returned", qPrintable(name), answer->count);
        return *answer;
    }

    // Starts an import with kStartArgs and waits until its stream is held.
    static bool startHeld(BridgeHarness& h, HeldStreams& held, const QJsonObject& arguments = kStartArgs)
    {
        // Remembered so that an older stream is not taken for the new one: with one stream already
        // in the list, the wait below is for two.
        const int before = int(held.streams.size());
        const auto answer = h.start(QStringLiteral("start_external_import"), arguments);
        // If the start was refused, the expression is false at once and no time is spent waiting
        // for a stream.
        return answer->count == 1 && answer->ok && held.waitFor(before + 1);
    }

private Q_SLOTS:
    // Refusals answered at once, before any request.
    void checks_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        const QString preview = QStringLiteral("get_external_playlist");
        const QString start = QStringLiteral("start_external_import");
        const QString noTarget = QStringLiteral("target_playlist_id 与 target_name 至少提供一个");
        // The arguments are empty as well, so this row also shows that a missing client is
        // reported before any argument is looked at.
        QTest::newRow("preview, no client") << false << preview << QByteArray("{}") << "接口不可用";
        // Both arguments are wrong, and the id is the one reported. For the start tool it is the
        // other way round, see "start, source before the id".
        QTest::newRow("preview, empty id reported before the source") << true << preview
                                                                       << QByteArray(R"({"source":"spotify","playlist_id":"  "})")
                                                                       << "缺少参数 playlist_id";
        // An id must be a text; a number counts as missing and is not converted.
        QTest::newRow("preview, numeric id") << true << preview << QByteArray(R"({"source":"qq","playlist_id":123})")
                                             << "缺少参数 playlist_id";
        QTest::newRow("preview, Chinese source") << true << preview << QByteArray(R"({"source":"网易云","playlist_id":"1"})")
                                                 << kBadSource;
        QTest::newRow("preview, source not a text") << true << preview << QByteArray(R"({"source":1,"playlist_id":"1"})")
                                                    << kBadSource;
        QTest::newRow("netease letters") << true << preview << QByteArray(R"({"source":"netease","playlist_id":"abc"})")
                                         << "playlist_id 无效";
        // Netease ids must be whole numbers above 0. This row and the three after it each break
        // that in one way: zero, negative, trailing letter, fraction.
        QTest::newRow("netease 0") << true << preview << QByteArray(R"({"source":"netease","playlist_id":"0"})") << "playlist_id 无效";
        QTest::newRow("netease -5") << true << preview << QByteArray(R"({"source":"netease","playlist_id":"-5"})") << "playlist_id 无效";
        QTest::newRow("netease 12a") << true << preview << QByteArray(R"({"source":"netease","playlist_id":"12a"})") << "playlist_id 无效";
        QTest::newRow("netease 1.5") << true << preview << QByteArray(R"({"source":"netease","playlist_id":"1.5"})") << "playlist_id 无效";
        // Twenty nines exceed the largest signed 64-bit value, 9223372036854775807, so the id must
        // be refused rather than wrapped or cut.
        QTest::newRow("netease beyond 64 bits") << true << preview
                                                << QByteArray(R"({"source":"netease","playlist_id":"99999999999999999999"})")
                                                << "playlist_id 无效";
        QTest::newRow("start, no client") << false << start << QByteArray("{}") << "接口不可用";
        QTest::newRow("start, Chinese source") << true << start << QByteArray(R"({"source":"QQ音乐","external_id":"1","target_name":"n"})")
                                               << kBadSource;
        // With no arguments at all both source and id are missing, and the source is the one
        // named.
        QTest::newRow("start, source before the id") << true << start << QByteArray("{}") << kBadSource;
        QTest::newRow("start, numeric id") << true << start << QByteArray(R"({"source":"qq","external_id":77,"target_name":"n"})")
                                           << "缺少参数 external_id";
        // An id of 0 is treated as no target. Since there is no name either, the message is the
        // one about giving neither.
        QTest::newRow("start, target 0") << true << start << QByteArray(R"({"source":"qq","external_id":"1","target_playlist_id":0})")
                                         << noTarget;
        QTest::newRow("start, target -3") << true << start << QByteArray(R"({"source":"qq","external_id":"1","target_playlist_id":-3})")
                                          << noTarget;
        QTest::newRow("start, target as text") << true << start
                                               << QByteArray(R"({"source":"qq","external_id":"1","target_playlist_id":"5"})")
                                               << noTarget;
        // Both targets are present but unusable: 2.5 is not a whole number and the name is blank
        // after trimming.
        QTest::newRow("start, target 2.5") << true << start
                                           << QByteArray(R"({"source":"qq","external_id":"1","target_playlist_id":2.5,"target_name":"  "})")
                                           << noTarget;
    }

    void checks()
    {
        QFETCH(bool, service);
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.service = service});
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        // A refusal must not cost a request, whichever tool was called.
        QCOMPARE(h.service().requestCount(), 0);
        // The source is still empty, so a refused start has left the import state as it was.
        QCOMPARE(h.bridge().importStatusJson().value(QStringLiteral("source")).toString(), QString());
    }

    // Sources in capitals with blanks; ids other than netease's go out as read.
    void previews_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("text");
        // The blanks around source and id are removed and the source is put in lower case; path,
        // query and answer must all show the tidied values.
        QTest::newRow("netease") << QByteArray(R"({"source":" NetEase ","playlist_id":" 123 "})")
                                 << "/loser/netease/playlist/track/all" << "id" << "123" << "netease 歌单「网易云歌单 123」共 2 首";
        // The link contains ":", "/", "?" and "=", so it reaches the service whole only if it is
        // escaped as a query value.
        QTest::newRow("qq, a link unchanged") << kLinkArguments
                                              << "/loser/qq/getSongListDetail" << "disstid"
                                              << "https://y.qq.com/n/ryqq/playlist/9?a=1" << "qq 歌单「Q单」共 2 首";
        // In the raw string \t and \n are JSON escapes, so the tool receives a real tab and a real
        // line break around the name.
        QTest::newRow("kugou letters") << QByteArray(R"({"source":"\tKUGOU\n","playlist_id":"abc"})")
                                       << "/loser/kugou/getSongListDetail" << "listid" << "abc" << "kugou 歌单「酷狗单」共 2 首";
        // Only outer blanks are trimmed; the one inside the id has to survive.
        QTest::newRow("qishui blanks inside") << QByteArray(R"({"source":"Qishui","playlist_id":"a b"})")
                                              << "/loser/qishui/getSongListDetail" << "playlist_id" << "a b"
                                              << "qishui 歌单「汽水单」共 2 首";
    }

    void previews()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, sent);
        QFETCH(QString, text);
        BridgeHarness h;
        // All four routes are served in every row, so a request sent to the wrong source would be
        // answered too; the path check below is what catches it.
        servePreviews(h.service());
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_external_playlist"), args(arguments));
        QVERIFY2(a.ok, qPrintable(a.text));
        QCOMPARE(a.text, text);
        QCOMPARE(h.service().requestCount(), 1);
        const FakeRequest r = h.service().lastRequest();
        QCOMPARE(r.path, path);
        // Decoded fully, so that the value can be compared with the plain text of the row instead
        // of its escaped form.
        QCOMPARE(r.query.queryItemValue(key, QUrl::FullyDecoded), sent);
        const QString source = a.structured.value(QStringLiteral("source")).toString();
        QCOMPARE(source, source.toLower());
        QCOMPARE(a.structured.value(QStringLiteral("track_count")).toInt(), 2);
        QCOMPARE(a.structured.value(QStringLiteral("tracks")).toArray().size(), 2);
        // QJsonObject returns its keys sorted, so the expected list is alphabetical.
        QCOMPARE(a.structured.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("source"), QStringLiteral("track_count"),
                                                   QStringLiteral("tracks")}));
    }

    // The count the outside service states stands beside the tracks delivered.
    void previewStatesMoreThanItDelivers()
    {
        BridgeHarness h;
        // The service delivers 120 songs, the last 20 without a title. The stated count stays 120,
        // while the track list leaves out the nameless ones and ends at 120 - 20 = 100.
        h.service().on("GET", QStringLiteral("/loser/netease/playlist/track/all"),
                       FakeResponse::json({{QStringLiteral("code"), 200}, {QStringLiteral("songs"), neteaseSongs(120, 20)}}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_external_playlist"), args(R"({"source":"netease","playlist_id":"8"})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("netease 歌单「网易云歌单 8」共 120 首"));
        QCOMPARE(a.structured.value(QStringLiteral("track_count")).toInt(), 120);
        const QJsonArray tracks = a.structured.value(QStringLiteral("tracks")).toArray();
        QCOMPARE(tracks.size(), 100);
        // The two artists are joined with " / ", and a track carries nothing besides title and
        // artist.
        QCOMPARE(tracks.first().toObject(), args(R"({"title":"歌 1","artist":"甲 / 乙"})"));
        QCOMPARE(tracks.last().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("歌 100"));
    }

    void previewFails()
    {
        BridgeHarness h;
        // The refusal stands in the body's own code, and the message beside it must reach the
        // caller unchanged.
        h.service().on("GET", QStringLiteral("/loser/netease/playlist/track/all"),
                       FakeResponse::json({{QStringLiteral("code"), 404}, {QStringLiteral("message"), QStringLiteral("歌单已删除")}}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_external_playlist"), args(R"({"source":"netease","playlist_id":"8"})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("歌单已删除"));
        QCOMPARE(a.structured, QJsonObject());
    }

    // What the pull asks of the service: a name wins over an id.
    void startSends_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("source");
        // The blanks around the name go, the one between its words stays.
        QTest::newRow("capitals, a Chinese name") << QByteArray(R"({"source":" QQ ","external_id":" 77 ","target_name":" 我的 歌单 "})")
                                                  << "/loser/qq/pull" << "disstid=77&targetPlaylistName=我的 歌单" << "qq";
        // With both targets given, only the name is sent; targetPlaylistId must not appear in the
        // query at all.
        QTest::newRow("5 with a name") << QByteArray(R"({"source":"kugou","external_id":"x-1","target_playlist_id":5,"target_name":"新"})")
                                       << "/loser/kugou/pull" << "listid=x-1&targetPlaylistName=新" << "kugou";
        // The id "abc" is accepted here although the preview tool refuses letters for netease: the
        // pull passes ids on without that check.
        QTest::newRow("5 alone") << QByteArray(R"({"source":"Netease","external_id":"abc","target_playlist_id":5})")
                                 << "/loser/netease/pull" << "playlistId=abc&targetPlaylistId=5" << "netease";
    }

    void startSends()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, source);
        BridgeHarness h;
        HeldStreams held(h.service());
        // call() is avoided because the stream stays open; the tool has to answer as soon as the
        // import is under way.
        const auto answer = h.start(QStringLiteral("start_external_import"), args(arguments));
        QCOMPARE(answer->count, 1);
        QVERIFY(answer->beforeReturn);
        QVERIFY(answer->ok);
        QCOMPARE(answer->text, QStringLiteral("已启动 %1 歌单导入，可用 get_import_status 查询进度").arg(source));
        // At this moment no event has arrived, so running, source and external id are the only
        // differences from a fresh bridge.
        QJsonObject expected = emptyStatus();
        expected.insert(QStringLiteral("running"), true);
        expected.insert(QStringLiteral("source"), source);
        // The state holds the trimmed id, the same one that goes to the service.
        expected.insert(QStringLiteral("external_id"), args(arguments).value(QStringLiteral("external_id")).toString().trimmed());
        QCOMPARE(answer->structured, expected);
        QVERIFY(held.waitFor(1));
        const FakeRequest r = held.last()->request();
        QCOMPARE(r.path, path);
        QUrlQuery sent = r.query;
        // Taken out so that only the parameters made from the tool's arguments are compared.
        sent.removeAllQueryItems(QStringLiteral("token"));
        QCOMPARE(sent.toString(QUrl::FullyDecoded), query);
    }

    // The import state through its events; an unfinished row is still running.
    void events_data()
    {
        // The "state" column lists only what differs from the empty status. events() adds source
        // and external id itself, and a row without "running" expects false.
        QTest::addColumn<QList<QByteArray>>("events");
        QTest::addColumn<QString>("ending"); // "", "close", "drop"
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << QList<QByteArray>{fakeSseEvent("start", R"({"total":3,"targetPlaylistId":9})")} << ""
                               << QByteArray(R"({"running":true,"total":3,"last_message":"开始匹配导入"})") << "导入中：0 / 3（已入库 0，失败 0）";
        // Four rows arrive but the counts add up to 3: the last status is "Imported" with a
        // capital, which matches none of the known ones. It still moves the index to 4 and is kept
        // as the last message.
        QTest::newRow("tracks counted by status")
            << QList<QByteArray>{fakeSseEvent("start", R"({"total":4})"), fakeSseEvent("track", track(1, 4, "imported")),
                                 fakeSseEvent("track", track(2, 4, "existed")), fakeSseEvent("track", track(3, 4, "failed")),
                                 fakeSseEvent("track", track(4, 4, "Imported"))}
            << "" << QByteArray(R"({"running":true,"index":4,"total":4,"imported":1,"existed":1,"failed":1,"last_track":"歌4 - 人","last_message":"Imported"})")
            << "导入中：4 / 4（已入库 1，失败 1）";
        // The second event moves index and total to 2 and 5 without counting anything. The
        // progress event with its 9 of 9 must leave no trace in the state.
        QTest::newRow("matching only moves the position")
            << QList<QByteArray>{fakeSseEvent("track", track(1, 2, "imported")), fakeSseEvent("track", track(2, 5, "matching")),
                                 fakeSseEvent("progress", R"({"index":9,"total":9,"percent":50})")}
            << "" << QByteArray(R"({"running":true,"index":2,"total":5,"imported":1,"last_track":"歌2 - 人","last_message":"matching"})")
            << "导入中：2 / 5（已入库 1，失败 0）";
        // Two imported rows were counted, then the summary says 6, 3 and 1, and those numbers
        // stand. The index stays at 2 because the summary does not carry one.
        QTest::newRow("a summary replaces the counts")
            << QList<QByteArray>{fakeSseEvent("track", track(1, 2, "imported")), fakeSseEvent("track", track(2, 2, "imported")),
                                 fakeSseEvent("done", R"({"total":10,"imported":6,"existed":3,"failed":1})")}
            << "" << QByteArray(R"({"index":2,"total":10,"imported":6,"existed":3,"failed":1,"last_track":"歌2 - 人","last_message":"imported"})")
            << "导入结束：入库 6，已存在 3，失败 1";
        QTest::newRow("an error keeps the counts")
            << QList<QByteArray>{fakeSseEvent("track", track(1, 3, "existed")), fakeSseEvent("error", R"({"message":"歌单不存在"})")}
            << "" << QByteArray(R"({"index":1,"total":3,"existed":1,"last_track":"歌1 - 人","last_message":"existed","error":"歌单不存在"})")
            << "导入结束：入库 0，已存在 1，失败 0";
        // The stream ends without a summary or an error event, so the import counts as
        // interrupted, while the row already counted is kept.
        QTest::newRow("an early close") << QList<QByteArray>{fakeSseEvent("track", track(1, 3, "imported"))} << "close"
                                        << QByteArray(R"({"index":1,"total":3,"imported":1,"last_track":"歌1 - 人","last_message":"imported","error":"连接已中断"})")
                                        << "导入结束：入库 1，已存在 0，失败 0";
        // No state is given because the wording of the error is not fixed here; events() only
        // checks that there is one.
        QTest::newRow("the connection dropped") << QList<QByteArray>() << "drop" << QByteArray() << "导入结束：入库 0，已存在 0，失败 0";
    }

    void events()
    {
        QFETCH(QList<QByteArray>, events);
        QFETCH(QString, ending);
        QFETCH(QByteArray, state);
        QFETCH(QString, text);
        BridgeHarness h;
        HeldStreams held(h.service());
        QVERIFY(startHeld(h, held));
        for (const QByteArray& event : events)
            held.last()->write(event);
        if (ending == QLatin1String("close"))
            held.last()->finish();
        else if (ending == QLatin1String("drop"))
            held.last()->dropConnection();
        // An import can end in two ways: the test closes or drops the stream, or the last event
        // ends it. The second kind is recognised by the expected text, which begins with 导入结束.
        const bool ends = ending != QLatin1String("") || text.startsWith(QStringLiteral("导入结束"));
        // Events are handled as the event loop runs, so the state must be waited for. An ended
        // import is known by its running flag, one still running by the last message of the row.
        if (ends)
            QTRY_VERIFY(!h.bridge().importState.running);
        else
            QTRY_COMPARE(h.bridge().importStatusJson().value(QStringLiteral("last_message")).toString(),
                         args(state).value(QStringLiteral("last_message")).toString());
        QJsonObject expected = emptyStatus();
        expected.insert(QStringLiteral("source"), QStringLiteral("qq"));
        expected.insert(QStringLiteral("external_id"), QStringLiteral("77"));
        const QJsonObject changes = args(state);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            expected.insert(it.key(), it.value());
        // Asked through now(), since in some rows the stream is still open at this point.
        const BridgeHarness::Answer a = now(h, QStringLiteral("get_import_status"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, text);
        // Here the text comes from the failed connection and can vary, so the full comparison
        // below is skipped.
        if (ending == QLatin1String("drop")) {
            QVERIFY(!a.structured.value(QStringLiteral("error")).toString().isEmpty());
            return;
        }
        QCOMPARE(a.structured, expected);
    }

    // Before any import, during one and once it has ended; a second start
    // is refused while one runs and resets everything once it has ended.
    void oneImportAtATime()
    {
        BridgeHarness h;
        HeldStreams held(h.service());
        BridgeHarness::Answer a = now(h, QStringLiteral("get_import_status"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("暂无导入任务"));
        // Before the first import the tool answers with just this one key, not with the full
        // status of zeros that emptyStatus() returns.
        QCOMPARE(a.structured, args(R"({"running":false})"));

        QVERIFY(startHeld(h, held));
        held.last()->write(fakeSseEvent("track", track(1, 2, "imported")));
        // Waits until the row has been counted, so that the snapshot taken next does not change on
        // its own.
        QTRY_COMPARE(h.bridge().importState.imported, 1);
        const QJsonObject during = status(h.bridge());
        // These arguments are valid in themselves; the same ones succeed further down. The refusal
        // can therefore only be due to the running import.
        a = now(h, QStringLiteral("start_external_import"),
                args(R"({"source":"kugou","external_id":"2","target_playlist_id":3})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("已有导入任务进行中，可先用 get_import_status 查看进度"));
        QCOMPARE(a.structured, QJsonObject());
        // The refused start must not touch the state of the running one, not even its source.
        QCOMPARE(status(h.bridge()), during);
        QCOMPARE(held.streams.size(), 1);

        // An error event is enough to end the import; the stream itself has not been closed.
        held.last()->write(fakeSseEvent("error", R"({"message":"服务繁忙"})"));
        QTRY_VERIFY(!h.bridge().importState.running);
        QCOMPARE(h.bridge().importState.error, QStringLiteral("服务繁忙"));
        QVERIFY(startHeld(h, held, args(R"({"source":"kugou","external_id":"2","target_playlist_id":3})")));
        // The imported count of 1 and the error text of the first import must both be gone, which
        // the comparison with a fresh status shows.
        QJsonObject fresh = emptyStatus();
        fresh.insert(QStringLiteral("running"), true);
        fresh.insert(QStringLiteral("source"), QStringLiteral("kugou"));
        fresh.insert(QStringLiteral("external_id"), QStringLiteral("2"));
        QCOMPARE(status(h.bridge()), fresh);
    }

    // A stream silent for the time-out is given up: aborted, failed with
    // "导入超时", and the next import starts.
    void silenceEndsTheImport()
    {
        BridgeHarness h;
        HeldStreams held(h.service());
        // Shortened to 300 ms before the import starts, so that the test does not have to sit
        // through the usual time-out.
        h.bridge().importStream()->setSilenceTimeoutMs(300);
        QVERIFY(startHeld(h, held));
        // Created before the silence begins, because the abort may come while the test is still
        // waiting for the state.
        QSignalSpy gone(held.last(), &FakeExchange::clientGone);
        // One event shows that the stream worked before it fell silent; its count has to outlast
        // the time-out.
        held.last()->write(fakeSseEvent("track", track(1, 2, "imported")));
        QTRY_VERIFY(!h.bridge().importState.running);
        QCOMPARE(h.bridge().importState.error, QStringLiteral("导入超时"));
        QCOMPARE(h.bridge().importState.imported, 1);
        // The signal may already have come during the wait above, and wait() only notices new
        // ones, so the count is looked at first.
        QVERIFY(gone.size() == 1 || gone.wait(5000));
        const BridgeHarness::Answer a = now(h, QStringLiteral("get_import_status"));
        QCOMPARE(a.text, QStringLiteral("导入结束：入库 1，已存在 0，失败 0"));
        QVERIFY(startHeld(h, held));
        QVERIFY(h.bridge().importState.running);
        // The message 导入超时 belonged to the import before and must not be carried over by the new
        // start.
        QCOMPARE(h.bridge().importState.error, QString());
    }

    // Events of an old stream never write the new import's state.
    void lateEventsOfTheOldStream()
    {
        BridgeHarness h;
        HeldStreams held(h.service());
        QVERIFY(startHeld(h, held));
        // Kept apart from held, whose last() will return the new stream once a second import has
        // started.
        QPointer<FakeExchange> old = held.last();
        old->write(fakeSseEvent("error", R"({"message":"中断"})"));
        QTRY_VERIFY(!h.bridge().importState.running);
        // After its error the old stream keeps talking.
        old->write(fakeSseEvent("track", track(7, 7, "imported")));
        // Had this summary been accepted, the imported count would be 7, and the checks below
        // would see it.
        old->write(fakeSseEvent("done", R"({"total":7,"imported":7})"));
        old->finish();
        QVERIFY(h.waitForServiceReplies(5000)); // every byte of the old stream handled
        QCOMPARE(h.bridge().importState.imported, 0);
        // The first error stays, although more events and the closing of the stream followed it.
        QCOMPARE(h.bridge().importState.error, QStringLiteral("中断"));

        QVERIFY(startHeld(h, held, args(R"({"source":"qishui","external_id":"n","target_name":"t"})")));
        // A status other than those of the old stream: existed must reach 1 while imported stays
        // at 0, so any leftover from the old stream would be visible.
        held.last()->write(fakeSseEvent("track", track(1, 2, "existed")));
        QTRY_COMPARE(h.bridge().importState.existed, 1);
        QCOMPARE(h.bridge().importState.imported, 0);
        QCOMPARE(h.bridge().importState.source, QStringLiteral("qishui"));
        QVERIFY(h.bridge().importState.running);
    }

    // Deleting the bridge aborts its running pull.
    void bridgeDeletedMidPull()
    {
        BridgeHarness h;
        HeldStreams held(h.service());
        QVERIFY(startHeld(h, held));
        QPointer<FakeExchange> stream = held.last();
        // The spy has to exist before the bridge is deleted, as the abort may reach the service at
        // any time after that.
        QSignalSpy gone(stream.data(), &FakeExchange::clientGone);
        stream->write(fakeSseEvent("track", track(1, 2, "imported")));
        // Proves that the pull is really under way, so that the deletion happens in the middle of
        // it and not before it began.
        QTRY_COMPARE(h.bridge().importState.imported, 1);
        h.deleteBridge();
        // Accepts the signal whether it came before this line or comes within the next 5 seconds.
        QVERIFY(gone.size() == 1 || gone.wait(5000));
        // Lets replies still on their way arrive while the bridge is already gone, so that a
        // handler still tied to it would run inside this test.
        QVERIFY(h.waitForServiceReplies(5000));
    }
};

// Each test file is a program of its own with its own main(), and the moc output included below
// belongs to the class above.
QTEST_MAIN(TestImportTools)
#include "tst_importtools.moc"
