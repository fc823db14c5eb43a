// The local playlist tools on the bridge harness, with the program's real
// database file and the fake service for track lookups: listing, reading,
// creating, renaming, deleting, filling and playing local playlists.

#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/LibraryFault.h"
#include "support/SecondConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The same instance that the tools under test use: what a test writes through it is what they
// read, and what they store can be checked here.
PlaylistDatabase* db()
{
    return PlaylistDatabase::instance();
}

// Every local playlist (and with it every entry) removed.
void dropAllPlaylists()
{
    for (const LocalPlaylistInfo& p : db()->getAllPlaylists())
        db()->deletePlaylist(p.localId);
}

// Keeps the order of the array. An entry without a numeric id becomes 0 and so shows up in a
// comparison instead of being dropped.
QList<int> idsOf(const QJsonArray& tracks)
{
    QList<int> ids;
    for (const QJsonValue& t : tracks)
        ids << t.toObject().value(QStringLiteral("id")).toInt();
    return ids;
}

// What the store holds, in its own order, read past the tools. An id without a playlist gives an
// empty list, which remove() relies on.
QList<int> storedIds(int localId)
{
    QList<int> ids;
    for (const MusicInfo& m : db()->getPlaylistMusic(localId))
        ids << m.id;
    return ids;
}

// An id that no playlist has (ids are never given out twice).
int unusedId()
{
    // Creating and deleting a playlist reveals the id handed out last. The 100 on top leaves room
    // for playlists that the test creates afterwards: a probe of 7 gives 107, which a following
    // playlist 8 does not reach.
    const int probe = db()->createPlaylist(QStringLiteral("probe"), QString());
    db()->deletePlaylist(probe);
    return probe + 100;
}

} // namespace

// Tests prepare playlists straight in the store, call a tool by name through the harness, and then
// compare both the answer and what the store, the queue or the fake service holds afterwards.
// init() gives each row a store without playlists, which is why tests may count them from zero. A
// tool that needs no lookup answers before the call returns; adding a track that is not queued
// answers later, and addRefused() uses the gap between start() and finish() to change the store
// meanwhile.
class TestLocalPlaylistTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Done once, ahead of the first init(), because the standard locations depend on these names
    // and must not change after the database is opened.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void init()
    {
        // Reopening the file recreates a table that a test dropped.
        QVERIFY(db()->init());
        // Comes after the reopening, since deleting needs the tables that an earlier row may have
        // dropped. listNone() and create() count on finding no playlist.
        dropAllPlaylists();
    }

    // ---- Reading

    void listNone()
    {
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(QStringLiteral("list_local_playlists"));
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("本地歌单共 0 个"));
        // With nothing to list, the key is still there and holds an empty array.
        QCOMPARE(a.structured, args(R"({"playlists":[]})"));
    }

    // The seven keys of each playlist, in the store's order, with the count
    // of its entries.
    void listFields()
    {
        BridgeHarness h;
        // The markup in the name and the blanks in the description have to come back unchanged,
        // neither escaped nor trimmed.
        const int a = db()->createPlaylist(QStringLiteral("<b>夜</b>"), QStringLiteral(" 描述 "));
        const int b = db()->createPlaylist(QStringLiteral("空"), QString());
        QVERIFY(db()->addMusic(a, BridgeHarness::track(5)));
        QVERIFY(db()->addMusic(a, BridgeHarness::track(6)));
        // The cover is set in the file through another connection. Track 6 was added second, so a
        // tool that simply took the first entry as the cover would answer 5 and fail.
        QVERIFY(SecondConnection::exec({QStringLiteral("UPDATE playlists SET cover_music_id = 6 WHERE local_id = %1").arg(a)}));

        const BridgeHarness::Answer answer = h.call(QStringLiteral("list_local_playlists"));
        QCOMPARE(answer.text, QStringLiteral("本地歌单共 2 个"));
        const QJsonArray playlists = answer.structured.value(QStringLiteral("playlists")).toArray();
        // The expected order is asked from the store rather than assumed, so the test holds for
        // whatever sorting getAllPlaylists() applies.
        QList<int> order;
        for (const LocalPlaylistInfo& p : db()->getAllPlaylists())
            order << p.localId;
        QList<int> listed;
        for (const QJsonValue& p : playlists)
            listed << p.toObject().value(QStringLiteral("local_id")).toInt();
        QCOMPARE(listed, order);

        // The two times cannot be known beforehand, so they are read back from the store.
        const LocalPlaylistInfo stored = db()->getPlaylist(a);
        // The lists of ids were found equal just above, so an index in the one is valid in the
        // other.
        const QJsonObject first = playlists.at(order.indexOf(a)).toObject();
        QCOMPARE(first, QJsonObject({{QStringLiteral("local_id"), a},
                                     {QStringLiteral("name"), QStringLiteral("<b>夜</b>")},
                                     {QStringLiteral("description"), QStringLiteral(" 描述 ")},
                                     {QStringLiteral("cover_music_id"), 6},
                                     {QStringLiteral("track_count"), 2},
                                     {QStringLiteral("created_at"), stored.createdAt},
                                     {QStringLiteral("updated_at"), stored.updatedAt}}));
        // Without this, times that were empty in both the store and the answer would pass as
        // equal.
        QVERIFY(!stored.createdAt.isEmpty());
        QCOMPARE(playlists.at(order.indexOf(b)).toObject().value(QStringLiteral("track_count")).toInt(), 0);
    }

    // Entries in the order they were added; an id without a playlist reads
    // as an empty one.
    void tracks_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QList<int>>("ids");
        // Neither rising nor falling, so sorting by id in either direction would be noticed.
        QTest::newRow("three entries") << true << QList<int>{9, 2, 7};
        QTest::newRow("empty playlist") << true << QList<int>{};
        QTest::newRow("unknown id") << false << QList<int>{};
    }

    void tracks()
    {
        QFETCH(bool, exists);
        QFETCH(QList<int>, ids);
        BridgeHarness h;
        // Stays in use when the row has no playlist; otherwise the id of a real one replaces it.
        int localId = unusedId();
        if (exists) {
            localId = db()->createPlaylist(QStringLiteral("p"), QString());
            for (int id : ids)
                QVERIFY(db()->addMusic(localId, BridgeHarness::track(id)));
        }
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_local_playlist_tracks"),
                                               QJsonObject{{QStringLiteral("local_id"), localId}});
        // Reading an unknown id succeeds with a count of 0 and the id echoed, unlike updating or
        // deleting one.
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("本地歌单共 %1 首曲目").arg(ids.size()));
        QCOMPARE(a.structured.value(QStringLiteral("local_id")).toInt(), localId);
        const QJsonArray tracks = a.structured.value(QStringLiteral("tracks")).toArray();
        QCOMPARE(idsOf(tracks), ids);
        // One entry is compared in full; the others are covered by their ids. An empty array has
        // no first entry to take.
        if (!ids.isEmpty())
            QCOMPARE(tracks.first().toObject(), McpBridge::trackJson(BridgeHarness::track(ids.first())));
    }

    // ---- Creating, renaming, deleting

    void create_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description"); // as stored
        // The name is trimmed, while the description is stored with its blanks.
        QTest::newRow("blanks around the name") << QByteArray(R"({"name":"  晨跑  ","description":"  早上 六点 "})")
                                                << true << "已创建本地歌单：晨跑" << "  早上 六点 ";
        QTest::newRow("no description") << QByteArray(R"({"name":"晨跑"})") << true << "已创建本地歌单：晨跑" << "";
        // A description of the wrong type does not stop the call; it counts as none, and an empty
        // text is stored.
        QTest::newRow("description not a text") << QByteArray(R"({"name":"晨跑","description":7})") << true
                                                << "已创建本地歌单：晨跑" << "";
        // Blank, numeric and absent names share one answer, so a name is usable only if it is a
        // text with something besides blanks.
        QTest::newRow("blank name") << QByteArray(R"({"name":"   ","description":"d"})") << false << "缺少参数 name" << "";
        QTest::newRow("numeric name") << QByteArray(R"({"name":42})") << false << "缺少参数 name" << "";
        QTest::newRow("no name") << QByteArray(R"({"description":"d"})") << false << "缺少参数 name" << "";
    }

    void create()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QString, description);
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(QStringLiteral("create_local_playlist"), args(arguments));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        const QList<LocalPlaylistInfo> all = db()->getAllPlaylists();
        // A refused call must have stored nothing. Returning here also keeps the checks below from
        // taking the first of an empty list.
        if (!ok) {
            QCOMPARE(a.structured, QJsonObject());
            QCOMPARE(all.size(), 0);
            return;
        }
        QCOMPARE(all.size(), 1);
        // The new id is not predictable, so it is compared with the one playlist in the store. The
        // name is echoed in its trimmed form.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("local_id"), all.first().localId},
                                            {QStringLiteral("name"), QStringLiteral("晨跑")}}));
        QCOMPARE(all.first().name, QStringLiteral("晨跑"));
        QCOMPARE(all.first().description, description);
    }

    void createTwiceMakesTwo()
    {
        BridgeHarness h;
        // Names need not be unique: the second call neither fails nor returns the first playlist.
        const int first = h.call(QStringLiteral("create_local_playlist"), args(R"({"name":"同名"})"))
                              .structured.value(QStringLiteral("local_id")).toInt();
        const int second = h.call(QStringLiteral("create_local_playlist"), args(R"({"name":"同名"})"))
                               .structured.value(QStringLiteral("local_id")).toInt();
        // A missing local_id reads as 0, so asking for at least 1 also catches a call that failed.
        QVERIFY(first >= 1 && second >= 1 && first != second);
        QCOMPARE(db()->getAllPlaylists().size(), 2);
    }

    // Only the keys present change; presence counts, not the value; the
    // name is stored and echoed as sent.
    void update_data()
    {
        QTest::addColumn<QByteArray>("change"); // merged with the playlist's local_id
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");        // stored afterwards
        QTest::addColumn<QString>("description"); // stored afterwards
        // The answer names the playlist even when the name was not sent, so it has to come from
        // the store.
        QTest::newRow("only description") << QByteArray(R"({"description":"新描述"})") << true << "本地歌单已更新：旧名"
                                          << "旧名" << "新描述";
        // Here blanks around the name survive, although create_local_playlist strips them.
        QTest::newRow("only name, blanks kept") << QByteArray(R"({"name":"  新名 "})") << true
                                                << "本地歌单已更新：  新名 " << "  新名 " << "旧描述";
        QTest::newRow("both") << QByteArray(R"({"name":"甲","description":""})") << true << "本地歌单已更新：甲" << "甲" << "";
        // The key is present, so the description changes; null is not a text and is stored as an
        // empty one.
        QTest::newRow("description null") << QByteArray(R"({"description":null})") << true << "本地歌单已更新：旧名"
                                          << "旧名" << "";
        // A key the tool does not know does not count as a change.
        QTest::newRow("neither") << QByteArray(R"({"other":1})") << false << "至少提供 name 或 description" << "旧名"
                                 << "旧描述";
        // The bad name refuses the whole call: the description sent along is not stored either.
        QTest::newRow("blank name") << QByteArray(R"({"name":"   ","description":"x"})") << false << "歌单名称不能为空"
                                    << "旧名" << "旧描述";
        // A null or a number is present but holds no text, so it is treated like a blank name and
        // not like an absent one.
        QTest::newRow("name null") << QByteArray(R"({"name":null})") << false << "歌单名称不能为空" << "旧名" << "旧描述";
        QTest::newRow("name a number") << QByteArray(R"({"name":5})") << false << "歌单名称不能为空" << "旧名" << "旧描述";
    }

    void update()
    {
        QFETCH(QByteArray, change);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, description);
        BridgeHarness h;
        const int localId = db()->createPlaylist(QStringLiteral("旧名"), QStringLiteral("旧描述"));
        QJsonObject arguments = args(change);
        // Added here because the id is known only once the playlist exists, after the rows were
        // built.
        arguments.insert(QStringLiteral("local_id"), localId);
        const BridgeHarness::Answer a = h.call(QStringLiteral("update_local_playlist"), arguments);
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        // A success echoes both fields as they now stand, including one that was not sent.
        QCOMPARE(a.structured, ok ? QJsonObject({{QStringLiteral("local_id"), localId},
                                                 {QStringLiteral("name"), name},
                                                 {QStringLiteral("description"), description}})
                                  : QJsonObject());
        // Read back after refusals too, where the row expects the old name and description.
        const LocalPlaylistInfo stored = db()->getPlaylist(localId);
        QCOMPARE(stored.name, name);
        QCOMPARE(stored.description, description);
    }

    void updateRefusals_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("no local_id") << QByteArray(R"({"name":"a"})") << "缺少参数 local_id";
        QTest::newRow("local_id 0") << QByteArray(R"({"local_id":0,"name":"a"})") << "参数 local_id 必须是正整数";
        // A number inside a text is not converted; the argument has to be a JSON number.
        QTest::newRow("local_id a text") << QByteArray(R"({"local_id":"3","name":"a"})") << "参数 local_id 必须是正整数";
        // The playlist is looked for before the keys are.
        QTest::newRow("no such playlist") << QByteArray(R"({"local_id":UNUSED})") << "本地歌单不存在：UNUSED";
    }

    void updateRefusals()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h;
        // The rows are built before any playlist is made, so they carry the word UNUSED, and the
        // same id is put into the arguments and the expected text. Until then the last row is not
        // valid JSON.
        const QByteArray unused = QByteArray::number(unusedId());
        const BridgeHarness::Answer a =
            h.call(QStringLiteral("update_local_playlist"), args(arguments.replace("UNUSED", unused)));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text.replace(QStringLiteral("UNUSED"), QString::fromLatin1(unused)));
        QCOMPARE(a.structured, QJsonObject());
    }

    void deletePlaylist()
    {
        BridgeHarness h;
        const int localId = db()->createPlaylist(QStringLiteral("p"), QString());
        // The playlist has an entry, so the test also shows that deleting takes the entries along.
        QVERIFY(db()->addMusic(localId, BridgeHarness::track(3)));
        BridgeHarness::Answer a = h.call(QStringLiteral("delete_local_playlist"), QJsonObject{{QStringLiteral("local_id"), localId}});
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已删除本地歌单 %1").arg(localId));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("local_id"), localId}}));
        // getPlaylist() answers an unknown id with a record whose localId is 0.
        QCOMPARE(db()->getPlaylist(localId).localId, 0);
        QCOMPARE(db()->getPlaylistMusicCount(localId), 0);

        // Gone already: an unknown id.
        a = h.call(QStringLiteral("delete_local_playlist"), QJsonObject{{QStringLiteral("local_id"), localId}});
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("删除本地歌单失败"));
        QCOMPARE(a.structured, QJsonObject());
    }

    // ---- Adding and removing tracks

    // Both ids are read, local_id first, before anything is looked up.
    void trackArguments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        // The two tools must refuse bad ids with the same words, so they share one set of rows.
        for (const char* name : {"add_music_to_local_playlist", "remove_music_from_local_playlist"}) {
            // Needed for the + below: two plain character pointers cannot be joined that way.
            const QByteArray n(name);
            QTest::newRow(n + ", music_id 0") << name << QByteArray(R"({"local_id":LOCAL,"music_id":0})")
                                              << "参数 music_id 必须是正整数";
            QTest::newRow(n + ", no music_id") << name << QByteArray(R"({"local_id":LOCAL})") << "缺少参数 music_id";
            QTest::newRow(n + ", no local_id") << name << QByteArray(R"({"music_id":1})") << "缺少参数 local_id";
            // Both ids are wrong here, and the answer speaks of local_id, which fixes the order of
            // reading.
            QTest::newRow(n + ", no local_id, bad music_id") << name << QByteArray(R"({"music_id":-1})")
                                                             << "缺少参数 local_id";
            // A positive number with a fraction is refused, not rounded to 2 or 3.
            QTest::newRow(n + ", local_id 2.5") << name << QByteArray(R"({"local_id":2.5,"music_id":1})")
                                                << "参数 local_id 必须是正整数";
        }
    }

    void trackArguments()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h;
        const int localId = db()->createPlaylist(QStringLiteral("p"), QString());
        const BridgeHarness::Answer a =
            h.call(name, args(arguments.replace("LOCAL", QByteArray::number(localId))));
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        // The ids are refused before any lookup, so no request goes out and the playlist stays
        // empty.
        QCOMPARE(h.service().requestCount(), 0);
        QCOMPARE(db()->getPlaylistMusicCount(localId), 0);
    }

    // A track in the play queue is stored at once as the queue holds it; any
    // other is looked up on the service first. Added twice, it is held once
    // and both answers are successes.
    void addTwice_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("from the play queue") << true;
        QTest::newRow("from the service") << false;
    }

    void addTwice()
    {
        QFETCH(bool, queued);
        BridgeHarness h;
        const int localId = db()->createPlaylist(QStringLiteral("p"), QString());
        // Taken from the fake service's own catalogue, so that the lookup can find it when the
        // track is not queued.
        const FakeMusicCatalogue::Track demo = FakeMusicCatalogue::tracks().at(1);
        // The title differs from the catalogue's, so the stored title shows whether the queue or
        // the service supplied the track.
        MusicInfo expected = BridgeHarness::track(demo.id, QStringLiteral("队列里的"));
        if (queued)
            h.queue().addToPlaylist(expected);
        const QJsonObject ids{{QStringLiteral("local_id"), localId}, {QStringLiteral("music_id"), demo.id}};
        for (int round = 0; round < 2; ++round) {
            const BridgeHarness::Answer a = h.call(QStringLiteral("add_music_to_local_playlist"), ids);
            QVERIFY2(a.ok, qPrintable(a.text));
            // From the queue the answer is there at once; with a lookup it arrives after the call
            // has returned.
            QCOMPARE(a.beforeReturn, queued);
            QCOMPARE(a.text, QStringLiteral("已把曲目 %1 加入本地歌单 %2").arg(demo.id).arg(localId));
            QCOMPARE(a.structured, ids);
        }
        const QList<MusicInfo> stored = db()->getPlaylistMusic(localId);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().id, demo.id);
        QCOMPARE(stored.first().title, queued ? expected.title : demo.title);
        QCOMPARE(stored.first().artist, queued ? expected.artist : demo.artist);
        // Two rounds make two requests: the second one is looked up again even though the playlist
        // already holds the track. A queued track needs none.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/music/info/%1").arg(demo.id)).size(), queued ? 0 : 2);
    }

    // A local_id without a playlist, also one deleted while the lookup was
    // pending, is refused when the track would be stored; a store that
    // refuses for another reason is a failure too.
    void addRefused_data()
    {
        // "before" and "during" say when the playlist is deleted in relation to the lookup;
        // "broken" keeps the playlist but takes away the table for its entries.
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("no such playlist") << "before" << "本地歌单不存在：%1";
        QTest::newRow("deleted during the lookup") << "during" << "本地歌单不存在：%1";
        QTest::newRow("store refuses") << "broken" << "加入本地歌单失败";
    }

    void addRefused()
    {
        QFETCH(QString, when);
        QFETCH(QString, text);
        BridgeHarness h;
        // Made in every row, so the missing playlist is one whose id was valid once.
        const int localId = db()->createPlaylist(QStringLiteral("p"), QString());
        if (when == QLatin1String("before"))
            QVERIFY(db()->deletePlaylist(localId));
        if (when == QLatin1String("broken"))
            QVERIFY(SecondConnection::exec({QStringLiteral("DROP TABLE playlist_music")}));
        // start() hands back the pending call without waiting for the answer, which lets the test
        // act on the store before finish() collects it.
        const auto pending = h.start(QStringLiteral("add_music_to_local_playlist"),
                                     QJsonObject{{QStringLiteral("local_id"), localId}, {QStringLiteral("music_id"), 1}});
        QCOMPARE(pending->count, 0); // the lookup is on its way
        // This has to sit between start() and finish(); any earlier and the row would repeat the
        // "before" case.
        if (when == QLatin1String("during"))
            QVERIFY(db()->deletePlaylist(localId));
        const BridgeHarness::Answer a = h.finish(pending, QStringLiteral("add_music_to_local_playlist"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text.arg(localId));
        QCOMPARE(a.structured, QJsonObject());
        // One request in every row, even where the playlist was gone from the start: the track is
        // looked up first, and the playlist matters only when storing.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/music/info/1")).size(), 1);
    }

    // Removing answers the same whether the track was there or not; only a
    // missing playlist is refused.
    void remove_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("musicId");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("left");
        // The playlist starts as 4, 8. Removing 4 leaves 8, while removing 5 leaves both and is
        // still a success.
        QTest::newRow("held") << true << 4 << true << QList<int>{8};
        QTest::newRow("not held") << true << 5 << true << QList<int>{4, 8};
        QTest::newRow("no such playlist") << false << 4 << false << QList<int>{};
    }

    void remove()
    {
        QFETCH(bool, exists);
        QFETCH(int, musicId);
        QFETCH(bool, ok);
        QFETCH(QList<int>, left);
        BridgeHarness h;
        int localId = unusedId();
        if (exists) {
            localId = db()->createPlaylist(QStringLiteral("p"), QString());
            QVERIFY(db()->addMusic(localId, BridgeHarness::track(4)));
            QVERIFY(db()->addMusic(localId, BridgeHarness::track(8)));
        }
        const QJsonObject ids{{QStringLiteral("local_id"), localId}, {QStringLiteral("music_id"), musicId}};
        const BridgeHarness::Answer a = h.call(QStringLiteral("remove_music_from_local_playlist"), ids);
        // No lookup is needed to remove a track, so the answer is immediate in all three rows.
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, ok ? QStringLiteral("已把曲目 %1 移出本地歌单 %2").arg(musicId).arg(localId)
                            : QStringLiteral("本地歌单不存在：%1").arg(localId));
        QCOMPARE(a.structured, ok ? ids : QJsonObject());
        // For the missing playlist the store reads as empty, which is what its row expects.
        QCOMPARE(storedIds(localId), left);
    }

    // A removal the library refuses keeps the track, and the answer says so
    // with why and where.
    void removeRefusedByTheLibrary()
    {
        BridgeHarness h;
        const int localId = db()->createPlaylist(QStringLiteral("p"), QString());
        QVERIFY(db()->addMusic(localId, BridgeHarness::track(4)));
        // Comes after the playlist and its entry are written, since those writes need a library
        // that accepts them.
        QVERIFY(LibraryFault::readOnly());
        const QJsonObject ids{{QStringLiteral("local_id"), localId}, {QStringLiteral("music_id"), 4}};
        BridgeHarness::Answer a = h.call(QStringLiteral("remove_music_from_local_playlist"), ids);
        QVERIFY(!a.ok);
        // The path is filled in last, so a percent sign within it cannot be mistaken for one of
        // the markers.
        QCOMPARE(a.text, QStringLiteral("未能把曲目 4 移出本地歌单 %1（资料库不可写入：%2）")
                             .arg(localId)
                             .arg(db()->filePath()));
        QCOMPARE(a.structured, QJsonObject());
        // The refusal alone is not enough: the entry must still be readable in the store.
        QCOMPARE(storedIds(localId), QList<int>({4}));

        // The same call then succeeds, so the earlier refusal came from the library's state and
        // left nothing behind that blocks a later removal.
        QVERIFY(LibraryFault::lift());
        a = h.call(QStringLiteral("remove_music_from_local_playlist"), ids);
        QVERIFY(a.ok);
        QCOMPARE(storedIds(localId), QList<int>());
    }

    // ---- Playing

    void play()
    {
        BridgeHarness h;
        const int localId = db()->createPlaylist(QStringLiteral("p"), QString());
        // Not in the order of their ids, so the checks below show that playing follows the order
        // in which tracks were added.
        for (int id : {12, 11, 13})
            QVERIFY(db()->addMusic(localId, BridgeHarness::track(id)));
        const BridgeHarness::Answer a =
            h.call(QStringLiteral("play_local_playlist"), QJsonObject{{QStringLiteral("local_id"), localId}});
        QVERIFY(a.ok);
        // Playback begins with the entry added first, 12, and not with the lowest id, 11. The
        // title and artist are those the harness gives a track by default.
        QCOMPARE(a.text, QStringLiteral("开始播放本地歌单（共 3 首）：T12 - Artist"));
        QCOMPARE(a.structured.value(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(a.structured.value(QStringLiteral("index")).toInt(), 0);
        QCOMPARE(a.structured.value(QStringLiteral("track")).toObject(), McpBridge::trackJson(BridgeHarness::track(12)));
        QList<int> queued;
        for (const MusicInfo& m : h.queue().playlist())
            queued << m.id;
        // The parentheses keep the macro from reading the commas inside the braces as separate
        // arguments.
        QCOMPARE(queued, (QList<int>{12, 11, 13}));
        QCOMPARE(h.queue().currentIndex(), 0);
    }

    // An empty playlist or an id without one leaves the queue and the
    // window alone.
    void playNothing_data()
    {
        QTest::addColumn<bool>("exists");
        // One answer covers both cases: a playlist without entries and an id without a playlist
        // are not told apart.
        QTest::newRow("empty playlist") << true;
        QTest::newRow("unknown id") << false;
    }

    void playNothing()
    {
        QFETCH(bool, exists);
        BridgeHarness h({.hooks = true});
        // A track is queued beforehand and the hooks are connected, so emptying the queue or
        // starting playback by mistake would both be seen.
        h.queue().replacePlaylist({BridgeHarness::track(77, QStringLiteral("留着"))}, 0);
        const int localId = exists ? db()->createPlaylist(QStringLiteral("p"), QString()) : unusedId();
        const BridgeHarness::Answer a =
            h.call(QStringLiteral("play_local_playlist"), QJsonObject{{QStringLiteral("local_id"), localId}});
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("本地歌单中没有可播放的曲目"));
        QCOMPARE(a.structured, QJsonObject());
        // Size and id together show that track 77 was neither removed, replaced nor joined by
        // another.
        QCOMPARE(h.queue().playlist().size(), 1);
        QCOMPARE(h.queue().playlist().first().id, 77);
        QCOMPARE(h.hooksCalled(), QStringList());
    }
};

// Supplies main() with an application object, which has to exist before the slots run. The moc
// output for the class follows, as the class is defined in this .cpp file.
QTEST_MAIN(TestLocalPlaylistTools)
#include "tst_localplaylisttools.moc"
