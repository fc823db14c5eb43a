// The online playlist tools on the bridge harness: reading and playing
// (lists, detail, tracks, play_playlist) and editing (create, update,
// delete, add/remove tracks, collect), against the fake service, with
// scripted replies where a case needs records the demo library lacks; and
// one call of each tool family through the server over a raw socket.

#include "assistant/McpBridge.h"
#include "playback/PlaylistManager.h"
#include "support/BridgeHarness.h"
#include "support/McpServedCall.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Service records with nested objects and keys the program does not know.
const QByteArray kOddPlaylists = R"([{"id":3,"name":"<b>夜</b>","creator":{"id":9,"nick":"x","tags":["a",{"deep":null}]},"x-unknown":null,"score":2.5},{"id":4,"trackCount":0,"cover":""}])";

// `count` track rows with ids from `firstId`.
QJsonArray trackRows(int count, int firstId = 1)
{
    // The nested "extra" object has no place in the program's track form, so trackCount() can tell
    // whether rows were converted or just passed through. The title repeats the id: firstId 5
    // gives 曲5, 曲6, 曲7.
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(QJsonObject{{QStringLiteral("id"), firstId + i},
                                {QStringLiteral("title"), QStringLiteral("曲%1").arg(firstId + i)},
                                {QStringLiteral("artist"), QStringLiteral("A")},
                                {QStringLiteral("extra"), QJsonObject{{QStringLiteral("k"), 1}}}});
    return rows;
}

// A route pattern, not a literal path: ":id" stands for the playlist id, so one scripted reply
// serves the tests that ask for playlist 3 and for playlist 5.
const QString kPlaylistMusic = QStringLiteral("/api/user/playlist/music/:id");

} // namespace

// Lets a FakeResponse be stored as a test data column, which updateWithoutCurrentName_data()
// relies on. The macro has to stand outside any namespace and before the first use of the type as
// a column.
Q_DECLARE_METATYPE(FakeResponse)

class TestPlaylistTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Reading

    // The two list tools: what the fake library serves, a refusal while
    // signed out, any failure with its fixed text, and service records
    // passed through with exactly their keys.
    void lists_data()
    {
        // Each row below must stream its values in the order of these columns, and lists() fetches
        // them by the same names and types. QtTest checks both while running, so a mismatch
        // compiles and then stops the test.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("reply"); // a scripted body, or empty for the fake library
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // JSON text that is parsed before it is compared, so spacing and key order in the literals
        // do not matter, while a missing, added or changed key does.
        QTest::addColumn<QByteArray>("structured");
        const QString own = QStringLiteral("/api/user/playlists");
        const QString collected = QStringLiteral("/api/user/favorite-playlists");
        // The empty list is scripted here; the matching row for collected playlists gets its empty
        // list from the fake library itself.
        QTest::newRow("own, none") << "list_playlists" << own << "demo-token"
                                   << QByteArray(R"({"success":true,"playlists":[]})") << true << "共 0 个歌单"
                                   << QByteArray(R"({"playlists":[]})");
        // With no token and no scripted reply, the refusal is the fake service's own answer. A
        // failed call is expected to carry an empty structured object, written "{}".
        QTest::newRow("own, signed out") << "list_playlists" << own << "" << QByteArray() << false
                                         << "获取歌单列表失败（可能未登录）" << QByteArray("{}");
        // The same constant goes into the reply and into the expected result, so the unknown keys,
        // the null, the fraction and the nested objects must all come through untouched.
        QTest::newRow("own, service keys")
            << "list_playlists" << own << "demo-token" << QByteArray(R"({"success":true,"playlists":)" + kOddPlaylists + "}")
            << true << "共 2 个歌单" << QByteArray(R"({"playlists":)" + kOddPlaylists + "}");
        // The service's own message must not appear in the text: the reading tools answer with
        // their fixed wording, while the editing tools in refusals() pass the message on.
        QTest::newRow("own, refusal with a message")
            << "list_playlists" << own << "demo-token" << QByteArray(R"({"success":false,"message":"服务维护中"})")
            << false << "获取歌单列表失败（可能未登录）" << QByteArray("{}");
        QTest::newRow("collected, none") << "list_favorite_playlists" << collected << "demo-token" << QByteArray()
                                         << true << "收藏歌单共 0 个" << QByteArray(R"({"playlists":[]})");
        QTest::newRow("collected, signed out") << "list_favorite_playlists" << collected << "" << QByteArray() << false
                                               << "获取收藏歌单失败（可能未登录）" << QByteArray("{}");
        QTest::newRow("collected, service keys")
            << "list_favorite_playlists" << collected << "demo-token"
            << QByteArray(R"({"success":true,"playlists":)" + kOddPlaylists + "}") << true << "收藏歌单共 2 个"
            << QByteArray(R"({"playlists":)" + kOddPlaylists + "}");
    }

    // Runs one list tool against either the fake library or a scripted reply, then checks the
    // success flag, the text and the structured result together.
    void lists()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, token);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, structured);
        BridgeHarness h({.token = token});
        QVERIFY(h.ready());
        // Scripted replies all go out with status 200, so the row with "success" false shows that
        // the tool goes by the flag in the body and not by the HTTP status. Rows with an empty
        // reply leave the fake library's route in place, and their path value is not used.
        if (!reply.isEmpty())
            h.service().on("GET", path, FakeResponse::text(reply, 200, "application/json"));
        const BridgeHarness::Answer a = h.call(name);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, args(structured));
    }

    void detail_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("playlist");
        // Nested values and an unknown key, but no "name": the text then ends right after the
        // colon, with nothing put in place of the name, and the record is still returned whole.
        const QByteArray noName = R"({"id":8,"owner":{"id":2,"roles":["a"]},"x-new":[1,{"y":null}]})";
        QTest::newRow("without a name") << QByteArray(R"({"success":true,"playlist":)" + noName + "}") << 200 << true
                                        << "歌单：" << noName;
        // The name is expected in the text exactly as received, tags included; the tool neither
        // escapes nor strips markup.
        QTest::newRow("markup in the name") << QByteArray(R"({"success":true,"playlist":{"id":8,"name":"<i>夜曲</i>"}})")
                                            << 200 << true << "歌单：<i>夜曲</i>" << QByteArray(R"({"id":8,"name":"<i>夜曲</i>"})");
        // The 404 carries a message, yet the fixed text is expected. The playlist column stays
        // empty because detail() does not look at it when the call fails.
        QTest::newRow("refused with a message") << QByteArray(R"({"success":false,"message":"歌单不存在"})") << 404
                                                << false << "获取歌单详情失败" << QByteArray();
    }

    // Reads playlist 8 from a scripted reply and checks how the record is wrapped and which path
    // was asked for.
    void detail()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, playlist);
        BridgeHarness h;
        h.service().on("GET", QStringLiteral("/api/playlist/:id"), FakeResponse::text(reply, status, "application/json"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_playlist_detail"), args(R"({"playlist_id":8})"));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        // On success the record sits under a "playlist" key, unlike create_playlist and
        // update_playlist, which return theirs at the top level. On failure the object is empty.
        QCOMPARE(a.structured, ok ? QJsonObject({{QStringLiteral("playlist"), args(playlist)}}) : QJsonObject());
        // Shows that the argument ends up in the path. It also holds for the refused row, so the
        // failed read must not be followed by a request to another path.
        QCOMPARE(h.service().lastRequest().path, QStringLiteral("/api/playlist/8"));
    }

    // The text counts the service's total when above 0, else the usable rows;
    // "total" is the service's as received.
    void trackCount_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<int>>("ids");
        QList<int> hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << i;
        // The text says 120 although 100 tracks come back: the count follows the service's total,
        // while the list holds just the rows received.
        QTest::newRow("total 120, 100 rows") << 120 << trackRows(100) << 120 << hundred;
        // The rows start with ids 5, 6 and 7. The middle one is then replaced by a row with id 0,
        // which is dropped, so ids 5 and 7 remain and the text counts 2.
        QJsonArray three = trackRows(3, 5);
        three[1] = QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("title"), QStringLiteral("坏")}};
        QTest::newRow("total 0, one row with id 0") << 0 << three << 2 << QList<int>{5, 7};
        // -4 is not above 0, so the text falls back to the one usable row, while "total" must
        // still come back as -4.
        QTest::newRow("negative total") << -4 << trackRows(1, 9) << 1 << QList<int>{9};
    }

    void trackCount()
    {
        QFETCH(int, total);
        QFETCH(QJsonArray, rows);
        QFETCH(int, shown);
        QFETCH(QList<int>, ids);
        BridgeHarness h;
        h.service().on("GET", kPlaylistMusic,
                       FakeResponse::json({{QStringLiteral("success"), true},
                                           {QStringLiteral("total"), total},
                                           {QStringLiteral("musicList"), rows}}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_playlist_tracks"), args(R"({"playlist_id":3})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("歌单共 %1 首曲目").arg(shown));
        // Compared with the service's number and not with the one shown in the text; the two
        // differ in the rows with a total of 0 or below.
        QCOMPARE(a.structured.value(QStringLiteral("total")).toInt(), total);
        const QJsonArray tracks = a.structured.value(QStringLiteral("tracks")).toArray();
        QList<int> got;
        for (const QJsonValue& t : tracks)
            got << t.toObject().value(QStringLiteral("id")).toInt();
        // Compares the ids in order, so a reordered list fails too. No row expects an empty list,
        // so an empty result ends the test here, before first() is called on it below.
        QCOMPARE(got, ids);
        // The track form, not the service's row.
        QCOMPARE(tracks.first().toObject().keys(),
                 (QStringList{"album", "artist", "cover_url", "duration", "id", "title"}));
    }

    // Plays playlist 1 of the fake library and checks that its three tracks become the queue,
    // starting at index 0.
    void playPlaylist()
    {
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(QStringLiteral("play_playlist"), args(R"({"playlist_id":1})"));
        QVERIFY2(a.ok, qPrintable(a.text));
        // The size has to be checked before first() is called, since a failed comparison leaves
        // the test and first() needs a filled list.
        QCOMPARE(h.queue().playlist().size(), 3);
        // The expected text and track are built from the queue itself, so the test checks that
        // answer and queue agree without fixing a title of the demo library.
        const MusicInfo first = h.queue().playlist().first();
        QCOMPARE(a.text, QStringLiteral("开始播放歌单（共 3 首）：%1 - %2").arg(first.title, first.artist));
        QCOMPARE(a.structured.value(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(a.structured.value(QStringLiteral("index")).toInt(), 0);
        QCOMPARE(a.structured.value(QStringLiteral("track")).toObject(), McpBridge::trackJson(first));
    }

    // No usable row, or a failed read: the queue stays as it was.
    void playPlaylistLeavesQueue_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // The service claims a total of 3, but each row has an unusable id: zero, a string, a
        // negative number, or none at all. A positive total alone must not count as something to
        // play.
        QTest::newRow("no usable row")
            << QByteArray(R"({"success":true,"total":3,"musicList":[{"id":0,"title":"a"},{"id":"x"},{"id":-2},{"title":"b"}]})")
            << 200 << "歌单中没有可播放的曲目";
        QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"私密歌单"})") << 403 << "获取歌单曲目失败";
    }

    void playPlaylistLeavesQueue()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, text);
        // The window hooks are set here so that the last check means something: a failed play must
        // leave them uncalled as well.
        BridgeHarness h({.hooks = true});
        // Puts a known track with id 77 in the queue first. If the tool cleared or replaced the
        // queue before it knew the outcome, the size or id check at the end would fail.
        h.queue().replacePlaylist({BridgeHarness::track(77, QStringLiteral("留着"))}, 0);
        h.service().on("GET", kPlaylistMusic, FakeResponse::text(reply, status, "application/json"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("play_playlist"), args(R"({"playlist_id":5})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.queue().playlist().size(), 1);
        QCOMPARE(h.queue().playlist().first().id, 77);
        QCOMPARE(h.hooksCalled(), QStringList());
    }

    // Every tool that takes playlist_id reads it before anything else, and
    // without a service client the rest answer "接口不可用".
    void playlistIdAndClient_data()
    {
        // False builds the harness without a service client, which is the case that answers
        // "接口不可用".
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        const QString missing = QStringLiteral("缺少参数 playlist_id");
        const QString bad = QStringLiteral("参数 playlist_id 必须是正整数");
        for (const char* name : {"get_playlist_detail", "get_playlist_tracks", "play_playlist", "delete_playlist",
                                 "update_playlist", "favorite_playlist", "unfavorite_playlist"}) {
            // A QByteArray is needed for the row names below, because two plain C strings cannot
            // be joined with "+".
            const QByteArray n(name);
            QTest::newRow(n + ", missing") << true << name << QByteArray("{}") << missing;
            // An explicit null counts as missing, not as a bad value.
            QTest::newRow(n + ", null") << true << name << QByteArray(R"({"playlist_id":null})") << missing;
            // Digits in a string are not converted, and 2.5 further down is not rounded: the id
            // has to be a JSON number that is whole and above 0.
            QTest::newRow(n + ", digits") << true << name << QByteArray(R"({"playlist_id":"12"})") << bad;
            QTest::newRow(n + ", 0") << true << name << QByteArray(R"({"playlist_id":0})") << bad;
            QTest::newRow(n + ", -3") << true << name << QByteArray(R"({"playlist_id":-3})") << bad;
            QTest::newRow(n + ", 2.5") << true << name << QByteArray(R"({"playlist_id":2.5})") << bad;
            // Two things are wrong at once here, and the text about the id must win. This row pins
            // the order of the checks: arguments first, then the client.
            QTest::newRow(n + ", no client, bad id") << false << name << QByteArray(R"({"playlist_id":"x"})") << bad;
            QTest::newRow(n + ", no client") << false << name << QByteArray(R"({"playlist_id":4})") << "接口不可用";
        }
        QTest::newRow("list_playlists, no client") << false << "list_playlists" << QByteArray("{}") << "接口不可用";
        QTest::newRow("list_favorite_playlists, no client") << false << "list_favorite_playlists" << QByteArray("{}")
                                                            << "接口不可用";
        QTest::newRow("create_playlist, no client") << false << "create_playlist" << QByteArray(R"({"name":"a"})")
                                                    << "接口不可用";
        // The same order for create_playlist: the missing name is reported before the missing
        // client.
        QTest::newRow("create_playlist, no client, no name") << false << "create_playlist" << QByteArray("{}")
                                                             << "缺少参数 name";
        // The two ids of the track tools, in order.
        for (const char* name : {"add_music_to_playlist", "remove_music_from_playlist"}) {
            const QByteArray n(name);
            // With both ids missing or both bad, the text names playlist_id, so that one must be
            // read first. The rows after these give a good playlist_id to reach the check of
            // music_id.
            QTest::newRow(n + ", both missing") << true << name << QByteArray("{}") << missing;
            QTest::newRow(n + ", both bad") << true << name << QByteArray(R"({"playlist_id":0,"music_id":"x"})") << bad;
            QTest::newRow(n + ", no music_id") << true << name << QByteArray(R"({"playlist_id":7})")
                                               << "缺少参数 music_id";
            QTest::newRow(n + ", bad music_id") << true << name << QByteArray(R"({"playlist_id":7,"music_id":2.5})")
                                                << "参数 music_id 必须是正整数";
            QTest::newRow(n + ", no client") << false << name << QByteArray(R"({"playlist_id":7,"music_id":1})")
                                             << "接口不可用";
        }
    }

    void playlistIdAndClient()
    {
        QFETCH(bool, service);
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.service = service});
        QVERIFY(h.ready());
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        // These refusals are decided before the service is involved: the answer has beforeReturn
        // set, and the request count at the end must still be 0.
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.service().requestCount(), 0);
    }

    // ---- Editing

    // The name is trimmed; the created record comes back with its own keys
    // at the top level; an empty description is left out of the body.
    void createPlaylist_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("body");
        // The blanks around 夜跑 are gone from the request body.
        QTest::newRow("name with blanks") << QByteArray(R"({"name":"  夜跑  "})") << QByteArray(R"({"name":"夜跑"})");
        QTest::newRow("empty description") << QByteArray(R"({"name":"a","description":""})")
                                           << QByteArray(R"({"name":"a"})");
        // The description, unlike the name, keeps its outer blanks.
        QTest::newRow("description kept as sent") << QByteArray(R"({"name":"a","description":" d "})")
                                                  << QByteArray(R"({"name":"a","description":" d "})");
        // A description of the wrong type is dropped without an error, and the playlist is still
        // created.
        QTest::newRow("description not a text") << QByteArray(R"({"name":"a","description":5})")
                                                 << QByteArray(R"({"name":"a"})");
    }

    void createPlaylist()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, body);
        BridgeHarness h;
        // The record does not change with the arguments: it says "a" even in the row that sends
        // 夜跑. The structured result can therefore match only if it is taken from the reply and not
        // put together from the arguments.
        const QByteArray record = R"({"id":101,"name":"a","owner":{"id":1,"tags":["x"]},"x-new":null})";
        h.service().on("POST", QStringLiteral("/api/user/playlist/create"),
                       FakeResponse::text(R"({"success":true,"message":"创建成功","playlist":)" + record + "}", 200,
                                          "application/json"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("create_playlist"), args(arguments));
        QVERIFY(a.ok);
        // The service's message is appended to the tool's own words here; update_playlist leaves
        // it out.
        QCOMPARE(a.text, QStringLiteral("已创建歌单：创建成功"));
        QCOMPARE(a.structured, args(record));
        // Compares the whole body, so a description that should have been left out fails the row
        // just as a wrong value does.
        QCOMPARE(h.service().lastRequest().json(), args(body));
    }

    // A name of blanks is empty after trimming and is refused with the same text as a missing one,
    // before any request goes out.
    void createPlaylistBlankName()
    {
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(QStringLiteral("create_playlist"), args(R"({"name":"   ","description":"d"})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("缺少参数 name"));
        QCOMPARE(h.service().requestCount(), 0);
    }

    // Without a usable name the update sends the playlist's current name,
    // read first; a description is sent only when one was given, an empty
    // one included.
    void updateBodies_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        // Whether a read of the playlist's current name is expected before the update;
        // updateBodies() turns it into a count of 1 or 0 requests.
        QTest::addColumn<bool>("readsName");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("the id alone") << QByteArray(R"({"playlist_id":7})") << true
                                      << QByteArray(R"({"id":7,"name":"旧名"})");
        QTest::newRow("id and description") << QByteArray(R"({"playlist_id":7,"description":"新描述"})") << true
                                            << QByteArray(R"({"id":7,"name":"旧名","description":"新描述"})");
        QTest::newRow("empty description") << QByteArray(R"({"playlist_id":7,"description":""})") << true
                                           << QByteArray(R"({"id":7,"name":"旧名","description":""})");
        QTest::newRow("blank name") << QByteArray(R"({"playlist_id":7,"name":"  "})") << true
                                    << QByteArray(R"({"id":7,"name":"旧名"})");
        // A name that is not a string is treated like no name, so the old one is read and sent. A
        // null description counts as not given, in contrast to the empty string above, which is
        // sent.
        QTest::newRow("name not a text") << QByteArray(R"({"playlist_id":7,"name":3,"description":null})") << true
                                         << QByteArray(R"({"id":7,"name":"旧名"})");
        // A usable name goes out with its blanks, where create_playlist would trim it, and needs
        // no read first.
        QTest::newRow("a name, untrimmed") << QByteArray(R"({"playlist_id":7,"name":" 新名 "})") << false
                                           << QByteArray(R"({"id":7,"name":" 新名 "})");
    }

    void updateBodies()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, readsName);
        QFETCH(QByteArray, body);
        BridgeHarness h;
        // Scripted for every row, also the one that should not read the name. A needless read
        // would then succeed quietly, and the request count below is what catches it.
        h.service().on("GET", QStringLiteral("/api/playlist/:id"),
                       FakeResponse::ok({}, {{QStringLiteral("playlist"),
                                              QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("旧名")}}}}));
        // The name "x" is neither the old name nor one that is sent, so the structured result has
        // to come from the reply to the update.
        const QByteArray record = R"({"id":7,"name":"x","meta":{"n":[1,2]}})";
        h.service().on("POST", QStringLiteral("/api/user/playlist/update"),
                       FakeResponse::text(R"({"success":true,"message":"已保存","playlist":)" + record + "}", 200,
                                          "application/json"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("update_playlist"), args(arguments));
        QVERIFY2(a.ok, qPrintable(a.text));
        QCOMPARE(a.text, QStringLiteral("歌单已更新"));
        QCOMPARE(a.structured, args(record));
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/playlist/7")).size(), readsName ? 1 : 0);
        const QList<FakeRequest> updates = h.service().requestsTo(QStringLiteral("/api/user/playlist/update"));
        // Exactly one update is expected, and the check also guards the call of first() on the
        // next line.
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates.first().json(), args(body));
    }

    // When the current name cannot be read, nothing is sent.
    void updateWithoutCurrentName_data()
    {
        // The reply to the read of the current name, scripted in three forms: a refusal, a success
        // without a name, and a success with a blank name. All three must end the update in the
        // same way.
        QTest::addColumn<FakeResponse>("detail");
        QTest::newRow("read refused") << FakeResponse::fail(404, QStringLiteral("歌单不存在"));
        QTest::newRow("record without a name") << FakeResponse::ok({}, {{QStringLiteral("playlist"), QJsonObject{{QStringLiteral("id"), 7}}}});
        QTest::newRow("blank name") << FakeResponse::ok({}, {{QStringLiteral("playlist"), QJsonObject{{QStringLiteral("name"), QStringLiteral(" ")}}}});
    }

    void updateWithoutCurrentName()
    {
        QFETCH(FakeResponse, detail);
        BridgeHarness h;
        h.service().on("GET", QStringLiteral("/api/playlist/:id"), detail);
        const BridgeHarness::Answer a = h.call(QStringLiteral("update_playlist"), args(R"({"playlist_id":7,"description":"d"})"));
        QVERIFY(!a.ok);
        // The text is the tool's own for the update, even when the read was refused with a message
        // of its own.
        QCOMPARE(a.text, QStringLiteral("更新歌单失败"));
        QCOMPARE(a.structured, QJsonObject());
        // Checks the update path alone, because the read of the playlist has already been counted
        // as a request.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/user/playlist/update")).size(), 0);
    }

    // On the fake library: a playlist made, changed without a name, filled,
    // emptied and deleted; the name survives the update.
    void editRoundTrip()
    {
        // One harness serves all the steps, since each builds on what the previous ones left in
        // the fake library. Their order cannot be changed.
        BridgeHarness h;
        BridgeHarness::Answer a = h.call(QStringLiteral("create_playlist"), args(R"({"name":"晨跑"})"));
        QVERIFY2(a.ok, qPrintable(a.text));
        // The new record lies at the top level of the result. toInt() gives 0 when the id is
        // absent or not a number, which the next check rejects.
        const int id = a.structured.value(QStringLiteral("id")).toInt();
        QVERIFY(id > 0);
        // Serves both as the arguments for adding and removing and as the expected structured
        // result, because the two tools echo the ids they were given.
        const QJsonObject ids{{QStringLiteral("playlist_id"), id}, {QStringLiteral("music_id"), 2}};

        // No name is given, so the tool has to fetch 晨跑 and send it back. The detail call after it
        // would show a lost name.
        a = h.call(QStringLiteral("update_playlist"), QJsonObject{{QStringLiteral("playlist_id"), id},
                                                                  {QStringLiteral("description"), QStringLiteral("新")}});
        QVERIFY2(a.ok, qPrintable(a.text));
        a = h.call(QStringLiteral("get_playlist_detail"), QJsonObject{{QStringLiteral("playlist_id"), id}});
        QCOMPARE(a.text, QStringLiteral("歌单：晨跑"));

        a = h.call(QStringLiteral("add_music_to_playlist"), ids);
        QCOMPARE(a.text, QStringLiteral("已把曲目 2 加入歌单 %1").arg(id));
        QCOMPARE(a.structured, ids);
        a = h.call(QStringLiteral("get_playlist_tracks"), QJsonObject{{QStringLiteral("playlist_id"), id}});
        QCOMPARE(a.text, QStringLiteral("歌单共 1 首曲目"));
        a = h.call(QStringLiteral("remove_music_from_playlist"), ids);
        QCOMPARE(a.text, QStringLiteral("已把曲目 2 移出歌单 %1").arg(id));
        QCOMPARE(a.structured, ids);

        a = h.call(QStringLiteral("delete_playlist"), QJsonObject{{QStringLiteral("playlist_id"), id}});
        QCOMPARE(a.text, QStringLiteral("已删除歌单 %1").arg(id));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("playlist_id"), id}}));
        // The second delete must fail because the playlist is already gone, which also shows that
        // the first one really reached the library.
        a = h.call(QStringLiteral("delete_playlist"), QJsonObject{{QStringLiteral("playlist_id"), id}});
        QVERIFY(!a.ok);
        QVERIFY(!a.text.isEmpty()); // the service client's text for the 404
    }

    // Collecting calls no window hook, also with the favourites hook set.
    void collectCallsNoHook()
    {
        BridgeHarness h({.hooks = true});
        BridgeHarness::Answer a = h.call(QStringLiteral("favorite_playlist"), args(R"({"playlist_id":1})"));
        QCOMPARE(a.text, QStringLiteral("已收藏歌单 1"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("playlist_id"), 1}}));
        // The count of 1 shows that the collect call changed the library; without it the fake
        // library lists none, as in lists_data().
        a = h.call(QStringLiteral("list_favorite_playlists"));
        QCOMPARE(a.text, QStringLiteral("收藏歌单共 1 个"));
        a = h.call(QStringLiteral("unfavorite_playlist"), args(R"({"playlist_id":1})"));
        QCOMPARE(a.text, QStringLiteral("已取消收藏歌单 1"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("playlist_id"), 1}}));
        QCOMPARE(h.hooksCalled(), QStringList());
    }

    // A refusal ("success" false) passes the service's message on, else the
    // tool's own text.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fallback");
        const QByteArray ids = R"({"playlist_id":7,"music_id":3})";
        struct Row { const char* name; const char* method; const char* path; const char* fallback; };
        // Each row pairs a tool with the route it must use and its own text for a failure.
        // Removing a collected playlist is the one that uses DELETE, with the id in the path.
        for (const Row& r : {Row{"create_playlist", "POST", "/api/user/playlist/create", "创建歌单失败"},
                             Row{"update_playlist", "POST", "/api/user/playlist/update", "更新歌单失败"},
                             Row{"delete_playlist", "POST", "/api/user/playlist/delete", "删除歌单失败"},
                             Row{"add_music_to_playlist", "POST", "/api/user/playlist/music/add", "加入歌单失败"},
                             Row{"remove_music_from_playlist", "POST", "/api/user/playlist/music/remove", "移出歌单失败"},
                             Row{"favorite_playlist", "POST", "/api/user/favorite-playlists", "收藏歌单失败"},
                             Row{"unfavorite_playlist", "DELETE", "/api/user/favorite-playlists/:id", "取消收藏歌单失败"}})
            QTest::newRow(r.name) << r.name << QByteArray(r.method) << r.path << r.fallback;
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, fallback);
        // One set of arguments for all seven tools, each taking the keys it needs. The name also
        // spares update_playlist its read of the current name, so the scripted refusal is the
        // reply it meets.
        const QJsonObject arguments{{QStringLiteral("playlist_id"), 7}, {QStringLiteral("music_id"), 3},
                                    {QStringLiteral("name"), QStringLiteral("n")}};
        // Each tool runs twice, first with a message that must be passed on, then with an empty
        // one that must give the tool's own text. A new harness per pass keeps the two scripted
        // replies apart.
        for (const QString& message : {QStringLiteral("没有权限"), QString()}) {
            BridgeHarness h;
            h.service().on(method, path, FakeResponse::json({{QStringLiteral("success"), false},
                                                             {QStringLiteral("message"), message}}));
            const BridgeHarness::Answer a = h.call(name, arguments);
            QVERIFY(!a.ok);
            QCOMPARE(a.text, message.isEmpty() ? fallback : message);
            QCOMPARE(a.structured, QJsonObject());
        }
    }

    // ---- Through the server

    void throughTheServer_data()
    {
        // The name and arguments of a tool call as JSON text, sent as they stand. The four rows
        // take one tool from each family and use the fake library without scripted replies.
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("text");
        QTest::newRow("reading") << QByteArray(R"({"name":"get_playlist_tracks","arguments":{"playlist_id":1}})")
                                 << "歌单共 3 首曲目";
        QTest::newRow("editing") << QByteArray(R"({"name":"favorite_playlist","arguments":{"playlist_id":1}})")
                                 << "已收藏歌单 1";
        QTest::newRow("community") << QByteArray(R"({"name":"search_playlists","arguments":{"query":"演示"}})")
                                   << "找到 1 个歌单";
        QTest::newRow("batch") << QByteArray(R"({"name":"batch_add_favorites","arguments":{"music_ids":[1,2]}})")
                               << "已批量收藏 2 首";
    }

    void throughTheServer()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, text);
        BridgeHarness h;
        const McpServedCall served = McpServedCall::run(h.bridge(), call);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.text(), text);
        // A successful result must not have the "isError" key at all; a key present with the value
        // false would fail here as well.
        QVERIFY(!served.result.contains(QStringLiteral("isError")));
    }
};

// Supplies main() with the application object that the signals and sockets of the tests run on.
// The moc file is included after it because the Q_OBJECT class is declared in a .cpp file and not
// in a header.
QTEST_MAIN(TestPlaylistTools)
#include "tst_playlisttools.moc"
