/*
 * Checks a play queue manager against the playlist database it writes to: its entries, current
 * index, play mode and shuffle bag. A typical test builds a manager, attaches signal spies once
 * the setup is done, runs one operation, and then compares memory, signals and store. A restart is
 * played by dropping the first manager and calling load() on a new one, while refused writes come
 * from LibraryFault and a competing copy from SecondConnection. The database singleton and the
 * seeded generator are shared by the tests, so init() resets both before each test function and
 * each data row.
 */
#include "playback/PlaylistManager.h"
#include "playback/ShuffleStateStore.h"

#include "library/PlaylistDatabase.h"
#include "support/LibraryFault.h"
#include "support/SecondConnection.h"
#include "support/TestFiles.h"
#include "support/TestTracks.h"

#include <QRandomGenerator64>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Without a path the track is known by its id, with the key "R:id"; with a path its key starts
// with "L:" and the id plays no part in it. Tests about duplicates rely on this difference.
MusicInfo track(int id, const QString& localPath = QString())
{
    MusicInfo t;
    t.id = id;
    t.title = QStringLiteral("T%1").arg(id);
    t.artist = QStringLiteral("Artist");
    t.duration = 180;
    t.localPath = localPath;
    return t;
}

QList<MusicInfo> tracks(const QList<int>& ids)
{
    QList<MusicInfo> out;
    for (int id : ids)
        out.append(track(id));
    return out;
}

// The same singleton that the managers write through, so a test can read back what an operation
// stored, or change the store behind a manager's back.
PlaylistDatabase* store()
{
    return PlaylistDatabase::instance();
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one the rows of the slot with the same
// name plus "_data". The generator is a member because managers hold a pointer to it, so it has to
// outlive the local managers in the tests.
class TestPlaylistManager : public QObject
{
    Q_OBJECT

    QRandomGenerator64 m_gen{1234};

    // The database as memory should have written it.
    void verifyStored(const PlaylistManager& q)
    {
        // Compares ids and the current index, not titles or paths. A QCOMPARE that fails here
        // returns from this helper alone, so the calling test runs on, although it is still
        // counted as failed.
        QCOMPARE(TestTracks::idsOf(store()->getQueue()), TestTracks::idsOf(q.playlist()));
        QCOMPARE(store()->getQueueCurrentIndex(), q.currentIndex());
    }

private Q_SLOTS:
    // Runs once before all tests; nothing below can work unless the database opens.
    void initTestCase()
    {
        QVERIFY(store()->init());
    }

    void init()
    {
        store()->clearQueue();
        // The mode is put back as well as the queue: batchRemovalAsOneByOne expects "list" in the
        // store without setting a mode itself.
        store()->setQueuePlayMode(QStringLiteral("list"));
        // The same seed before each test makes the shuffle order independent of which tests ran
        // earlier.
        m_gen.seed(1234);
    }

    void restartKeepsQueueIndexModeAndBag()
    {
        // These copies are declared outside the block because the first manager is gone by the
        // time they are compared.
        QList<QString> pendingAtRestart;
        QList<QString> recentAtRestart;
        int currentAtRestart = -1;
        {
            // The block ends this manager's life before the database is closed, as a real exit
            // would. Everything the second manager knows must then come from the store.
            PlaylistManager q;
            q.setShuffleRandomGenerator(&m_gen);
            q.load();
            q.replacePlaylist(tracks({1, 2, 3, 4, 5, 6}), 0);
            q.setPlayMode(QStringLiteral("random"));
            // In random mode nextIndex() deals from the bag but leaves the current index alone, so
            // the caller makes the dealt entry current with setCurrentIndex().
            q.setCurrentIndex(q.nextIndex());
            q.setCurrentIndex(q.nextIndex());
            q.setPlayable(3, false);
            currentAtRestart = q.currentIndex();
            pendingAtRestart = q.shuffleBag().pendingKeys();
            recentAtRestart = q.shuffleBag().recent();
            // Six keys less the two that were dealt. Making index 0 current before random mode was
            // on took nothing out of the bag, or three would be left.
            QCOMPARE(pendingAtRestart.size(), 4);
        }
        // Closing and opening again makes the second manager read from a reopened database rather
        // than from state held by the open one.
        store()->close();
        QVERIFY(store()->init());

        PlaylistManager q;
        q.setShuffleRandomGenerator(&m_gen);
        q.load();
        QCOMPARE(TestTracks::idsOf(q.playlist()), (QList<int>{1, 2, 3, 4, 5, 6}));
        // Title and duration show that whole entries are stored, not just ids.
        QCOMPARE(q.playlist().at(0).title, QStringLiteral("T1"));
        QCOMPARE(q.playlist().at(0).duration, 180);
        QCOMPARE(q.playMode(), QStringLiteral("random"));
        QCOMPARE(q.currentIndex(), currentAtRestart);
        // The newest key in the bag's history belongs to the current track, so the two stored
        // states have to agree after loading.
        QCOMPARE(q.trackKey(q.lastPlayedMusic()), recentAtRestart.last());
        QVERIFY(q.playlist().at(2).playable); // playable flags are not stored
        // Compared before the loop below, because each nextIndex() in random mode moves the bag
        // on. The loop needs no setCurrentIndex() for that reason: four calls give the four
        // pending keys in order.
        QCOMPARE(q.shuffleBag().recent(), recentAtRestart);
        // The cycle goes on where it stopped.
        for (const QString& key : pendingAtRestart)
            QCOMPARE(q.trackKey(q.playlist().at(q.nextIndex())), key);
    }

    // Both ways of clearing (everything, or all but the current track) keep
    // the play mode across a restart; the bag starts empty.
    void clearedQueueKeepsItsModeWithEmptyBag_data()
    {
        // The argument for clearPlaylist(): -1 keeps nothing, and any other value here is the
        // index of the entry to keep, not its music id.
        QTest::addColumn<int>("keep");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("everything") << -1 << QList<int>{};
        // Index 1 of [1, 2, 3] holds id 2. It is the one entry left, so it moves to index 0 and is
        // current there.
        QTest::newRow("all but the current track") << 1 << QList<int>{2};
    }

    void clearedQueueKeepsItsModeWithEmptyBag()
    {
        QFETCH(int, keep);
        QFETCH(QList<int>, left);
        {
            PlaylistManager q;
            q.addAllToPlaylist(tracks({1, 2, 3}));
            q.setPlayMode(QStringLiteral("random"));
            // Deals one track so that the bag has a history before the clearing. Without it, the
            // empty history checked after the restart would prove nothing.
            q.nextIndex();
            QVERIFY(q.clearPlaylist(keep));
            QCOMPARE(TestTracks::idsOf(q.playlist()), left);
            QCOMPARE(q.currentIndex(), left.isEmpty() ? -1 : 0);
            QCOMPARE(q.playMode(), QStringLiteral("random"));
            verifyStored(q);
        }
        PlaylistManager q;
        q.load();
        QCOMPARE(TestTracks::idsOf(q.playlist()), left);
        QCOMPARE(q.currentIndex(), left.isEmpty() ? -1 : 0);
        QCOMPARE(q.playMode(), QStringLiteral("random"));
        // The history is dropped in both rows, even when one entry is kept.
        QCOMPARE(q.shuffleBag().recent(), QList<QString>());
        if (left.isEmpty()) {
            // With nothing left, the loaded bag must be the same as a newly made one, and stepping
            // either way answers -1 even though the mode is "random".
            QCOMPARE(q.shuffleBag().serialize(), ShuffleBag().serialize());
            QCOMPARE(q.nextIndex(), -1);
            QCOMPARE(q.previousIndex(), -1);
        }
    }

    // A change the store refuses is not made: memory stays equal to what is
    // stored, the operation answers false and the window is told once.
    void refusedChangesLeaveTheQueueAsStored_data()
    {
        // "full" picks the fault, a full disk or a read-only library. "playMode" is the argument
        // changeRefused must carry: true when a mode change was refused, false when a change of
        // entries was.
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("playMode");
        const QStringList changes = {QStringLiteral("add"),     QStringLiteral("add all"), QStringLiteral("replace"),
                                     QStringLiteral("play next"), QStringLiteral("remove"), QStringLiteral("remove all"),
                                     QStringLiteral("clear"),   QStringLiteral("clear but current")};
        for (const QString& op : changes)
            QTest::newRow(qPrintable(QStringLiteral("read-only, ") + op)) << false << op << false;
        QTest::newRow("read-only, set mode") << false << "set mode" << true;
        QTest::newRow("read-only, toggle mode") << false << "toggle mode" << true;
        // A full disk refuses what needs room: tracks with a page-sized title.
        for (const char* op : {"add", "add all", "replace", "play next"})
            QTest::newRow(qPrintable(QStringLiteral("full, %1").arg(QLatin1String(op)))) << true << QString::fromLatin1(op) << false;
    }

    void refusedChangesLeaveTheQueueAsStored()
    {
        QFETCH(bool, full);
        QFETCH(QString, operation);
        QFETCH(bool, playMode);
        PlaylistManager q;
        // Written before the fault is raised, so that memory and store both hold [1, 2, 3], index
        // 1 and "single". That is the state every refused operation must leave behind.
        QVERIFY(q.replacePlaylist(tracks({1, 2, 3}), 1));
        QVERIFY(q.setPlayMode(QStringLiteral("single")));
        // The spies are attached after the setup, so its own signals are not counted.
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);
        QSignalSpy modeChanged(&q, &PlaylistManager::playModeChanged);
        QSignalSpy refused(&q, &PlaylistManager::changeRefused);
        QVERIFY(full ? LibraryFault::full() : LibraryFault::readOnly());

        // On the full disk it is this title that does not fit. In the batches it comes after the
        // small track 8, so a batch stored or kept in part would show up as an extra entry.
        MusicInfo big = track(9);
        big.title = LibraryFault::pageSizedTitle();
        // Besides hiding the warning, this makes the test fail if no such message arrives, so a
        // refusal must also be logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to ")));
        // Starts as true, so that the test passes only if the operation itself answers false.
        // playNext() answers with a placement instead of a bool and is compared with Refused; the
        // final branch is the mode toggle.
        bool done = true;
        if (operation == QLatin1String("add"))
            done = q.addToPlaylist(big);
        else if (operation == QLatin1String("add all"))
            done = q.addAllToPlaylist({track(8), big});
        else if (operation == QLatin1String("replace"))
            done = q.replacePlaylist({track(8), big}, 0);
        else if (operation == QLatin1String("play next"))
            done = q.playNext(big) != PlaylistManager::NextPlacement::Refused;
        else if (operation == QLatin1String("remove"))
            done = q.removeFromPlaylist(2);
        else if (operation == QLatin1String("remove all"))
            done = q.removeAllFromPlaylist({1, 3});
        else if (operation == QLatin1String("clear"))
            done = q.clearPlaylist();
        else if (operation == QLatin1String("clear but current"))
            done = q.clearPlaylist(q.currentIndex());
        else if (operation == QLatin1String("set mode"))
            done = q.setPlayMode(QStringLiteral("random"));
        else
            done = q.togglePlayMode();
        QVERIFY(!done);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toBool(), playMode);
        // Nothing changed in memory, so no change is signalled. This differs from a refusal caused
        // by another copy, where the queue is replaced and playlistChanged does come.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(modeChanged.count(), 0);

        QCOMPARE(TestTracks::idsOf(q.playlist()), QList<int>({1, 2, 3}));
        QCOMPARE(q.currentIndex(), 1);
        QCOMPARE(q.playMode(), QStringLiteral("single"));
        // The store is still read-only or full here, but it can be read, so the comparison is made
        // before the fault is lifted.
        verifyStored(q);
        QCOMPARE(store()->getQueuePlayMode(), QStringLiteral("single"));
        // The database is shared, so a fault left in place would make the writes of the following
        // tests fail too.
        QVERIFY(LibraryFault::lift());
    }

    // Two copies of the program on one library: a change of the entries
    // made over what another copy stored since this one read it is refused,
    // said, and the other copy's queue is taken up; the next change starts
    // from it, so nothing the other copy kept is lost.
    void anotherCopysQueueIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char* op : {"add", "add all", "replace", "play next", "remove", "clear"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }

    void anotherCopysQueueIsNeverOverwritten()
    {
        QFETCH(QString, operation);
        PlaylistManager q;
        // This queue is the one that must give way. The statements below put [5] in its place and
        // raise the stored revision by one, past the revision the manager read in load().
        QVERIFY(q.replacePlaylist(tracks({1, 2, 3}), 0));
        q.load(); // as at start: the revision read with the entries
        // The other copy stores its queue, [5], as the program writes it.
        QVERIFY(SecondConnection::exec(
            {QStringLiteral("DELETE FROM play_queue"),
             QStringLiteral("INSERT INTO play_queue (music_id, title, queue_order) VALUES (5, 'T5', 0)"),
             QStringLiteral("UPDATE play_queue_state SET value = '0' WHERE key = 'currentIndex'"),
             QStringLiteral("UPDATE play_queue_state SET value = CAST(value AS INTEGER) + 1 WHERE key = 'revision'")}));
        // Attached after load() and after the foreign write, so the counts below come from the one
        // operation under test.
        QSignalSpy refused(&q, &PlaylistManager::changeRefused);
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to ")));
        bool done = true;
        if (operation == QLatin1String("add"))
            done = q.addToPlaylist(track(4));
        else if (operation == QLatin1String("add all"))
            done = q.addAllToPlaylist(tracks({4, 6}));
        else if (operation == QLatin1String("replace"))
            done = q.replacePlaylist(tracks({4}), 0);
        else if (operation == QLatin1String("play next"))
            done = q.playNext(track(4)) != PlaylistManager::NextPlacement::Refused;
        else if (operation == QLatin1String("remove"))
            done = q.removeFromPlaylist(2);
        else
            done = q.clearPlaylist();
        QVERIFY(!done);
        QCOMPARE(refused.count(), 1);
        // The reason tells this refusal apart from a full or read-only library, where the manager
        // keeps its own queue.
        QCOMPARE(store()->lastWriteFailure(), PlaylistDatabase::WriteFailure::ChangedElsewhere);
        // One signal although the operation was refused, because memory went from [1, 2, 3] to the
        // other copy's [5] and a view has to be redrawn.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(TestTracks::idsOf(q.playlist()), QList<int>({5}));
        verifyStored(q);

        // From the other copy's queue on, changes go through and keep it.
        QVERIFY(q.addToPlaylist(track(4)));
        // Adding 4 to the queue that was taken up gives [5, 4]. A manager still working from its
        // old entries would have stored [1, 2, 3, 4] and lost 5.
        QCOMPARE(TestTracks::idsOf(store()->getQueue()), QList<int>({5, 4}));
        verifyStored(q);
    }

    // A current entry the library refuses to store: playback moves on in
    // memory and the refusal is said once, until a position is stored again.
    void aPositionNotStoredIsSaidOnce()
    {
        // Unlike a change of entries, a new position is kept in memory even when the store refuses
        // it, so that playback does not stop. Memory and store may therefore differ for a while,
        // which is why verifyStored() is not used here.
        PlaylistManager q;
        QVERIFY(q.replacePlaylist(tracks({1, 2, 3}), 0));
        QSignalSpy unsaved(&q, &PlaylistManager::positionNotSaved);
        QVERIFY(LibraryFault::readOnly());
        // An expected message covers one warning, so it is registered again before each write that
        // should fail. The log gets a warning every time; positionNotSaved does not.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to set queue current index")));
        q.setCurrentIndex(q.nextIndex());
        QCOMPARE(q.currentIndex(), 1);
        QCOMPARE(unsaved.count(), 1);
        QCOMPARE(store()->lastWriteFailure(), PlaylistDatabase::WriteFailure::ReadOnly);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to set queue current index")));
        // Memory moves from 1 to 2 and the write fails a second time. The count stays at 1 since
        // no position has been stored in between, and the store still holds 0 from the
        // replacement.
        q.setCurrentIndex(q.nextIndex());
        QCOMPARE(unsaved.count(), 1);
        QCOMPARE(store()->getQueueCurrentIndex(), 0);

        QVERIFY(LibraryFault::lift());
        // Memory is at 2, so this is a real change and gets written. That success is what allows
        // the next failure to be signalled again, as the count of 2 below shows.
        q.setCurrentIndex(1);
        QCOMPARE(store()->getQueueCurrentIndex(), 1);
        QVERIFY(LibraryFault::readOnly());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to set queue current index")));
        q.setCurrentIndex(2);
        QCOMPARE(unsaved.count(), 2);
        QVERIFY(LibraryFault::lift());
    }

    void loadTakesStoredStateAsItIs()
    {
        // Index 5 lies beyond the two entries, the mode is spelled with a capital, and the shuffle
        // state is not valid JSON. load() must get through all three without correcting the index
        // or the mode.
        store()->setQueueMusic(tracks({7, 8}), 5);
        store()->setQueuePlayMode(QStringLiteral("Random"));
        store()->setQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("{not json"));
        PlaylistManager q;
        q.load();
        QCOMPARE(q.currentIndex(), 5);
        QCOMPARE(q.playMode(), QStringLiteral("Random"));
        // An index outside the queue yields an empty track with id 0 that still counts as
        // playable, so callers get a usable value instead of a read past the end.
        QCOMPARE(q.lastPlayedMusic().id, 0);
        QVERIFY(q.lastPlayedMusic().playable);
        QCOMPARE(q.nextIndex(), 0); // unknown mode counts as "list": (5 + 1) mod 2
        QCOMPARE(q.shuffleBag().pendingCount(), 2); // the fresh bag synced with the pool
    }

    // Walks through what counts as the same track. Local files are compared by their resolved path
    // and service tracks by id, and adding one track, adding many and replacing the queue each
    // treat repeats a little differently.
    void duplicates()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("song.flac"));
        const QString link = dir.filePath(QStringLiteral("link.flac"));
        QVERIFY(TestFiles::write(file, "x"));
        // The link gives one file two paths, so comparing the paths as text would miss the repeat.
        QVERIFY(QFile::link(file, link));
        const QString missing = dir.filePath(QStringLiteral("gone.mp3"));
        const QString downloaded = dir.filePath(QStringLiteral("dl.mp3"));
        QVERIFY(TestFiles::write(downloaded, "y"));

        PlaylistManager q;
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);
        q.addToPlaylist(track(-1, file));
        q.addToPlaylist(track(-2, link)); // the same file through a link
        q.addToPlaylist(track(-3, missing));
        q.addToPlaylist(track(-3, missing)); // a missing file is never a duplicate
        q.addToPlaylist(track(5, downloaded)); // downloaded entry of service track 5
        q.addToPlaylist(track(5)); // refused: same id
        QCOMPARE(TestTracks::idsOf(q.playlist()), (QList<int>{-1, -3, -3, 5}));
        // Four of the six additions were taken: the linked file and the plain track 5 were
        // refused, and a refused repeat sends no signal.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(q.currentIndex(), 0);
        QCOMPARE(store()->getQueueCurrentIndex(), 0); // the first addition made it current, for a restart too

        // Unlike a single addition, which refused track 5 for its id, a batch goes by key. "R:5"
        // is new and goes in, the downloaded 5 and the linked file are already queued, and both
        // tracks with id 0 are kept, as is -9. Four of the six are added.
        q.addAllToPlaylist({track(5), track(5, downloaded), track(0), track(0), track(-1, link), track(-9)});
        // "R:5" differs from the queued "L:" key; id 0 and -9 without a path have no key.
        QCOMPARE(TestTracks::idsOf(q.playlist()), (QList<int>{-1, -3, -3, 5, 5, 0, 0, -9}));
        QCOMPARE(q.trackKey(q.playlist().at(0)), QStringLiteral("L:") + QFileInfo(file).canonicalFilePath());
        // A file that does not exist has no canonical path, so its key uses the path as it was
        // given.
        QCOMPARE(q.trackKey(q.playlist().at(1)), QStringLiteral("L:") + missing);
        QCOMPARE(q.trackKey(track(-9)), QStringLiteral("R:-9"));
        QCOMPARE(q.trackKey(track(0)), QStringLiteral("R:0"));
        QString key = QStringLiteral("untouched");
        // On failure the output argument must keep its old value. trackKey() still answers "R:0"
        // for the same track, so the two methods are not interchangeable.
        QVERIFY(!PlaylistManager::validTrackKey(track(0), key));
        QCOMPARE(key, QStringLiteral("untouched"));
        QVERIFY(PlaylistManager::validTrackKey(track(-4, missing), key));
        // The eight entries give the keys of the local file, the missing file, the download,
        // "R:5", "R:0" and "R:-9". The second -3 and the second 0 add none, which leaves six.
        QCOMPARE(q.poolKeys().size(), 6); // distinct keys, first occurrence kept
        // Ids 0 stand at indexes 5 and 6, and the first one is found. An empty key matches
        // nothing.
        QCOMPARE(q.indexOfKey(QStringLiteral("R:0")), 5);
        QCOMPARE(q.indexOfKey(QString()), -1);

        changed.clear();
        q.addAllToPlaylist(tracks({5})); // nothing new: still signalled
        q.addAllToPlaylist({}); // empty: nothing at all
        QCOMPARE(changed.count(), 1);

        // A replacement drops repeats that a batch addition keeps: the two tracks with id 0 become
        // one. The linked file goes as well, so five tracks become three.
        q.replacePlaylist({track(0), track(0), track(2), track(-1, file), track(-2, link)}, 1);
        QCOMPARE(TestTracks::idsOf(q.playlist()), (QList<int>{0, 2, -1}));
        verifyStored(q);
    }

    void replaceIndex_data()
    {
        // "index" counts in the list as handed over, repeats included, while "expected" counts in
        // the queue after the repeats are dropped. Values out of range are pulled to the nearest
        // end, so 99 gives 2 and -5 gives 0 for three tracks; an empty list gives -1.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        QTest::newRow("in range") << QList<int>{1, 2, 3} << 1 << 1;
        QTest::newRow("beyond the end") << QList<int>{1, 2, 3} << 99 << 2;
        QTest::newRow("negative") << QList<int>{1, 2, 3} << -5 << 0;
        QTest::newRow("empty list") << QList<int>{} << 3 << -1;
        // The entry named keeps its place among the kept ones.
        QTest::newRow("after dropped duplicates") << QList<int>{1, 1, 1, 2} << 3 << 1;
        // Index 2 names the second 1, which is dropped. The entry kept for it is the first 1, at
        // index 0.
        QTest::newRow("a repeat named") << QList<int>{1, 2, 1, 3} << 2 << 0;
        // [1, 1, 2, 3] becomes [1, 2, 3], so the track 3 named by index 3 is found at index 2.
        QTest::newRow("after a repeat") << QList<int>{1, 1, 2, 3} << 3 << 2;
    }

    void replaceIndex()
    {
        QFETCH(QList<int>, ids);
        QFETCH(int, index);
        QFETCH(int, expected);
        PlaylistManager q;
        // The old queue starts at index 0 with other tracks. In the rows that expect 0 the number
        // does not change, yet the signal is still required, because a different track is now
        // current.
        q.addAllToPlaylist(tracks({8, 9}));
        q.playNext(track(1)); // a pending pick that the replacement drops
        QSignalSpy current(&q, &PlaylistManager::currentIndexChanged);
        q.replacePlaylist(tracks(ids), index);
        QCOMPARE(q.currentIndex(), expected);
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.at(0).at(0).toInt(), expected);
        verifyStored(q);
        // If the pick of track 1 had survived, the "in range" row would get index 0 here instead
        // of 2. Queues with fewer than two entries are left out.
        if (expected >= 0 && q.count() > 1)
            QCOMPARE(q.nextIndex(), (expected + 1) % q.count());
    }

    void playNextRules_data()
    {
        // "returned" is true when the track was queued behind the current one. It is false when
        // there was no current entry to put it behind; the track then becomes current itself and
        // no pick is left pending.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("pick"); // music id
        QTest::addColumn<bool>("returned");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("currentAfter");
        QTest::addColumn<int>("next"); // nextIndex() right after
        QTest::newRow("new track") << QList<int>{1, 2, 3} << 0 << 9 << true << QList<int>{1, 9, 2, 3} << 0 << 1;
        QTest::newRow("queued after current") << QList<int>{1, 2, 3, 4} << 1 << 4 << true << QList<int>{1, 2, 4, 3} << 1 << 2;
        // Taking 1 out of [1, 2, 3, 4] moves the current track 3 from index 2 to 1, and 1 goes
        // back in behind it at index 2. The index changes but the playing track does not.
        QTest::newRow("queued before current") << QList<int>{1, 2, 3, 4} << 2 << 1 << true << QList<int>{2, 3, 1, 4} << 1 << 2;
        QTest::newRow("already next") << QList<int>{1, 2, 3} << 0 << 2 << true << QList<int>{1, 2, 3} << 0 << 1;
        // Picking the current track moves nothing, but it is still a pick: the next step answers
        // its own index 1 once, so the track is played again.
        QTest::newRow("the current one") << QList<int>{1, 2, 3} << 1 << 2 << true << QList<int>{1, 2, 3} << 1 << 1;
        QTest::newRow("current is last") << QList<int>{1, 2, 3} << 2 << 1 << true << QList<int>{2, 3, 1} << 1 << 2;
        QTest::newRow("no current, queued") << QList<int>{1, 2, 3} << -1 << 3 << false << QList<int>{1, 2, 3} << 2 << 0;
        // Index 7 is beyond the two entries and counts as no current entry. Track 9 is appended at
        // index 2 and made current, and the next step wraps to 0.
        QTest::newRow("no current, new") << QList<int>{1, 2} << 7 << 9 << false << QList<int>{1, 2, 9} << 2 << 0;
        QTest::newRow("empty queue") << QList<int>{} << -1 << 9 << false << QList<int>{9} << 0 << 0;
    }

    void playNextRules()
    {
        QFETCH(QList<int>, ids);
        QFETCH(int, current);
        QFETCH(int, pick);
        QFETCH(bool, returned);
        QFETCH(QList<int>, after);
        QFETCH(int, currentAfter);
        QFETCH(int, next);
        PlaylistManager q;
        q.replacePlaylist(tracks(ids), 0);
        q.setCurrentIndex(current);
        // Remembered by id, because moving entries around may change the index of the track that
        // is playing.
        const int playingId = q.lastPlayedMusic().id;
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);
        QSignalSpy currentSpy(&q, &PlaylistManager::currentIndexChanged);
        QCOMPARE(q.playNext(track(pick)) == PlaylistManager::NextPlacement::Queued, returned);
        QCOMPARE(TestTracks::idsOf(q.playlist()), after);
        QCOMPARE(q.currentIndex(), currentAfter);
        if (returned)
            QCOMPARE(q.lastPlayedMusic().id, playingId); // the same track stays current
        // One signal even in the rows where the order stays the same.
        QCOMPARE(changed.count(), 1);
        // An index that merely shifts under the same playing track is not signalled;
        // currentIndexChanged comes when the picked track itself becomes current.
        QCOMPARE(currentSpy.count(), returned ? 0 : 1);
        verifyStored(q);
        // Asking for the next index uses the pick up, although the current index has not moved.
        // The row "the current one" shows it best: the first call gives 1, the second 2.
        QCOMPARE(q.nextIndex(), next);
        // The pick is used once; then the list order goes on.
        if (q.count() > 1)
            QCOMPARE(q.nextIndex(), (currentAfter + 1) % q.count());
    }

    void playNextKeyIsDroppedWithItsEntry()
    {
        PlaylistManager q;
        q.replacePlaylist(tracks({1, 2, 3, 4}), 0);
        // Gives [1, 4, 2, 3] with 4 pending. Removing 4 has to drop the pick too, so that the next
        // step is the plain one from 0 to 1.
        q.playNext(track(4));
        q.removeFromPlaylist(4);
        QCOMPARE(q.nextIndex(), 1);
        q.playNext(track(3));
        q.removeFromPlaylist(2); // another entry: the pick stays
        QCOMPARE(TestTracks::idsOf(q.playlist()), (QList<int>{1, 3}));
        // From index 0 the list order would lead to 1 as well, and the pick could not be told
        // apart. From 1 the plain step wraps to 0, so an answer of 1 can come only from the pick.
        q.setCurrentIndex(1);
        QCOMPARE(q.nextIndex(), 1); // the pick, then
        QCOMPARE(q.nextIndex(), 0);
    }

    void removeRules_data()
    {
        // An entry removed before the current one lowers the index by one. When the current entry
        // goes, the index stays and names the track that followed it, or falls back to the new
        // last entry; an emptied queue has -1.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("remove"); // music id
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("before current") << QList<int>{1, 2, 3, 4} << 2 << 1 << QList<int>{2, 3, 4} << 1;
        QTest::newRow("after current") << QList<int>{1, 2, 3, 4} << 1 << 4 << QList<int>{1, 2, 3} << 1;
        QTest::newRow("the current one") << QList<int>{1, 2, 3, 4} << 1 << 2 << QList<int>{1, 3, 4} << 1;
        QTest::newRow("current and last") << QList<int>{1, 2, 3} << 2 << 3 << QList<int>{1, 2} << 1;
        QTest::newRow("last remaining") << QList<int>{5} << 0 << 5 << QList<int>{} << -1;
        // The first match is removed, at index 2, so the current entry at 3 moves to 2.
        QTest::newRow("first of two equal ids") << QList<int>{1, 2, 0, 0} << 3 << 0 << QList<int>{1, 2, 0} << 2;
        QTest::newRow("unknown id") << QList<int>{1, 2} << 1 << 9 << QList<int>{1, 2} << 1;
        // Index 7 names no entry. After a removal it is pulled back to the last one, here index 1
        // of [1, 2].
        QTest::newRow("stale current beyond end") << QList<int>{1, 2, 3} << 7 << 3 << QList<int>{1, 2} << 1;
    }

    void removeRules()
    {
        QFETCH(QList<int>, ids);
        QFETCH(int, current);
        QFETCH(int, remove);
        QFETCH(QList<int>, after);
        QFETCH(int, currentAfter);
        PlaylistManager q;
        // Added as a batch rather than by replacement, since a replacement would drop the second
        // track with id 0 that one row needs.
        q.addAllToPlaylist(tracks(ids));
        q.setCurrentIndex(current);
        q.setPlayMode(QStringLiteral("single"));
        store()->clearQueue(); // so that the write-through shows
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);
        QSignalSpy currentSpy(&q, &PlaylistManager::currentIndexChanged);
        q.removeFromPlaylist(remove);
        QCOMPARE(TestTracks::idsOf(q.playlist()), after);
        QCOMPARE(q.currentIndex(), currentAfter);
        // The index may move or name another track here without a currentIndexChanged; listeners
        // learn of it through playlistChanged.
        QCOMPARE(currentSpy.count(), 0);
        // An unknown id changes nothing, so nothing is written. The store was emptied above and
        // would not match memory, hence the return before verifyStored().
        if (after == ids) {
            QCOMPARE(changed.count(), 0);
            return;
        }
        QCOMPARE(changed.count(), 1);
        verifyStored(q);
        QCOMPARE(store()->getQueuePlayMode(), QStringLiteral("single"));
    }

    // A selection removed at once leaves what removing its songs one by one
    // leaves: entries, current entry, the play-next pick; one write, one signal.
    void batchRemovalAsOneByOne_data()
    {
        // "after" and "currentAfter" are checked against both ways of removing, so a row states
        // the result as well as their agreement.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("pick"); // played next before the removal; 0: none
        QTest::addColumn<QList<int>>("remove");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("around the current one") << QList<int>{1, 2, 3, 4, 5, 6} << 2 << 0 << QList<int>{5, 1}
                                                << QList<int>{2, 3, 4, 6} << 1;
        QTest::newRow("current one: the next kept") << QList<int>{1, 2, 3, 4, 5, 6} << 1 << 0 << QList<int>{2, 3}
                                                    << QList<int>{1, 4, 5, 6} << 1;
        QTest::newRow("current one and all after: the new last") << QList<int>{1, 2, 3, 4, 5} << 2 << 0
                                                                  << QList<int>{3, 4, 5} << QList<int>{1, 2} << 1;
        QTest::newRow("all") << QList<int>{1, 2, 3} << 0 << 0 << QList<int>{1, 2, 3} << QList<int>{} << -1;
        QTest::newRow("no current") << QList<int>{1, 2, 3} << -1 << 0 << QList<int>{2} << QList<int>{1, 3} << -1;
        QTest::newRow("stale current beyond end") << QList<int>{1, 2, 3, 4} << 9 << 0 << QList<int>{1}
                                                  << QList<int>{2, 3, 4} << 2;
        // Each 0 in the selection takes away one entry, the first that is left. [1, 0, 2, 0, 0]
        // loses indexes 1 and 3, and the current entry at 4 ends up at 2.
        QTest::newRow("equal ids: as many as listed") << QList<int>{1, 0, 2, 0, 0} << 4 << 0 << QList<int>{0, 0}
                                                      << QList<int>{1, 2, 0} << 2;
        QTest::newRow("the pick goes") << QList<int>{1, 2, 3, 4, 5} << 0 << 5 << QList<int>{5, 3}
                                       << QList<int>{1, 2, 4} << 0;
        // playNext() first makes [1, 5, 2, 3, 4]. Removing 2 and 3 leaves [1, 5, 4] with 5 still
        // pending.
        QTest::newRow("the pick stays") << QList<int>{1, 2, 3, 4, 5} << 0 << 5 << QList<int>{2, 3}
                                        << QList<int>{1, 5, 4} << 0;
        QTest::newRow("unknown ids") << QList<int>{1, 2} << 1 << 0 << QList<int>{7, 8} << QList<int>{1, 2} << 1;
    }

    void batchRemovalAsOneByOne()
    {
        QFETCH(QList<int>, ids);
        QFETCH(int, current);
        QFETCH(int, pick);
        QFETCH(QList<int>, remove);
        QFETCH(QList<int>, after);
        QFETCH(int, currentAfter);
        // One setup for both managers, so that a difference between them can come only from the
        // way of removing.
        const auto setUp = [&](PlaylistManager& q) {
            q.addAllToPlaylist(tracks(ids));
            q.setCurrentIndex(current);
            if (pick != 0)
                q.playNext(track(pick));
        };
        PlaylistManager oneByOne;
        setUp(oneByOne);
        for (int id : remove)
            oneByOne.removeFromPlaylist(id);
        // Both managers write to the same store, so what the first one left is cleared before the
        // second is set up.
        store()->clearQueue();

        PlaylistManager q;
        setUp(q);
        // Taken after the setup, because a play-next pick has already changed the order given in
        // "ids".
        const QList<int> before = TestTracks::idsOf(q.playlist());
        store()->clearQueue(); // so that the write-through shows
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);
        QSignalSpy currentSpy(&q, &PlaylistManager::currentIndexChanged);
        q.removeAllFromPlaylist(remove);
        QCOMPARE(TestTracks::idsOf(q.playlist()), after);
        QCOMPARE(q.currentIndex(), currentAfter);
        QCOMPARE(TestTracks::idsOf(oneByOne.playlist()), after);
        QCOMPARE(oneByOne.currentIndex(), currentAfter);
        QCOMPARE(currentSpy.count(), 0);
        // Asked twice on both managers: the first answer may be a pending pick, the second is the
        // plain list order. A pick lost or kept by just one of them would show.
        QCOMPARE(q.nextIndex(), oneByOne.nextIndex()); // the pick, when it is left
        QCOMPARE(q.nextIndex(), oneByOne.nextIndex());
        if (after == before) {
            QCOMPARE(changed.count(), 0);
            return;
        }
        QCOMPARE(changed.count(), 1);
        verifyStored(q);
        QCOMPARE(store()->getQueuePlayMode(), QStringLiteral("list"));
    }

    void stepping_data()
    {
        // Both directions count modulo the queue length with a result that is not negative, also
        // for a current index outside the queue. With four entries, -7 gives next -6 mod 4 = 2 and
        // previous -8 mod 4 = 0. A bare C++ % would yield -2 for the first.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::newRow("list middle") << "list" << 4 << 1 << 2 << 0;
        QTest::newRow("list wraps") << "list" << 4 << 3 << 0 << 2;
        QTest::newRow("list first") << "list" << 4 << 0 << 1 << 3;
        QTest::newRow("list one entry") << "list" << 1 << 0 << 0 << 0;
        QTest::newRow("list no current") << "list" << 4 << -1 << 0 << 2;
        QTest::newRow("list far negative") << "list" << 4 << -7 << 2 << 0;
        QTest::newRow("list beyond end") << "list" << 4 << 9 << 2 << 0;
        // "single" repeats the current index for the next step, even when it is -1, but steps back
        // through the list as usual.
        QTest::newRow("single") << "single" << 4 << 2 << 2 << 1;
        QTest::newRow("single wraps back") << "single" << 4 << 0 << 0 << 3;
        QTest::newRow("single no current") << "single" << 4 << -1 << -1 << 2;
        // An unknown mode steps like "list", and so does "Single" with a capital. The test also
        // expects such a mode to be stored as given.
        QTest::newRow("unknown mode") << "shuffle" << 3 << 2 << 0 << 1;
        QTest::newRow("mode is case-sensitive") << "Single" << 3 << 1 << 2 << 0;
    }

    void stepping()
    {
        QFETCH(QString, mode);
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, next);
        QFETCH(int, previous);
        QList<int> ids;
        for (int i = 1; i <= count; ++i)
            ids.append(i);
        PlaylistManager q;
        q.replacePlaylist(tracks(ids), 0);
        q.setPlayMode(mode);
        q.setCurrentIndex(current);
        QCOMPARE(q.nextIndex(), next);
        QCOMPARE(q.previousIndex(), previous);
        QCOMPARE(q.currentIndex(), current); // asking changes nothing
        QCOMPARE(store()->getQueuePlayMode(), mode);
    }

    void randomModeDealsEachEntryOncePerCycle()
    {
        PlaylistManager q;
        q.setShuffleRandomGenerator(&m_gen);
        q.replacePlaylist(tracks({1, 2, 3, 4, 5}), 0);
        q.setPlayMode(QStringLiteral("random"));
        // Kept outside the cycle loop, so that the check below also covers the step from one cycle
        // to the next: the first track of a new cycle may not be the last of the old one.
        int last = -1;
        for (int cycle = 0; cycle < 4; ++cycle) {
            QSet<int> seen;
            for (int i = 0; i < 5; ++i) {
                const int next = q.nextIndex();
                QVERIFY(next >= 0 && next < 5);
                QVERIFY(next != last);
                seen.insert(next);
                // Making the dealt entry current must not use up another one, or five steps would
                // not reach all five entries.
                q.setCurrentIndex(next);
                last = next;
            }
            QCOMPARE(seen.size(), 5);
        }
        // Each step reached the store before it returned.
        {
            // A separate bag is filled from the store while the manager is still alive, so this
            // sees what was written and not what the manager holds.
            ShuffleBag stored;
            ShuffleStateStore(&stored).load(stored);
            QCOMPARE(stored.serialize(), q.shuffleBag().serialize());
        }

        // Back twice, then forward again through the same tracks.
        const QList<QString> recent = q.shuffleBag().recent();
        // Stepping back follows the history without any setCurrentIndex(). If the history ends in
        // x, y, z with z current, the two calls give y and then x, and the two steps forward give
        // y and z again.
        const int b = q.previousIndex();
        const int a = q.previousIndex();
        QCOMPARE(q.trackKey(q.playlist().at(b)), recent.at(recent.size() - 2));
        QCOMPARE(q.trackKey(q.playlist().at(a)), recent.at(recent.size() - 3));
        QCOMPARE(q.nextIndex(), b);
        QCOMPARE(q.nextIndex(), last);
    }

    // What a kill right after any step leaves in the store gives back that
    // step's bag: steps, steps back, direct picks and a cycle boundary.
    void everyStepIsDurableAtOnce()
    {
        QList<int> ids;
        for (int i = 1; i <= 40; ++i)
            ids.append(i);
        PlaylistManager q;
        q.setShuffleRandomGenerator(&m_gen);
        q.shuffleStateStore().setJournalLimit(120); // the full form is rewritten every few steps
        q.replacePlaylist(tracks(ids), 0);
        q.setPlayMode(QStringLiteral("random"));
        // Ninety steps over forty entries, with ten of them going back, run past the end of the
        // first cycle, so a reshuffled bag is covered too.
        for (int i = 0; i < 90; ++i) {
            if (i % 9 == 4)
                q.previousIndex();
            else
                q.setCurrentIndex(q.nextIndex());
            if (i % 13 == 0)
                q.setCurrentIndex(i % 40); // a direct pick
            // Loads while the first manager is still running and usually before any event has been
            // processed. State that waited for the event loop or a destructor would be missing
            // here.
            PlaylistManager afterKill; // reads what the store holds right now
            afterKill.load();
            QCOMPARE(afterKill.shuffleBag().recent(), q.shuffleBag().recent());
            QCOMPARE(afterKill.shuffleBag().pendingKeys(), q.shuffleBag().pendingKeys());
            if (i % 10 == 0)
                QCoreApplication::processEvents(); // whatever was left for later happens now
        }
        q.shuffleStateStore().waitForWorker();
        // The write handed back may have started the next one (steps came
        // meanwhile): that one too lands before the store is rewritten below.
        q.shuffleStateStore().waitForWorker();
        // Shows that the low journal limit did cause full rewrites; otherwise the loop would have
        // tested the journal alone.
        QVERIFY(q.shuffleStateStore().fullWrites() > 2);

        // A saved form from before the journal existed is read as it is.
        store()->clearQueue();
        store()->setQueueMusic(tracks({7, 8, 9}), 0);
        store()->setQueueStateValue(QStringLiteral("shuffleState"),
                                    QStringLiteral(R"({"bag":["R:7","R:8","R:9"],"cursor":1,"recent":["R:7"]})"));
        PlaylistManager old;
        old.load();
        // The cursor of 1 splits the saved bag: "R:7" before it was already dealt, "R:8" and "R:9"
        // from it onwards are still pending.
        QCOMPARE(old.shuffleBag().pendingKeys(), (QList<QString>{QStringLiteral("R:8"), QStringLiteral("R:9")}));
        QCOMPARE(old.shuffleBag().recent(), QList<QString>{QStringLiteral("R:7")});
    }

    // The journal of a step names only what changed; applied to its base it
    // gives the state back, also with keys that are not valid UTF-16.
    void journalRoundTrip_data()
    {
        // "baseBag" and "baseRecent" are the last full state, "bag" and "recent" the state the
        // journal has to lead to from there.
        QTest::addColumn<QList<QString>>("baseBag");
        QTest::addColumn<QList<QString>>("baseRecent");
        QTest::addColumn<QList<QString>>("bag");
        QTest::addColumn<QList<QString>>("recent");
        // Half of a surrogate pair, which UTF-8 cannot express. A file name may contain one, and
        // its key must still come back unchanged.
        const QString lone(QChar(0xd800));
        const QList<QString> abcd{"R:1", "R:2", "L:/x" + lone, "R:4"};
        QTest::newRow("unchanged") << abcd << QList<QString>{"R:1"} << abcd << QList<QString>{"R:1"};
        QTest::newRow("step: recent trimmed and pushed")
            << abcd << QList<QString>{"R:1", "R:2"} << abcd << QList<QString>{"R:2", "L:/x" + lone};
        QTest::newRow("back: key inserted at the cursor")
            << abcd << abcd << QList<QString>{"R:1", "R:4", "R:2", "L:/x" + lone} << QList<QString>{"R:1"};
        QTest::newRow("new cycle") << abcd << abcd << QList<QString>{"R:4", "L:/x" + lone, "R:1", "R:2"} << abcd;
        // The new keys are absent from the base, so the journal has to carry them itself instead
        // of pointing at base positions.
        QTest::newRow("all new") << abcd << abcd << QList<QString>{"R:9", "R:8"} << QList<QString>{};
        QTest::newRow("from nothing") << QList<QString>{} << QList<QString>{} << abcd << abcd;
    }

    void journalRoundTrip()
    {
        QFETCH(QList<QString>, baseBag);
        QFETCH(QList<QString>, baseRecent);
        QFETCH(QList<QString>, bag);
        QFETCH(QList<QString>, recent);
        const ShuffleStateStore::Base base{1, QStringLiteral("abc"), baseBag, baseRecent};
        QHash<QString, int> index;
        for (int i = 0; i < baseBag.size(); ++i)
            index.insert(baseBag.at(i), i);
        // The lookup from key to base position is optional. Leaving the function empty must give
        // the same result as supplying one.
        for (const bool withIndex : {false, true}) {
            ShuffleStateStore::IndexOfBase indexOfBase;
            if (withIndex)
                indexOfBase = [&index] { return &index; };
            const QString journal = ShuffleStateStore::journalText(base, indexOfBase, 2, bag, recent);
            // The text must survive UTF-8 as it is. A lone surrogate written out raw would come
            // back as a replacement character and the key would be lost.
            QCOMPARE(QString::fromUtf8(journal.toUtf8()), journal);
            QList<QString> gotBag;
            QList<QString> gotRecent;
            // Starts at a value the journal does not contain, so the 2 checked below must have
            // been read from it.
            qint64 cursor = -1;
            QVERIFY(ShuffleStateStore::applyJournal(journal, base, gotBag, cursor, gotRecent));
            QCOMPARE(gotBag, bag);
            QCOMPARE(gotRecent, recent);
            QCOMPARE(cursor, qint64(2));
            // Never against another base.
            const ShuffleStateStore::Base other{0, QStringLiteral("abc"), baseBag, baseRecent};
            QVERIFY(!ShuffleStateStore::applyJournal(journal, other, gotBag, cursor, gotRecent));
        }
        // Ranges beyond the base, or an index beyond its bag, leave the journal unused.
        QList<QString> b;
        QList<QString> r;
        qint64 c = 0;
        // Builds a journal for the base named "1:abc" with just the bag part open, so each refusal
        // below comes from that part. No data row has more than four keys in its base bag, so 9
        // and 99 are beyond it in all of them.
        const auto journalWith = [](const char* bagDiff) {
            return QStringLiteral(R"({"base":"1:abc","cursor":0,"bag":%1,"recent":[0,0,0,[]]})")
                .arg(QLatin1String(bagDiff));
        };
        QVERIFY(!ShuffleStateStore::applyJournal(journalWith("[0,9,0,[]]"), base, b, c, r));
        QVERIFY(!ShuffleStateStore::applyJournal(journalWith("[0,0,0,[99]]"), base, b, c, r));
        QVERIFY(!ShuffleStateStore::applyJournal(journalWith("[0,0,0,[-1]]"), base, b, c, r));
    }

    void randomModeUserPicksAndPlayNext()
    {
        PlaylistManager q;
        q.setShuffleRandomGenerator(&m_gen);
        q.replacePlaylist(tracks({1, 2, 3, 4, 5, 6}), 0);
        q.setPlayMode(QStringLiteral("random"));
        q.setCurrentIndex(q.nextIndex());
        // A directly chosen track and a play-next pick count as played.
        const QString pickedKey = q.shuffleBag().pendingKeys().last();
        q.setCurrentIndex(q.indexOfKey(pickedKey));
        const QString nextKey = q.shuffleBag().pendingKeys().last();
        q.playNext(q.playlist().at(q.indexOfKey(nextKey)));
        // The pick comes before the bag's own order. Its index is asked for here because
        // playNext() may have moved the entry.
        const int viaPick = q.nextIndex();
        QCOMPARE(q.trackKey(q.playlist().at(viaPick)), nextKey);
        q.setCurrentIndex(viaPick);
        // Six keys less one dealt, one chosen directly and one picked leaves three. Three more
        // steps must give three different tracks, neither chosen one among them, and empty the
        // bag.
        QSet<QString> rest;
        for (int i = 0; i < 3; ++i)
            rest.insert(q.trackKey(q.playlist().at(q.nextIndex())));
        QCOMPARE(rest.size(), 3);
        QVERIFY(!rest.contains(pickedKey));
        QVERIFY(!rest.contains(nextKey));
        QCOMPARE(q.shuffleBag().pendingCount(), 0);
    }

    void signalsAndIndexWrites()
    {
        PlaylistManager q;
        QSignalSpy current(&q, &PlaylistManager::currentIndexChanged);
        q.addAllToPlaylist(tracks({1, 2, 3}));
        // The first addition to an empty queue makes entry 0 current and writes that, but sends no
        // currentIndexChanged.
        QCOMPARE(store()->getQueueCurrentIndex(), 0); // stored, not signalled
        QCOMPARE(current.count(), 0);
        QSignalSpy mode(&q, &PlaylistManager::playModeChanged);
        QSignalSpy changed(&q, &PlaylistManager::playlistChanged);

        q.setCurrentIndex(0); // already current after the first add: nothing
        QCOMPARE(current.count(), 0);
        // An index beyond the queue is not corrected: it is stored and signalled, and the current
        // track is then the empty one with id 0.
        q.setCurrentIndex(42); // stored and signalled as given
        QCOMPARE(current.count(), 1);
        QCOMPARE(store()->getQueueCurrentIndex(), 42);
        QCOMPARE(q.lastPlayedMusic().id, 0);

        q.setPlayMode(QStringLiteral("list")); // unchanged, still signalled
        q.togglePlayMode();
        QCOMPARE(q.playMode(), QStringLiteral("single"));
        q.togglePlayMode();
        QCOMPARE(q.playMode(), QStringLiteral("random"));
        q.togglePlayMode();
        QCOMPARE(q.playMode(), QStringLiteral("list"));
        // Toggling goes from "list" to "single" to "random" and round again. From a mode outside
        // that ring it leads back to "list".
        q.setPlayMode(QStringLiteral("odd"));
        q.togglePlayMode();
        QCOMPARE(q.playMode(), QStringLiteral("list"));
        // One for setting "list" again, three toggles, one for "odd" and the last toggle make six.
        QCOMPARE(mode.count(), 6);
        QCOMPARE(store()->getQueuePlayMode(), QStringLiteral("list"));

        q.setPlayable(2, false);
        q.setPlayable(2, false); // no change, no signal
        q.setPlayable(0, false); // ids below 1 are ignored
        // Of the three setPlayable() calls, the first alone changes an entry.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!q.playlist().at(1).playable);
        QCOMPARE(q.indexOfId(3), 2);
        QCOMPARE(q.indexOfId(4), -1);

        // Writes the state as it stands, including the index 42 outside the queue, and sends no
        // playlistChanged.
        q.save();
        QCOMPARE(store()->getQueueCurrentIndex(), 42);
        QCOMPARE(changed.count(), 1);
    }
};

// Runs with a QCoreApplication, which is enough for signals and events and needs no display. The
// moc output has to be included after it because the test class is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestPlaylistManager)
#include "tst_playlistmanager.moc"
