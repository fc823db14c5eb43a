/*
 * Checks the entries SongMenuBuilder builds for a song's context menu and the queue operations
 * behind them, with fake servers standing in for the music service and the shared room. The menu
 * test is table driven and touches no queue, while the other tests run the queue calls either with
 * no room joined, where the PlaylistManager queue changes, or inside a room, where controls go to
 * the fake server. Both the queue and the room client are process-wide singletons, so init()
 * empties the first and cleanup() leaves the room. Room tests join, drop the messages of the join,
 * act, and then collect what was sent.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongMenuBuilder.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

MusicInfo online(int id)
{
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("Song %1").arg(id);
    return m;
}

MusicInfo local(int id, const QString& path)
{
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("Local");
    m.localPath = path;
    return m;
}

// Keeps the queue's order, so one comparison checks membership, position and repeats together.
QList<int> queuedIds()
{
    QList<int> ids;
    for (const MusicInfo& m : PlaylistManager::instance()->playlist())
        ids << m.id;
    return ids;
}

// A message without an action gives an empty string, which fails the caller's comparison.
QString actionOf(const QJsonObject& message)
{
    return message.value(QStringLiteral("action")).toString();
}

} // namespace

class TestSongMenuBuilder : public QObject
{
    Q_OBJECT

private:
    // Declared before the room, so it is destroyed after the room that init() installs on it.
    FakeMusicService m_service;
    FakeTogetherRoom m_room;
    // Set by joinRoom(); roomQueue() uses it to look up the server's own state of that room.
    QString m_roomId;
    QTemporaryDir m_files;

    // Joins the program's room client to a fresh room holding `queue` and
    // waits until the client has the room's queue.
    bool joinRoom(const QList<int>& queue)
    {
        // The queue is filled before the client joins, so the room already holds it when the
        // client connects.
        m_roomId = m_room.createRoom();
        m_room.setQueue(m_roomId, queue);
        TogetherRoomClient* client = TogetherRoomClient::instance();
        client->joinRoom(m_roomId);
        // A missing items value reads as an empty list, so for an empty queue the size check alone
        // proves nothing; the connection and the received clock message then carry the wait.
        return QTest::qWaitFor(
            [&] {
                return client->isConnected()
                    && client->playlist().value(QStringLiteral("items")).toList().size() == queue.size()
                    && !m_room.receivedOf(QStringLiteral("clock")).isEmpty();
            },
            10000);
    }

    // The room controls received up to a marker control sent now; the marker
    // itself is left out. Shows that nothing else was sent before it.
    QList<QJsonObject> controlsUpToMarker()
    {
        // Outside the ids the tests use for songs, so no real control can be taken for the marker.
        const int marker = 987654;
        TogetherRoomClient::instance()->queueAsNext(marker);
        QList<QJsonObject> out;
        const bool arrived = QTest::qWaitFor(
            [&] {
                // Only the newest control is compared. One without a trackId, such as a removal,
                // reads as 0 and doesn't match.
                const QList<QJsonObject> all = m_room.receivedOf(QStringLiteral("control"));
                return !all.isEmpty() && all.last().value(QStringLiteral("trackId")).toInt() == marker;
            },
            10000);
        // QVERIFY can't be used here because it returns no value, so a timeout gives back one
        // made-up control. It fails the caller's checks on size or action, and its text tells why.
        if (!arrived)
            return {QJsonObject{{QStringLiteral("action"), QStringLiteral("<marker never arrived>")}}};
        out = m_room.receivedOf(QStringLiteral("control"));
        out.removeLast();
        // Clearing the record lets a later call start from nothing, without the controls returned
        // here.
        m_room.clearReceived();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        // Both servers must listen before init() hands the service's base URL to the program.
        QVERIFY(m_service.listen());
        QVERIFY(m_room.listen());
        TogetherRoomClient::instance()->setReconnectIntervalMs(10);
    }

    // Qt Test calls this before each data row as well as each plain test, so the rows of
    // roomAddMany start with an empty queue and no room from the row before.
    void init()
    {
        m_service.reset();
        m_room.reset();
        m_room.install(m_service);
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QStringLiteral("tk"));
        PlaylistManager::instance()->clearPlaylist();
    }

    void cleanup()
    {
        TogetherRoomClient::instance()->leaveRoom();
        // Waits for the old socket to close, so a late message from it can't land in the next
        // test's record.
        QTRY_COMPARE(m_room.openSocketCount(), 0);
    }

    // The bits differ by column: favourite is 1 in flags and show but 2 in handlers, where
    // play-next takes the lowest bit. For example, flags 3 means favourited and queued, which
    // turns the icons into Favorite and Delete.
    void buildStandard_data()
    {
        QTest::addColumn<MusicInfo>("song");
        QTest::addColumn<int>("flags");    // bits: 1 favorited, 2 inQueue, 4 downloaded
        QTest::addColumn<int>("show");     // bits: 1 favourite, 2 queue, 4 download
        QTest::addColumn<int>("handlers"); // bits: 1 playNext, 2 favourite, 4 queue, 8 download
        QTest::addColumn<QStringList>("icons");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("runs"); // the handler bit each entry runs

        const MusicInfo none;
        const MusicInfo song = online(9);
        const MusicInfo file = local(-4, QStringLiteral("/music/a.mp3"));
        // Everything is offered, yet a song with neither an id nor a path gets no entries at all.
        QTest::newRow("id 0 without a path") << none << 0 << 7 << 15 << QStringList() << QStringList() << QList<int>();
        QTest::newRow("online, all offered")
            << song << 0 << 7 << 15 << QStringList{"PlayNext", "FavoriteBorder", "PlaylistAdd", "Download"}
            << QStringList{"playNext", "favorite", "addToQueue", "downloadMusic"} << QList<int>{1, 2, 4, 8};
        QTest::newRow("online, favourite and queued")
            << song << 3 << 7 << 15 << QStringList{"PlayNext", "Favorite", "Delete", "Download"}
            << QStringList{"playNext", "unfavorite", "removeFromQueue", "downloadMusic"} << QList<int>{1, 2, 4, 8};
        // A song that is already a file gets no download entry, though both its flag and its
        // handler are set.
        QTest::newRow("local song") << file << 0 << 7 << 15 << QStringList{"PlayNext", "FavoriteBorder", "PlaylistAdd"}
                                    << QStringList{"playNext", "favorite", "addToQueue"} << QList<int>{1, 2, 4};
        QTest::newRow("downloaded") << song << 4 << 7 << 15 << QStringList{"PlayNext", "FavoriteBorder", "PlaylistAdd"}
                                    << QStringList{"playNext", "favorite", "addToQueue"} << QList<int>{1, 2, 4};
        QTest::newRow("download not shown")
            << song << 0 << 3 << 15 << QStringList{"PlayNext", "FavoriteBorder", "PlaylistAdd"}
            << QStringList{"playNext", "favorite", "addToQueue"} << QList<int>{1, 2, 4};
        // An optional entry needs its show flag and its handler. Here show is 7 but only play-next
        // has a handler; the next row has the handlers 2 + 4 + 8 = 14 and no flags.
        QTest::newRow("flags without handlers") << song << 0 << 7 << 1 << QStringList{"PlayNext"}
                                                << QStringList{"playNext"} << QList<int>{1};
        QTest::newRow("handlers without flags") << song << 0 << 0 << 14 << QStringList() << QStringList()
                                                << QList<int>();
        QTest::newRow("no play-next handler") << song << 0 << 2 << 4 << QStringList{"PlaylistAdd"}
                                              << QStringList{"addToQueue"} << QList<int>{4};
    }

    void buildStandard()
    {
        QFETCH(MusicInfo, song);
        QFETCH(int, flags);
        QFETCH(int, show);
        QFETCH(int, handlers);
        QFETCH(QStringList, icons);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, runs);

        SongMenuBuilder::State state;
        state.favorited = flags & 1;
        state.inQueue = flags & 2;
        state.downloaded = flags & 4;
        state.showFavorite = show & 1;
        state.showQueue = show & 2;
        state.showDownload = show & 4;
        // Each handler writes its own bit here, which shows which handler an entry really runs.
        int ran = 0;
        // A handler whose bit is clear stays unset, which tells the builder that the action isn't
        // available.
        SongMenuBuilder::Handlers h;
        if (handlers & 1)
            h.playNext = [&] { ran = 1; };
        if (handlers & 2)
            h.toggleFavorite = [&] { ran = 2; };
        if (handlers & 4)
            h.toggleQueue = [&] { ran = 4; };
        if (handlers & 8)
            h.download = [&] { ran = 8; };

        const QList<SongContextMenuPopup::Entry> entries = SongMenuBuilder::buildStandard(song, state, h);
        QStringList gotIcons;
        QStringList gotTexts;
        QStringList expectedTexts;
        // Expected texts go through the translator, so the test doesn't depend on the active
        // language.
        for (const QString& key : keys)
            expectedTexts << I18n::instance()->tr(key);
        QList<int> gotRuns;
        for (const SongContextMenuPopup::Entry& e : entries) {
            gotIcons << QString::fromLatin1(e.icon);
            gotTexts << e.text;
            // Entries that don't apply are left out of the list, not shown greyed.
            QVERIFY(!e.disabled);
            // Reset before each run, so an action that calls nothing records 0 and not the bit of
            // the entry before.
            ran = 0;
            e.action();
            gotRuns << ran;
        }
        QCOMPARE(gotIcons, icons);
        QCOMPARE(gotTexts, expectedTexts);
        QCOMPARE(gotRuns, runs);
    }

    void localQueue()
    {
        PlaylistManager* queue = PlaylistManager::instance();
        const QString path = m_files.filePath(QStringLiteral("b.flac"));
        QVERIFY(TestFiles::write(path, QByteArray("fLaC")));
        const MusicInfo file = local(-5, path);
        queue->addToPlaylist(online(1));
        queue->addToPlaylist(file);
        queue->addToPlaylist(online(2));
        // Makes song 1 the current one; the play-next check below counts its position from here.
        queue->setCurrentIndex(0);

        QVERIFY(SongMenuBuilder::queueContains(2));
        QVERIFY(!SongMenuBuilder::queueContains(3));
        QVERIFY(!SongMenuBuilder::queueContains(0));
        // The file with id -5 is in the queue, but a lookup by id doesn't report it.
        QVERIFY(!SongMenuBuilder::queueContains(-5));

        // An absent song is appended at the end, and a queued online song is taken out.
        SongMenuBuilder::toggleQueue(online(3));
        QCOMPARE(queuedIds(), (QList<int>{1, -5, 2, 3}));
        SongMenuBuilder::toggleQueue(online(2));
        QCOMPARE(queuedIds(), (QList<int>{1, -5, 3}));
        SongMenuBuilder::toggleQueue(file); // already queued: stays once
        QCOMPARE(queuedIds(), (QList<int>{1, -5, 3}));
        SongMenuBuilder::toggleQueue(MusicInfo()); // not addressable
        SongMenuBuilder::playNextNow(MusicInfo());
        QCOMPARE(queuedIds(), (QList<int>{1, -5, 3}));

        // Song 3 is already last in 1, -5, 3. It moves to just behind the current song 1 and isn't
        // added a second time, giving 1, 3, -5.
        SongMenuBuilder::playNextNow(online(3));
        QCOMPARE(queuedIds(), (QList<int>{1, 3, -5}));

        // An arbitrary start value: outside a room the call returns false and must leave the count
        // as it was.
        int count = 77;
        QVERIFY(!SongMenuBuilder::addManyToTogetherQueue({online(8)}, &count));
        QCOMPARE(count, 77);
        QCOMPARE(queuedIds(), (QList<int>{1, 3, -5}));
    }

    // In a room, every operation reads the room's queue and sends controls;
    // the local queue is never touched and local files are never sent.
    void roomQueue()
    {
        PlaylistManager::instance()->addToPlaylist(online(40));
        // Track 5 is there twice, so a removal has to name one entry and not just a track.
        QVERIFY(joinRoom({5, 7, 5}));
        const QJsonArray items = m_room.roomState(m_roomId)
                                     .value(QStringLiteral("playlist"))
                                     .toObject()
                                     .value(QStringLiteral("items"))
                                     .toArray();
        // Entry ids belong to the room, so the expected one is read from the server's state and
        // not made up here.
        const QString firstFive = items.at(0).toObject().value(QStringLiteral("entryId")).toString();
        QVERIFY(!firstFive.isEmpty());
        m_room.clearReceived();

        QVERIFY(SongMenuBuilder::queueContains(7));
        QVERIFY(!SongMenuBuilder::queueContains(40)); // only in the local queue
        QVERIFY(!SongMenuBuilder::queueContains(0));

        // Song 5 is in the room, so toggling removes it; song 9 isn't, so toggling adds it.
        SongMenuBuilder::toggleQueue(online(5));
        SongMenuBuilder::toggleQueue(online(9));
        SongMenuBuilder::toggleQueue(local(-3, QStringLiteral("/music/c.mp3")));
        SongMenuBuilder::playNextNow(local(-3, QStringLiteral("/music/c.mp3")));
        // Song 7 is already in the room, yet one addNext control is sent with no removal before
        // it.
        SongMenuBuilder::playNextNow(online(7));
        const QList<QJsonObject> sent = controlsUpToMarker();
        // Five calls give three controls, as the two for the local file send nothing.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(actionOf(sent.at(0)), QStringLiteral("playlist.remove"));
        // Of the two entries for track 5, the first is the one removed.
        QCOMPARE(sent.at(0).value(QStringLiteral("entryId")).toString(), firstFive);
        QCOMPARE(actionOf(sent.at(1)), QStringLiteral("playlist.add"));
        QCOMPARE(sent.at(1).value(QStringLiteral("trackId")).toInt(), 9);
        QCOMPARE(actionOf(sent.at(2)), QStringLiteral("playlist.addNext"));
        QCOMPARE(sent.at(2).value(QStringLiteral("trackId")).toInt(), 7);

        QCOMPARE(queuedIds(), QList<int>{40});
    }

    void roomAddMany_data()
    {
        QTest::addColumn<QList<int>>("ids"); // negative: a local file
        QTest::addColumn<QList<int>>("expected");

        QList<int> many;
        for (int i = 1; i <= 250; ++i)
            many << i;
        // One call sends at most 200 songs, the first ones in list order.
        QTest::newRow("250 songs") << many << many.mid(0, 200);
        // From 3, 4, 3, -2, 4, 5 the first of each online id is kept and the local -2 dropped,
        // leaving 3, 4, 5 and a count of 3.
        QTest::newRow("repeats count once") << QList<int>{3, 4, 3, -2, 4, 5} << QList<int>{3, 4, 5};
        QTest::newRow("all local") << QList<int>{-1, -2} << QList<int>();
    }

    void roomAddMany()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, expected);
        QVERIFY(joinRoom({}));
        m_room.clearReceived();

        QList<MusicInfo> songs;
        for (int id : ids)
            songs << (id > 0 ? online(id) : local(id, QStringLiteral("/music/%1.mp3").arg(-id)));
        // Starts at -1 so that a written 0, as in the all-local row, can be told from no write.
        int count = -1;
        QVERIFY(SongMenuBuilder::addManyToTogetherQueue(songs, &count));
        QCOMPARE(count, int(expected.size()));
        // In a room an empty list still returns true, and the count pointer may be null.
        QVERIFY(SongMenuBuilder::addManyToTogetherQueue({}, nullptr));

        QList<int> sent;
        for (const QJsonObject& c : controlsUpToMarker()) {
            QCOMPARE(actionOf(c), QStringLiteral("playlist.add"));
            sent << c.value(QStringLiteral("trackId")).toInt();
        }
        QCOMPARE(sent, expected);
        QVERIFY(queuedIds().isEmpty());
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestSongMenuBuilder)
#include "tst_songmenubuilder.moc"
