// The seven play-queue tools on the bridge harness: a real play queue on the
// test's database, the fake service for lookups and searches, a real join of
// the fake room, and one call through the server over a raw socket.

#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/LibraryFault.h"
#include "support/RawHttpClient.h"
#include "support/TestTracks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Ids run upwards from firstId, so tracks(3) gives 101, 102 and 103, and tracks(2, 1) gives 1 and
// 2. The default start keeps queued tracks apart from the low ids that the tests look up at the
// fake service, so an id shows which side a track came from.
QList<MusicInfo> tracks(int count, int firstId = 101)
{
    QList<MusicInfo> list;
    for (int i = 0; i < count; ++i)
        list.append(BridgeHarness::track(firstId + i));
    return list;
}

// One track in the JSON form of the service, with the camel-case key coverUrl. It serves as search
// result, lookup answer and room item alike. Its texts, such as "S501 - A501", differ from the
// harness tracks' "T101 - Artist", so an answer text reveals the source of the track.
QJsonObject record(int id)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QStringLiteral("S%1").arg(id)},
            {QStringLiteral("artist"), QStringLiteral("A%1").arg(id)},
            {QStringLiteral("album"), QStringLiteral("B")},
            {QStringLiteral("duration"), 60},
            {QStringLiteral("coverUrl"), QStringLiteral("http://127.0.0.1/c/%1").arg(id)}};
}

// A search that answers `count` records with ids from 501.
void scriptSearch(FakeMusicService& service, int count)
{
    // A count of 0 leaves the array empty and total at 0, which is a successful search without
    // hits and not a failed one.
    QJsonArray results;
    for (int i = 0; i < count; ++i)
        results.append(record(501 + i));
    service.on("POST", QStringLiteral("/api/music/search"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("total"), count}, {QStringLiteral("results"), results}}));
}

// Replaces what the room client knows of the room's queue.
void pushRoomQueue(BridgeHarness& h, const QJsonArray& items, const QString& repeatMode, const QString& current)
{
    // The event travels to the client asynchronously, so a caller has to wait before it uses the
    // new queue. The callers push two items and wait for a size of 2; the demo room starts with
    // three, so that size proves the event has arrived.
    h.room().sendEvent(QStringLiteral("demo"),
                       {{QStringLiteral("type"), QStringLiteral("playback.updated")},
                        {QStringLiteral("revision"), 900},
                        {QStringLiteral("playlist"), QJsonObject{{QStringLiteral("items"), items},
                                                                 {QStringLiteral("repeatMode"), repeatMode},
                                                                 {QStringLiteral("revision"), 900}}},
                        {QStringLiteral("playback"), QJsonObject{{QStringLiteral("currentEntryId"), current},
                                                                 {QStringLiteral("playing"), false},
                                                                 {QStringLiteral("positionMs"), 0},
                                                                 {QStringLiteral("effectiveAt"), 0}}}});
}

QJsonObject roomItem(const QString& entryId, int id)
{
    QJsonObject item{{QStringLiteral("track"), record(id)}};
    // A null string leaves the key out altogether, while an empty but non-null one would be
    // written as an empty entryId. Callers that want an item without the key must therefore pass
    // QString().
    if (!entryId.isNull())
        item.insert(QStringLiteral("entryId"), entryId);
    return item;
}

// The answer expected when a local position is valid but no play hook is installed.
const QString kNoHook = QStringLiteral("当前未接入播放回调");

} // namespace

// Every test function builds its own BridgeHarness, once per data row where it has a _data
// partner, so queue, room and recorded hook calls start afresh. Messages to and from the room
// arrive through the event loop, which is why checks on them use the QTRY macros, while local
// queue changes are compared directly.
class TestQueueTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty queue has no current entry: the structured index is -1, and the text adds one to it
    // and so shows 0.
    void emptyQueue()
    {
        BridgeHarness h;
        QVERIFY(h.ready());
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_queue"));
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, QStringLiteral("队列共 0 首，当前第 0 首"));
        // Comparing the whole object also fails on an extra or missing key, so this fixes the full
        // set of keys and the default play mode "list".
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("current_index"), -1},
                                            {QStringLiteral("play_mode"), QStringLiteral("list")},
                                            {QStringLiteral("tracks"), QJsonArray()}}));
    }

    void localQueue()
    {
        BridgeHarness h;
        const QList<MusicInfo> list = tracks(3);
        // The second argument is the 0-based current entry, so 2 selects the third track:
        // current_index is 2 and the text says 3.
        h.queue().replacePlaylist(list, 2);
        h.queue().setPlayMode(QStringLiteral("random"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_queue"));
        QCOMPARE(a.text, QStringLiteral("队列共 3 首，当前第 3 首"));
        QCOMPARE(a.structured.value(QStringLiteral("current_index")).toInt(), 2);
        QCOMPARE(a.structured.value(QStringLiteral("play_mode")).toString(), QStringLiteral("random"));
        // The expected array comes from the bridge's own conversion, so this checks which tracks
        // are listed and in what order, not how a single field is written.
        QCOMPARE(a.structured.value(QStringLiteral("tracks")).toArray(), McpBridge::tracksJson(list));
    }

    // Positions: 1-based in the argument and the texts, 0-based in the
    // queue. Five local entries, the demo room's three; anything but a
    // whole number counts as 0.
    void playIndex_data()
    {
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("hook");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("index"); // 1-based position played, 0 for a failure
        QTest::addColumn<QString>("text");
        // The upper bound in the message follows the queue that is in use: five for the local one,
        // three for the demo room.
        const QString local = QStringLiteral("index 超出队列范围（1-5）");
        const QString room = QStringLiteral("index 超出房间队列范围（1-3）");
        // Arguments that must be refused. The first five yield 0 or a negative number and so lie
        // below the range; the last one lies just above the end of the local queue.
        const QList<std::pair<const char*, QByteArray>> bad{{"0", R"({"index":0})"},
                                                            {"-1", R"({"index":-1})"},
                                                            {"2.5", R"({"index":2.5})"},
                                                            {"string", R"({"index":"2"})"},
                                                            {"missing", "{}"},
                                                            {"n+1", "{\"index\":6}"}};
        for (const auto& [name, json] : bad) {
            QTest::addRow("local %s", name) << false << true << json << 0 << local;
            // A bad position without a hook still gets the range message and not the one about the
            // hook, so the range has to be checked first.
            QTest::addRow("local %s, no hook", name) << false << false << json << 0 << local;
            // The room has three entries, so its first position past the end is 4. The local value
            // 6 would also be refused but would miss the boundary.
            const QByteArray roomJson = QByteArray(name) == "n+1" ? QByteArray(R"({"index":4})") : json;
            QTest::addRow("room %s", name) << true << true << roomJson << 0 << room;
        }
        QTest::newRow("local 1") << false << true << QByteArray(R"({"index":1})") << 1 << "播放队列第 1 首：T101 - Artist";
        QTest::newRow("local n") << false << true << QByteArray(R"({"index":5})") << 5 << "播放队列第 5 首：T105 - Artist";
        // 5.0 is a whole number in spite of its decimal point and plays the fifth entry, whereas
        // 2.5 above is refused.
        QTest::newRow("local 5.0") << false << true << QByteArray(R"({"index":5.0})") << 5 << "播放队列第 5 首：T105 - Artist";
        // The position is valid here, so what fails is the missing play hook; the expected index
        // of 0 stands for that failure.
        QTest::newRow("local 1, no hook") << false << false << QByteArray(R"({"index":1})") << 0 << kNoHook;
        QTest::newRow("room 1") << true << true << QByteArray(R"({"index":1})") << 1 << "正在播放房间队列第 1 首";
        // Playing in a room goes out as a control message and needs no local play hook, so this
        // row succeeds where the local one fails.
        QTest::newRow("room n, no hook") << true << false << QByteArray(R"({"index":3})") << 3 << "正在播放房间队列第 3 首";
    }

    void playIndex()
    {
        QFETCH(bool, room);
        QFETCH(bool, hook);
        QFETCH(QByteArray, arguments);
        QFETCH(int, index);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = hook});
        const QList<MusicInfo> list = tracks(5);
        // The current entry starts at index 2. The successful local rows move it to 0 or 4, so a
        // value of 2 afterwards means that nothing was played.
        h.queue().replacePlaylist(list, 2);
        if (room) {
            QVERIFY(h.joinRoom());
            // Drops whatever the room has received so far, so that the playback.select counted
            // below can only stem from the tool call.
            h.room().clearReceived();
        }
        const BridgeHarness::Answer a = h.call(QStringLiteral("play_queue_index"), args(arguments));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.text, text);
        QCOMPARE(a.ok, index > 0);
        // In a room the local queue must stay out of it: its current index remains 2 and playTrack
        // is not called, even when the call succeeds. The structured part is empty for success and
        // failure alike.
        if (room) {
            QCOMPARE(a.structured, QJsonObject());
            QCOMPARE(h.queue().currentIndex(), 2);
            if (index > 0) {
                // The tool takes a position but the room is addressed by entry id, so the expected
                // id is read from the client's own copy of the queue at index - 1. Position 3 is
                // item 2 of that list.
                const QString entry = h.roomClient().playlist().value(QStringLiteral("items")).toList()
                                          .at(index - 1).toMap().value(QStringLiteral("entryId")).toString();
                QTRY_COMPARE(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playback.select")).size(), 1);
                QCOMPARE(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playback.select")).first()
                             .value(QStringLiteral("entryId")).toString(), entry);
            }
            QVERIFY(!h.hooksCalled().contains(QStringLiteral("playTrack")));
            return;
        }
        // A refused local call must have no side effects: the current entry stays where it was and
        // no hook of any kind has run.
        if (index == 0) {
            QCOMPARE(a.structured, QJsonObject());
            QCOMPARE(h.queue().currentIndex(), 2);
            QVERIFY(h.hookCalls.isEmpty());
            return;
        }
        QCOMPARE(h.queue().currentIndex(), index - 1);
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("index"), index},
                                            {QStringLiteral("track"), McpBridge::trackJson(list.at(index - 1))}}));
        // The list must match exactly, so a second playTrack or an additional hook would fail
        // here.
        QCOMPARE(h.hooksCalled(), QStringList{QStringLiteral("playTrack")});
        QCOMPARE(h.hookCalls.first().arguments.first().value<MusicInfo>(), list.at(index - 1));
    }

    // Adding by id: from the queue or from the service (an id the service
    // does not know is refused: tst_mcpbridge).
    void addToQueue_data()
    {
        QTest::addColumn<int>("musicId");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("cover");
        // The queue holds 101 and 102, so adding 102 again leaves the size at 2 instead of making
        // a duplicate. The cover address is the one of the queued track, which shows that the
        // answer was built from the queue entry.
        QTest::newRow("queued again") << 102 << "已加入播放队列：T102 - Artist" << 2 << "http://127.0.0.1/cover/102";
        // Id 2 is not queued and comes from the service, which makes three entries. The empty
        // cover column switches the cover check off for this row.
        QTest::newRow("from the service") << 2 << "已加入播放队列：Night Drive - Demo Band" << 3 << "";
    }

    void addToQueue()
    {
        QFETCH(int, musicId);
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(QString, cover);
        BridgeHarness h;
        h.queue().replacePlaylist(tracks(2), 0);
        const BridgeHarness::Answer a = h.call(QStringLiteral("add_to_queue"), QJsonObject{{QStringLiteral("music_id"), musicId}});
        QVERIFY(a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured.value(QStringLiteral("queue_size")).toInt(), size);
        QCOMPARE(h.queue().playlist().size(), size);
        QCOMPARE(h.queue().playlist().last().id, musicId);
        const QJsonObject track = a.structured.value(QStringLiteral("track")).toObject();
        QCOMPARE(track.value(QStringLiteral("id")).toInt(), musicId);
        if (!cover.isEmpty())
            QCOMPARE(track.value(QStringLiteral("cover_url")).toString(), cover);
    }

    void idReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        // The three tools that take a music_id must refuse bad values with the same words. A
        // missing argument has its own message; 0 and the string "5" share another, so a numeric
        // string is not converted.
        for (const char* name : {"add_to_queue", "play_next", "remove_from_queue"}) {
            QTest::addRow("%s missing", name) << name << QByteArray("{}") << "缺少参数 music_id";
            QTest::addRow("%s 0", name) << name << QByteArray(R"({"music_id":0})") << "参数 music_id 必须是正整数";
            QTest::addRow("%s string", name) << name << QByteArray(R"({"music_id":"5"})") << "参数 music_id 必须是正整数";
        }
        // A query of blanks alone counts as missing, and so does one that is not a string.
        QTest::newRow("search, blank query") << "add_search_result_to_queue" << QByteArray(R"({"query":"  "})")
                                             << "缺少参数 query";
        QTest::newRow("search, number query") << "add_search_result_to_queue" << QByteArray(R"({"query":5})")
                                              << "缺少参数 query";
    }

    void idReader()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true});
        h.queue().replacePlaylist(tracks(2), 0);
        // Clears the request log after the setup, so that a count of 0 below proves the bad
        // argument was refused before any lookup or search went out.
        h.service().clearRequests();
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(!a.ok && a.beforeReturn);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        // The hooks are installed in this test, so an unchanged queue together with an empty hook
        // list shows that the refused call reached neither of them.
        QCOMPARE(h.queue().playlist().size(), 2);
        QCOMPARE(h.service().requestCount(), 0);
        QVERIFY(h.hookCalls.isEmpty());
    }

    void addSearchResult_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("results");
        QTest::addColumn<int>("picked"); // 1-based, 0 for a failure
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << QByteArray(R"({"query":"x"})") << 3 << 1 << "已加入播放队列：S501 - A501";
        // 0 and negative positions fall back to the first result here, unlike in play_queue_index,
        // where they are refused.
        QTest::newRow("0") << QByteArray(R"({"query":"x","index":0})") << 3 << 1 << "已加入播放队列：S501 - A501";
        QTest::newRow("-3") << QByteArray(R"({"query":"x","index":-3})") << 3 << 1 << "已加入播放队列：S501 - A501";
        QTest::newRow("3") << QByteArray(R"({"query":"x","index":3})") << 3 << 3 << "已加入播放队列：S503 - A503";
        // A fraction is not rounded or cut to 2; it is treated as if no index had been given,
        // which picks result 1.
        QTest::newRow("2.5 is the default") << QByteArray(R"({"query":"x","index":2.5})") << 3 << 1 << "已加入播放队列：S501 - A501";
        // Only a position past the end of the results fails. The message names the number asked
        // for, 4, and not the number found, 3.
        QTest::newRow("too few") << QByteArray(R"({"query":"x","index":4})") << 3 << 0 << "搜索结果不足 4 条";
        // The service sends at most 50 results.
        QTest::newRow("51 of 50") << QByteArray(R"({"query":"x","index":51})") << 50 << 0 << "搜索结果不足 51 条";
        QTest::newRow("nothing found") << QByteArray(R"({"query":"x"})") << 0 << 0 << "搜索结果不足 1 条";
    }

    void addSearchResult()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(int, results);
        QFETCH(int, picked);
        QFETCH(QString, text);
        BridgeHarness h;
        scriptSearch(h.service(), results);
        const BridgeHarness::Answer a = h.call(QStringLiteral("add_search_result_to_queue"), args(arguments));
        QCOMPARE(a.text, text);
        QCOMPARE(a.ok, picked > 0);
        if (picked == 0) {
            QCOMPARE(a.structured, QJsonObject());
            QVERIFY(h.queue().playlist().isEmpty());
            return;
        }
        // The scripted ids start at 501, so the picked position 3 must leave exactly the id 503 in
        // the queue, which was empty before.
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), QList<int>{500 + picked});
        // The only key is the track; unlike add_to_queue, this tool reports no queue size.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("track"), McpBridge::trackJson(h.queue().playlist().first())}}));
    }

    // Two failures with different words: the service answers with an error, so trying again may
    // help, or the bridge has no service at all.
    void searchFailure()
    {
        BridgeHarness h;
        h.service().on("POST", QStringLiteral("/api/music/search"), FakeResponse::fail(500, QStringLiteral("down")));
        const BridgeHarness::Answer a = h.call(QStringLiteral("add_search_result_to_queue"), args(R"({"query":"x"})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("搜索失败，请稍后重试"));
        BridgeHarness offline({.service = false});
        QCOMPARE(offline.call(QStringLiteral("add_search_result_to_queue"), args(R"({"query":"x"})")).text,
                 QStringLiteral("搜索接口不可用"));
    }

    // play_next: the play-next hook wins; without it the queue decides,
    // and the play hook starts a track that became the current entry.
    void playNext_data()
    {
        QTest::addColumn<bool>("playNextHook");
        QTest::addColumn<bool>("playHook");
        QTest::addColumn<bool>("current");
        QTest::addColumn<QStringList>("hooks");
        QTest::addColumn<QList<int>>("queue");
        QTest::addColumn<int>("currentIndex");
        const QStringList none;
        // With the play-next hook, or with a current entry, the play hook must make no difference,
        // so those three rows run both with and without it.
        for (bool playHook : {true, false}) {
            const char* p = playHook ? "play hook" : "no play hook";
            QTest::addRow("next hook, %s, current", p) << true << playHook << true << QStringList{"playNext"}
                                                       << QList<int>{101, 102} << 0;
            // The harness hook records the call and leaves the queue alone, so the queue stays
            // empty and the index -1. That shows the bridge does not also insert the track itself
            // once the hook has taken over.
            QTest::addRow("next hook, %s, none current", p) << true << playHook << false << QStringList{"playNext"}
                                                            << QList<int>{} << -1;
            // Track 1 goes directly behind the current entry at index 0, giving 101, 1, 102. The
            // current entry does not change, so nothing is started.
            QTest::addRow("queue, %s, current", p) << false << playHook << true << none << QList<int>{101, 1, 102} << 0;
        }
        QTest::newRow("queue, play hook, none current") << false << true << false << QStringList{"playTrack"}
                                                        << QList<int>{1} << 0;
        // Without any hook the track still becomes the current entry and the call succeeds,
        // whereas play_queue_index fails when the play hook is missing.
        QTest::newRow("queue, no hooks, none current") << false << false << false << none << QList<int>{1} << 0;
    }

    void playNext()
    {
        QFETCH(bool, playNextHook);
        QFETCH(bool, playHook);
        QFETCH(bool, current);
        QFETCH(QStringList, hooks);
        QFETCH(QList<int>, queue);
        QFETCH(int, currentIndex);
        // Starts with the hooks installed and then takes away those the row does without, so each
        // hook can be missing independently of the other.
        BridgeHarness h({.hooks = true});
        if (!playNextHook)
            h.bridge().playNextHook = nullptr;
        if (!playHook)
            h.bridge().playTrackHook = nullptr;
        // Without this step the queue stays empty, which is how a row gets the state with no
        // current entry.
        if (current)
            h.queue().replacePlaylist(tracks(2), 0);
        const BridgeHarness::Answer a = h.call(QStringLiteral("play_next"), args(R"({"music_id":1})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已设为下一首播放：晨光 - 演示乐队"));
        QCOMPARE(a.structured.value(QStringLiteral("track")).toObject().value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(h.hooksCalled(), hooks);
        // The hook must receive the full track that the lookup returned, title included, and not
        // just the requested id.
        if (!hooks.isEmpty())
            QCOMPARE(h.hookCalls.first().arguments.first().value<MusicInfo>().title, QStringLiteral("晨光"));
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), queue);
        QCOMPARE(h.queue().currentIndex(), currentIndex);
    }

    // A track that is already queued is found in the queue and then moved
    // behind the current entry: the answer names the requested track, not
    // whatever came to stand where it was.
    void playNextMovesAQueuedTrack_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("musicId");
        QTest::addColumn<QList<int>>("queue");
        // The current entry is 104 at index 3. Taking out 102 shifts it to index 2, and 102 is put
        // in behind it at index 3. Index 1, where 102 used to be, now holds 103, which is the
        // track a stale position would name.
        QTest::newRow("queued before the current entry") << 3 << 102 << QList<int>{101, 103, 104, 102};
        // The current entry 101 stays at index 0 and 103 moves up from index 2 to 1, so its old
        // place now holds 102.
        QTest::newRow("queued after the current entry") << 0 << 103 << QList<int>{101, 103, 102, 104};
    }

    void playNextMovesAQueuedTrack()
    {
        QFETCH(int, current);
        QFETCH(int, musicId);
        QFETCH(QList<int>, queue);
        BridgeHarness h({.hooks = true});
        // Without the play-next hook the queue itself has to make the move, which is the path
        // under test.
        h.bridge().playNextHook = nullptr;
        h.queue().replacePlaylist(tracks(4), current);
        const BridgeHarness::Answer a =
            h.call(QStringLiteral("play_next"), QJsonObject{{QStringLiteral("music_id"), musicId}});
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已设为下一首播放：T%1 - Artist").arg(musicId));
        // Compares the complete track, so an answer mixing the right id with the fields of a
        // neighbour would fail too.
        QCOMPARE(a.structured.value(QStringLiteral("track")).toObject(), McpBridge::trackJson(BridgeHarness::track(musicId)));
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), queue);
    }

    void removeAndClear()
    {
        BridgeHarness h;
        h.queue().replacePlaylist(tracks(3), 2);

        // Removing an id that is not queued is a success that changes nothing: the size stays 3
        // and so does the current index.
        BridgeHarness::Answer a = h.call(QStringLiteral("remove_from_queue"), args(R"({"music_id":777})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已从播放队列移除曲目 777"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), 777}, {QStringLiteral("queue_size"), 3}}));
        QCOMPARE(h.queue().currentIndex(), 2);

        // The first of the queue; the current index beyond the end comes back.
        a = h.call(QStringLiteral("remove_from_queue"), args(R"({"music_id":101})"));
        QCOMPARE(a.structured.value(QStringLiteral("queue_size")).toInt(), 2);
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), QList<int>({102, 103}));
        // Track 103 was current at index 2 and now stands at index 1, the last valid place in a
        // queue of two.
        QVERIFY(h.queue().currentIndex() <= 1);

        a = h.call(QStringLiteral("clear_queue"));
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, QStringLiteral("已清空播放队列"));
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(h.queue().playlist().isEmpty());
        // Clearing also resets the current index to -1, the value that get_queue reports for an
        // empty queue.
        QCOMPARE(h.queue().currentIndex(), -1);
    }

    // A change the library refuses answers an error that says what was not
    // saved, why and where; the queue and its mode stay as they are stored.
    // Once the library takes writes again the same call goes through.
    void refusedChangesAnswerAnError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("what");
        // The expected text stops at the open bracket because the database path is known only at
        // run time; the test appends it together with the closing bracket.
        const QString queue = QStringLiteral("播放队列未能保存，更改未生效（资料库不可写入：");
        QTest::newRow("add_to_queue") << "add_to_queue" << QByteArray(R"({"music_id":3})") << queue;
        QTest::newRow("add_search_result_to_queue") << "add_search_result_to_queue" << QByteArray(R"({"query":"x"})") << queue;
        QTest::newRow("play_next") << "play_next" << QByteArray(R"({"music_id":3})") << queue;
        QTest::newRow("remove_from_queue") << "remove_from_queue" << QByteArray(R"({"music_id":1})") << queue;
        QTest::newRow("clear_queue") << "clear_queue" << QByteArray("{}") << queue;
        // Changing the mode has its own opening words, and "random" differs from the stored
        // "list", so a change that slipped through would show.
        QTest::newRow("set_play_mode") << "set_play_mode" << QByteArray(R"({"mode":"random"})")
                                       << QStringLiteral("播放模式未能保存，更改未生效（资料库不可写入：");
    }

    void refusedChangesAnswerAnError()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, what);
        BridgeHarness h;
        scriptSearch(h.service(), 1);
        // The queue must be stored before the library becomes read-only, as the later checks
        // expect ids 1 and 2 to be found in the database. Id 1 is also the one the remove row
        // takes out, while id 3 is not queued and has to be added.
        h.queue().replacePlaylist(tracks(2, 1), 0);
        QVERIFY(LibraryFault::readOnly());

        BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, what + PlaylistDatabase::instance()->filePath() + QStringLiteral("）"));
        QCOMPARE(a.structured, QJsonObject());
        // Both sides are checked, the queue in memory and the rows in the database. A change kept
        // in memory alone would otherwise be lost at the next load without notice.
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), QList<int>({1, 2}));
        QCOMPARE(h.queue().playMode(), QStringLiteral("list"));
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), QList<int>({1, 2}));
        QCOMPARE(PlaylistDatabase::instance()->getQueuePlayMode(), QStringLiteral("list"));

        QVERIFY(LibraryFault::lift());
        a = h.call(name, args(arguments));
        QVERIFY2(a.ok, qPrintable(a.text));
        // The result differs from row to row, so this does not name it but requires that memory
        // and database agree after the change has gone through.
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), TestTracks::idsOf(h.queue().playlist()));
        QCOMPARE(PlaylistDatabase::instance()->getQueuePlayMode(), h.queue().playMode());
    }

    // Clearing from the assistant keeps the chosen play mode across a restart.
    void clearKeepsThePlayMode()
    {
        BridgeHarness h;
        h.queue().replacePlaylist(tracks(3), 0);
        // The order matters: the mode is chosen first, then the queue is cleared, then filled
        // again. Both the clearing and the additions that follow could put the mode back to
        // "list".
        QVERIFY(h.call(QStringLiteral("set_play_mode"), args(R"({"mode":"random"})")).ok);
        QVERIFY(h.call(QStringLiteral("clear_queue")).ok);
        QVERIFY(h.call(QStringLiteral("add_to_queue"), args(R"({"music_id":1})")).ok);
        QVERIFY(h.call(QStringLiteral("add_to_queue"), args(R"({"music_id":2})")).ok);
        QCOMPARE(h.queue().playMode(), QStringLiteral("random"));

        // A second manager that loads from the same database stands in for a restart, so what it
        // reports comes from storage and not from the first manager's memory.
        PlaylistManager restarted;
        restarted.load();
        QCOMPARE(restarted.playMode(), QStringLiteral("random"));
        QCOMPARE(TestTracks::idsOf(restarted.playlist()), QList<int>({1, 2}));
    }

    // In a room: the room's queue and repeat mode, five keys per track.
    void roomQueue_data()
    {
        QTest::addColumn<QString>("repeatMode");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("currentIndex");
        QTest::newRow("list_repeat, second") << "list_repeat" << "e2" << 1;
        QTest::newRow("single_repeat, first") << "single_repeat" << "e1" << 0;
        // The current entry id matches neither e1 nor e2, so the index is -1 and the text says 0,
        // the same as when no entry is current.
        QTest::newRow("shuffle, unmatched") << "shuffle" << "gone" << -1;
        QTest::newRow("none current") << "list_repeat" << "" << -1;
    }

    void roomQueue()
    {
        QFETCH(QString, repeatMode);
        QFETCH(QString, current);
        QFETCH(int, currentIndex);
        BridgeHarness h;
        // The local queue has four tracks with the last one current and is in mode "list". None of
        // these values occurs in the expected answers, so a mix-up of the two queues cannot pass.
        h.queue().replacePlaylist(tracks(4), 3);
        QVERIFY(h.joinRoom());
        pushRoomQueue(h, {roomItem(QStringLiteral("e1"), 11), roomItem(QStringLiteral("e2"), 12)}, repeatMode, current);
        QTRY_COMPARE(h.roomClient().playlist().value(QStringLiteral("items")).toList().size(), 2);
        QCOMPARE(h.roomClient().playlist().value(QStringLiteral("repeatMode")).toString(), repeatMode);

        const BridgeHarness::Answer a = h.call(QStringLiteral("get_queue"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("房间临时队列共 2 首，当前第 %1 首").arg(currentIndex + 1));
        QCOMPARE(a.structured.value(QStringLiteral("current_index")).toInt(), currentIndex);
        QCOMPARE(a.structured.value(QStringLiteral("play_mode")).toString(), repeatMode);
        const QJsonArray list = a.structured.value(QStringLiteral("tracks")).toArray();
        QCOMPARE(list.size(), 2);
        // The pushed item carries a cover address under coverUrl, yet the answer is expected to
        // have cover_url as an empty string. The key has to be present, as the objects are
        // compared whole.
        QCOMPARE(list.at(1).toObject(), QJsonObject({{QStringLiteral("id"), 12},
                                                     {QStringLiteral("title"), QStringLiteral("S12")},
                                                     {QStringLiteral("artist"), QStringLiteral("A12")},
                                                     {QStringLiteral("album"), QStringLiteral("B")},
                                                     {QStringLiteral("duration"), 60},
                                                     {QStringLiteral("cover_url"), QString()}}));
    }

    // Removing and clearing stay local; adding goes to the room.
    void roomAddRemoveClear()
    {
        // The fake room keeps counting across this whole test after the one clearReceived, so the
        // numbers of playlist.add below are totals: 1 after the first addition and 2 after the
        // second.
        BridgeHarness h;
        h.queue().replacePlaylist(tracks(2), 0);
        QVERIFY(h.joinRoom());
        h.room().clearReceived();
        const QVariantMap roomPlaylist = h.roomClient().playlist();

        BridgeHarness::Answer a = h.call(QStringLiteral("add_to_queue"), args(R"({"music_id":2})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已加入房间临时队列：Night Drive - Demo Band"));
        // The answer for a room has no queue_size, which the local answer of the same tool does
        // have.
        QCOMPARE(a.structured.keys(), QStringList{QStringLiteral("track")});
        QTRY_COMPARE(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playlist.add")).size(), 1);

        scriptSearch(h.service(), 2);
        a = h.call(QStringLiteral("add_search_result_to_queue"), args(R"({"query":"x","index":2})"));
        // The track goes to the room, as the second playlist.add shows, but this tool uses the
        // same words as for the local queue.
        QCOMPARE(a.text, QStringLiteral("已加入播放队列：S502 - A502"));
        QTRY_COMPARE(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playlist.add")).size(), 2);
        // Neither addition may touch the local queue, which still holds its two original tracks.
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), QList<int>({101, 102}));

        a = h.call(QStringLiteral("remove_from_queue"), args(R"({"music_id":101})"));
        QCOMPARE(a.structured.value(QStringLiteral("queue_size")).toInt(), 1);
        QVERIFY(h.call(QStringLiteral("clear_queue")).ok);
        QVERIFY(h.queue().playlist().isEmpty());
        QVERIFY(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playlist.remove")).isEmpty());
        QVERIFY(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playlist.clear")).isEmpty());
        // The room's three entries and the two additions make five. Waiting for that size shows
        // that the additions came back to the client and that the local removals took nothing from
        // the room.
        QTRY_COMPARE(h.roomClient().playlist().value(QStringLiteral("items")).toList().size(), 5);
        Q_UNUSED(roomPlaylist)
    }

    // The room state when the lookup answers decides where the track goes.
    void roomStateTakenWhenTheLookupCompletes()
    {
        BridgeHarness h;
        QVERIFY(h.joinRoom());
        QList<FakeExchange*> held;
        // The handler stores the exchange and does not respond, which leaves the lookup open until
        // the test answers it. That gives time to change the room state in between.
        h.service().on("GET", QStringLiteral("/api/music/info/:id"), [&held](FakeExchange* ex) { held.append(ex); });
        // Uses start instead of call, because the test has to go on while the tool is still
        // waiting for its lookup.
        const auto answer = h.start(QStringLiteral("add_to_queue"), args(R"({"music_id":2})"));
        QTRY_COMPARE(held.size(), 1);
        QCOMPARE(answer->count, 0);
        h.room().closeRoom(QStringLiteral("demo"));
        // The lookup may be answered only after the bridge has noticed the closed room; otherwise
        // it would still be in the room and the track could go there.
        QTRY_VERIFY(!h.bridge().inRoom());
        // The answer carries the title S2 instead of the fake service's usual one for id 2, which
        // ties the added track to this held response.
        held.first()->respond(FakeResponse::ok(record(2)));
        const BridgeHarness::Answer a = h.finish(answer, QStringLiteral("add_to_queue"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已加入播放队列：S2 - A2"));
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), QList<int>{2});
        QCOMPARE(a.structured.value(QStringLiteral("queue_size")).toInt(), 1);
    }

    // A room item without an entry id cannot be selected: the tool says so
    // and sends nothing.
    void roomItemWithoutEntryId()
    {
        BridgeHarness h({.hooks = true});
        QVERIFY(h.joinRoom());
        // The null id makes an item that has a track but no entryId key. It is within the range,
        // so it gets a message of its own and not the one about the range.
        pushRoomQueue(h, {roomItem(QStringLiteral("e1"), 11), roomItem(QString(), 12)}, QStringLiteral("list_repeat"),
                      QStringLiteral("e1"));
        QTRY_COMPARE(h.roomClient().playlist().value(QStringLiteral("items")).toList().size(), 2);
        h.room().clearReceived();
        const BridgeHarness::Answer a = h.call(QStringLiteral("play_queue_index"), args(R"({"index":2})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("房间队列第 2 首无法播放"));
        QCOMPARE(a.structured, QJsonObject());
        // The valid call afterwards makes the silence of the first one testable: exactly one
        // playback.select arrives in total, and it names e1. Without it, an empty log might only
        // mean that a message was still on its way.
        QVERIFY(h.call(QStringLiteral("play_queue_index"), args(R"({"index":1})")).ok);
        QTRY_COMPARE(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playback.select")).size(), 1);
        QCOMPARE(h.room().receivedOf(QStringLiteral("control"), QStringLiteral("playback.select")).first()
                     .value(QStringLiteral("entryId")).toString(), QStringLiteral("e1"));
    }

    void queueThroughTheServer()
    {
        BridgeHarness h;
        h.queue().replacePlaylist(tracks(2), 1);
        McpServer server;
        server.setToolHost(&h.bridge());
        // Port 0 lets the system choose a free port, so the request below has to ask server.port()
        // for the real one, and the server must be started before that.
        QVERIFY(server.start(0, {}, false));
        const std::unique_ptr<RawHttpClient> reply(RawHttpClient::exchange(
            server.port(),
            RawHttpClient::post("/mcp", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_queue","arguments":{}}})")));
        QCOMPARE(reply->status(), 200);
        const QJsonObject result = QJsonDocument::fromJson(reply->body()).object().value(QStringLiteral("result")).toObject();
        // The current entry is the second on purpose: toInt() gives 0 for a missing key, so an
        // expected 0 would also pass if the structured part were absent.
        QCOMPARE(result.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("current_index")).toInt(), 1);
        QCOMPARE(result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("队列共 2 首，当前第 2 首"));
    }
};

// Supplies main with an application object, which the QTRY checks and the sockets need for their
// events. As the Q_OBJECT class is defined in a .cpp file, the generated .moc must be included
// after it.
QTEST_MAIN(TestQueueTools)
#include "tst_queuetools.moc"
