#include "shell/PlaybackController.h"

#include "i18n/I18n.h"
#include "library/LocalFileReads.h"
#include "library/LocalMusic.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/HeldFileReads.h"
#include "support/LibraryFault.h"
#include "support/PlaybackTestRig.h"
#include "support/TestTracks.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

// The play road with the demo catalogue of the fake service and the real
// engine: starts, the resolver's answers, moving through the queue, the
// start-up restore and the quality switch. Failures of a playing stream are
// in tst_playbackrecovery.
class TestPlaybackController : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    QTemporaryDir m_dir;
    QString m_localA;
    QString m_localB;

    int audioRequests(int id, const QString& quality = QString()) const
    {
        int n = 0;
        for (const FakeRequest& r : m_service.requests()) {
            if (r.path == QStringLiteral("/api/demo/audio/%1.wav").arg(id)
                && (quality.isEmpty() || r.query.queryItemValue(QStringLiteral("quality")) == quality))
                ++n;
        }
        return n;
    }
    int fileRequests(int id, const QString& quality = QString()) const
    {
        int n = 0;
        for (const FakeRequest& r : m_service.requestsTo(QStringLiteral("/api/music/file/%1").arg(id))) {
            if (quality.isEmpty() || r.query.queryItemValue(QStringLiteral("quality")) == quality)
                ++n;
        }
        return n;
    }
    static QList<MusicInfo> demoTracks()
    {
        QList<MusicInfo> list;
        for (const FakeMusicCatalogue::Track& t : FakeMusicCatalogue::tracks())
            list.append(PlaybackTestRig::onlineTrack(t.id, t.title));
        return list;
    }
    // Track 5 of the standalone demo ("Long Songs", 64 s) with its whole
    // record, as the service's track information gives it; the service
    // serves the demo's catalogue from then on.
    MusicInfo serveLongSong()
    {
        const QList<FakeMusicCatalogue::Track> catalogue = FakeMusicCatalogue::demoTracks();
        FakeMusicCatalogue::install(m_service, catalogue);
        for (const FakeMusicCatalogue::Track& t : catalogue) {
            if (t.id != 5)
                continue;
            MusicInfo track;
            track.id = t.id;
            track.title = t.title;
            track.artist = t.artist;
            track.album = t.album;
            track.duration = t.durationSec;
            track.coverUrl = QStringLiteral("%1/api/music/cover/5").arg(m_service.baseUrl().toString());
            return track;
        }
        return {};
    }
    // The requests of the work a new track brings: its information (counts,
    // maximum quality, playability) and its comment count.
    int newTrackRequests(int id) const
    {
        int n = int(m_service.requestsTo(QStringLiteral("/api/music/info/%1").arg(id)).size());
        for (const FakeRequest& r : m_service.requestsTo(QStringLiteral("/api/comments")))
            n += r.query.queryItemValue(QStringLiteral("musicId")) == QString::number(id);
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        m_localA = AudioFixtures::tone(m_dir.path(), QStringLiteral("Local - A"), 8, 330);
        m_localB = AudioFixtures::tone(m_dir.path(), QStringLiteral("Local - B"), 8, 660);
        QVERIFY(!m_localA.isEmpty() && !m_localB.isEmpty());
    }

    void init()
    {
        QSettings().clear();
        m_service.reset();
        FakeMusicCatalogue::install(m_service);
        QDir(MusicDownloader::cacheDirectory()).removeRecursively();
    }

    // The demo as a new user meets it: track 1 plays to its end and the
    // queue moves on to track 2 (the log shows the road).
    void demoTrackOnePlaysToItsEndAndTrackTwoFollows()
    {
        PlaybackTestRig rig(m_service);
        QSignalSpy finished(rig.engine, &PlayerEngine::playbackFinished);
        rig.controller->playAllMusic(demoTracks(), 0);
        QCOMPARE(rig.shownId, 1);
        QVERIFY(rig.loading);
        QVERIFY(rig.waitPlaying(1, QString(), 500));
        QVERIFY(!rig.loading);
        QVERIFY(finished.wait(15000));
        QVERIFY(rig.waitPlaying(2, QString(), 200));
        QCOMPARE(rig.queue->currentIndex(), 1);
        QCOMPARE(rig.shownId, 2);
        QCOMPARE(audioRequests(1), 1);
        QVERIFY(rig.toasts.isEmpty());
    }

    void staleResolverAnswerIsIgnored_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::newRow("late success") << 200;
        QTest::newRow("late 403") << 403;
    }

    // Two quick double-clicks: the first track's late answer does nothing.
    void staleResolverAnswerIsIgnored()
    {
        QFETCH(int, firstStatus);
        const FakeResponse first = firstStatus == 200
            ? FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/api/demo/audio/1.wav")}})
            : FakeResponse::fail(403, QStringLiteral("forbidden"));
        m_service.on("GET", QStringLiteral("/api/music/file/1"), FakeResponse(first).delay(400));
        PlaybackTestRig rig(m_service);
        rig.controller->playMusicById(1, QStringLiteral("one"), QString(), QString());
        rig.controller->playMusicById(2, QStringLiteral("two"), QString(), QString());
        QVERIFY(rig.waitPlaying(2, QStringLiteral("127.0.0.1"), 300));
        // Past the first track's answer: nothing changed.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->position() > 900, 5000);
        QCOMPARE(audioRequests(1), 0);
        QCOMPARE(rig.engine->currentMusic().id, 2);
        QVERIFY(rig.engine->currentMusic().playable);
        QVERIFY(rig.queue->playlist().at(0).playable);
        QVERIFY(rig.toasts.isEmpty());
    }

    // 403 marks the track unplayable everywhere, says so, and moves on.
    void forbiddenTrackIsMarkedAndSkipped()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/2"), FakeResponse::fail(403, QStringLiteral("版权受限")));
        PlaybackTestRig rig(m_service);
        rig.controller->playAllMusic(demoTracks(), 1);
        QVERIFY(rig.waitPlaying(3, QString(), 100));
        QCOMPARE(rig.toasts, QStringList{I18n::instance()->tr(QStringLiteral("musicNotPlayable"))});
        QVERIFY(!rig.queue->playlist().at(1).playable);
        QCOMPARE(rig.queue->currentIndex(), 2);
        QCOMPARE(audioRequests(2), 0);
    }

    // The service withdraws the playing track: the check at its start marks
    // it, drops its cache files and moves on.
    void trackTheServiceWithdrawsIsSkipped()
    {
        m_service.on("GET", QStringLiteral("/api/music/info/2"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("playable"), false}}));
        const QString stale = MusicDownloader::cachedAudioFilePath(2, QStringLiteral("sq"));
        QVERIFY(TestFiles::write(stale, "old"));
        PlaybackTestRig rig(m_service);
        rig.controller->playAllMusic(demoTracks(), 1);
        QVERIFY(rig.waitPlaying(3));
        QCOMPARE(rig.toasts, QStringList{I18n::instance()->tr(QStringLiteral("musicNotPlayable"))});
        QVERIFY(!rig.queue->playlist().at(1).playable);
        QVERIFY(!QFile::exists(stale));
    }

    void otherResolverFailureShowsItsMessageAndStays()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/2"), FakeResponse::fail(500, QStringLiteral("服务繁忙")));
        PlaybackTestRig rig(m_service);
        rig.controller->playAllMusic(demoTracks(), 1);
        QTRY_COMPARE(rig.toasts, QStringList{QStringLiteral("服务繁忙")});
        QVERIFY(!rig.loading);
        QCOMPARE(rig.queue->currentIndex(), 1);
        QVERIFY(rig.queue->playlist().at(1).playable);
        QCOMPARE(rig.engine->playbackState(), PlayerEngine::Stopped);
    }

    void nextSkipsUnplayableEntries_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("unplayable");
        QTest::addColumn<int>("expectedId"); // 0: nothing plays
        QTest::newRow("list skips the unplayable second") << "list" << 0 << QList<int>{2} << 3;
        QTest::newRow("list wraps past the end") << "list" << 2 << QList<int>{1} << 2;
        QTest::newRow("single replays the current") << "single" << 0 << QList<int>{2} << 1;
        QTest::newRow("single moves off an unplayable current") << "single" << 0 << QList<int>{1, 2} << 3;
        QTest::newRow("all unplayable") << "list" << 0 << QList<int>{1, 2, 3} << 0;
    }

    void nextSkipsUnplayableEntries()
    {
        QFETCH(QString, mode);
        QFETCH(int, current);
        QFETCH(QList<int>, unplayable);
        QFETCH(int, expectedId);
        PlaybackTestRig rig(m_service);
        rig.queue->addAllToPlaylist(demoTracks());
        rig.queue->setPlayMode(mode);
        rig.queue->setCurrentIndex(current);
        for (int id : unplayable)
            rig.queue->setPlayable(id, false);

        rig.controller->playNext();
        if (expectedId == 0) {
            QCOMPARE(rig.toasts, QStringList{I18n::instance()->tr(QStringLiteral("musicNotPlayable"))});
            QCOMPARE(rig.engine->playbackState(), PlayerEngine::Stopped);
            QCOMPARE(m_service.requestCount(), 0);
            return;
        }
        QCOMPARE(rig.shownId, expectedId);
        QVERIFY(rig.waitPlaying(expectedId, QString(), 100));
        QCOMPARE(rig.queue->playlist().at(rig.queue->currentIndex()).id, expectedId);
        QVERIFY(rig.toasts.isEmpty());
    }

    void unplayableLocalFileIsReportedAndSkipped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("goodFileAfter");
        const QByteArray noise = TestFiles::noise(200000);
        const QByteArray flacHead = QByteArrayLiteral("fLaC") + noise.left(4000);
        QTest::newRow("random bytes as mp3, a good file after") << "noise.mp3" << noise << true;
        QTest::newRow("broken FLAC, a good file after") << "broken.flac" << flacHead << true;
        QTest::newRow("random bytes as mp3 alone") << "noise.mp3" << noise << false;
    }

    // A local file that does not decode is reported by name and skipped; it
    // never counts as played. Alone in the queue, the walk ends there.
    void unplayableLocalFileIsReportedAndSkipped()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, goodFileAfter);
        const QString broken = QDir(m_dir.path()).filePath(name);
        QVERIFY(TestFiles::write(broken, bytes));
        PlaylistDatabase::instance()->clearRecentPlays();
        PlaybackTestRig rig(m_service);
        QList<MusicInfo> queue{PlaybackTestRig::localTrack(broken)};
        if (goodFileAfter)
            queue.append(PlaybackTestRig::localTrack(m_localA));
        rig.queue->addAllToPlaylist(queue);

        rig.controller->playMusicFromInfo(queue.first());
        const QString reported = I18n::text("localFileUnplayable").arg(name);
        if (goodFileAfter) {
            QVERIFY(rig.waitPlaying(queue.last().id, m_localA, 300));
            QCOMPARE(rig.toasts, QStringList{reported});
            QCOMPARE(rig.queue->currentIndex(), 1);
            QTRY_COMPARE(PlaylistDatabase::instance()->getRecentPlays(10).size(), 1);
            QCOMPARE(PlaylistDatabase::instance()->getRecentPlays(10).first().localPath, m_localA);
            return;
        }
        QTRY_COMPARE(rig.toasts, (QStringList{reported, I18n::text("musicNotPlayable")}));
        QVERIFY(!rig.engine->isActuallyPlaying());
        QCOMPARE(rig.controller->transportState(), PlaybackController::Transport::Stopped);
        QVERIFY(!rig.loading);
        QVERIFY(PlaylistDatabase::instance()->getRecentPlays(10).isEmpty());
    }

    void previousPlaysTheEntryBeforeAndRefusesAnEmptyQueue()
    {
        PlaybackTestRig rig(m_service);
        rig.controller->playPrevious();
        QCOMPARE(rig.toasts, QStringList{QStringLiteral("播放列表为空")});

        rig.queue->addAllToPlaylist(demoTracks());
        rig.queue->setCurrentIndex(0);
        rig.queue->setPlayable(3, false); // previous does not skip
        rig.controller->playPrevious();
        QCOMPARE(rig.queue->currentIndex(), 2);
        QVERIFY(rig.waitPlaying(3, QString(), 100));
    }

    void queueAsNextOnAnEmptyQueuePlaysAtOnce()
    {
        PlaybackTestRig rig(m_service);
        rig.controller->queueAsNextTrack(PlaybackTestRig::onlineTrack(2));
        QVERIFY(rig.toasts.isEmpty());
        QVERIFY(rig.waitPlaying(2));

        rig.controller->queueAsNextTrack(PlaybackTestRig::onlineTrack(3));
        QCOMPARE(rig.toasts, QStringList{I18n::instance()->tr(QStringLiteral("playNextAdded"))});
        rig.controller->playNext();
        QVERIFY(rig.waitPlaying(3));
    }

    // "Play all" replaces the queue in one step: a library that refuses the
    // new list keeps the old queue whole, in memory and stored, and nothing
    // starts; once it takes writes the list replaces the queue.
    void playAllReplacesTheQueueAllOrNothing()
    {
        PlaybackTestRig rig(m_service);
        QVERIFY(rig.queue->replacePlaylist({PlaybackTestRig::onlineTrack(1), PlaybackTestRig::onlineTrack(2)}, 1));
        QList<MusicInfo> list;
        for (int id : {3, 4, 5}) {
            MusicInfo track = PlaybackTestRig::onlineTrack(id);
            track.title = LibraryFault::pageSizedTitle();
            list.append(track);
        }
        QSignalSpy refused(rig.queue, &PlaylistManager::changeRefused);
        QVERIFY(LibraryFault::full());
        QVERIFY(!rig.controller->playAllMusic(list, 1));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(TestTracks::idsOf(rig.queue->playlist()), QList<int>({1, 2}));
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), QList<int>({1, 2}));
        QCOMPARE(PlaylistDatabase::instance()->getQueueCurrentIndex(), 1);
        QCOMPARE(rig.shownId, 0);
        QVERIFY(!rig.loading);

        QVERIFY(LibraryFault::lift());
        QVERIFY(rig.controller->playAllMusic(list, 1));
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), QList<int>({3, 4, 5}));
        QCOMPARE(rig.queue->currentIndex(), 1);
        QCOMPARE(PlaylistDatabase::instance()->getQueueCurrentIndex(), 1);
        QCOMPARE(rig.shownId, 4);
    }

    // Putting a track back (after a listen-together room) reads as loading
    // until it makes sound, as every other start does.
    void aResumedTrackReadsLoadingUntilItSounds()
    {
        PlaybackTestRig rig(m_service);
        rig.controller->resumeTrack(PlaybackTestRig::onlineTrack(2), 1000, false);
        QVERIFY(rig.loading);
        QCOMPARE(rig.controller->transportState(), PlaybackController::Transport::Loading);
        QVERIFY(rig.waitPlaying(2, QString(), 1000));
        QTRY_COMPARE(rig.controller->transportState(), PlaybackController::Transport::Playing);
    }

    void startUpRestoreEndsPausedAtTheBeginning_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("online track") << false;
        QTest::newRow("local file") << true;
    }

    void startUpRestoreEndsPausedAtTheBeginning()
    {
        QFETCH(bool, local);
        const MusicInfo last = local ? PlaybackTestRig::localTrack(m_localA) : PlaybackTestRig::onlineTrack(2);
        PlaybackTestRig rig(m_service);
        {
            PlaylistManager stored;
            stored.addAllToPlaylist({PlaybackTestRig::onlineTrack(1), last});
            stored.setCurrentIndex(1);
            stored.save();
        }
        rig.queue->load();
        const quint64 generation = rig.controller->playbackGeneration();
        rig.controller->restoreLastTrack();
        QCOMPARE(rig.controller->playbackGeneration(), generation);
        QCOMPARE(rig.shownId, last.id);
        QVERIFY(rig.loading);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->playbackState() == PlayerEngine::Paused, 15000);
        QCOMPARE(rig.engine->currentMusic().id, last.id);
        QVERIFY2(rig.engine->position() < 1500, qPrintable(QString::number(rig.engine->position())));
        QVERIFY(!rig.loading);
    }

    void theTrackStartedOnAnEmptyQueueIsRestored_data()
    {
        QTest::addColumn<int>("start"); // 0 a local file opened, 1 an online track, 2 a list from its first track
        QTest::newRow("local file opened") << 0;
        QTest::newRow("online track") << 1;
        QTest::newRow("list from its first track") << 2;
    }

    // The first track of an empty queue becomes current as it is added; the
    // next start of the program puts that track back on the player.
    void theTrackStartedOnAnEmptyQueueIsRestored()
    {
        QFETCH(int, start);
        int playedId = 0;
        {
            PlaybackTestRig rig(m_service);
            if (start == 0)
                rig.controller->openAudioFileFromPath(m_localA);
            else if (start == 1)
                rig.controller->playMusicById(2, QStringLiteral("two"), QString(), QString());
            else
                rig.controller->playAllMusic(demoTracks(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(rig.engine->isActuallyPlaying(), 15000);
            playedId = rig.engine->currentMusic().id;
            QCOMPARE(rig.queue->currentIndex(), 0);
        }
        // Quit, and start again over the same database file.
        PlaylistDatabase::instance()->close();
        PlaybackTestRig rig(m_service, PlaybackTestRig::StoredQueue::Kept);
        rig.queue->load();
        QCOMPARE(rig.queue->currentIndex(), 0);
        rig.controller->restoreLastTrack();
        QCOMPARE(rig.shownId, playedId);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->playbackState() == PlayerEngine::Paused, 15000);
        QCOMPARE(rig.engine->currentMusic().id, playedId);
        if (start == 0)
            QCOMPARE(rig.engine->currentMusic().localPath, m_localA);
    }

    void emptyOrUnsetQueueRestoresNothing()
    {
        PlaybackTestRig rig(m_service);
        rig.controller->restoreLastTrack();
        QCOMPARE(rig.shownId, 0);
        QVERIFY(!rig.loading);
    }

    void fileFromTheCommandLineWinsOverTheRestore_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("restored online track") << false;
        QTest::newRow("restored local file") << true;
    }

    // Both the restore's start and its delayed pause belong to the restored
    // track: a file opened meanwhile plays on.
    void fileFromTheCommandLineWinsOverTheRestore()
    {
        QFETCH(bool, local);
        const MusicInfo last = local ? PlaybackTestRig::localTrack(m_localA) : PlaybackTestRig::onlineTrack(2);
        PlaybackTestRig rig(m_service);
        {
            PlaylistManager stored;
            stored.addToPlaylist(last);
            stored.setCurrentIndex(0);
            stored.save();
        }
        PlaybackController::Timings timings = PlaybackTestRig::quickTimings();
        timings.restorePauseDelayMs = 2000;
        rig.setTimings(timings);
        rig.queue->load();
        rig.controller->restoreLastTrack();
        if (local) {
            // The restored file starts; another track starts before its pause.
            // (Opening a file here would read its tags with a second player
            // while the first plays, which the media framework has been seen
            // to hang on under heavy load.)
            QVERIFY(rig.waitPlaying(last.id));
            rig.controller->playLocalMusicInfo(PlaybackTestRig::localTrack(m_localB));
        } else {
            rig.controller->openAudioFileFromPath(QStringLiteral("\"%1\"").arg(m_localB));
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->currentMusic().localPath.endsWith(QStringLiteral("Local - B.wav")), 15000);
        // Well past the restored track's pause.
        QVERIFY(rig.waitPlaying(rig.engine->currentMusic().id, QStringLiteral("Local - B"), 2300));
        QCOMPARE(rig.engine->playbackState(), PlayerEngine::Playing);
        QCOMPARE(fileRequests(2), 0);
        QCOMPARE(rig.queue->playlist().at(rig.queue->currentIndex()).localPath, m_localB);
    }

    // A file on a share that has gone to sleep: its list and its tags are
    // read on a reader thread while the window goes on, the file's name shows
    // while its tags are read, and a newer choice of the user drops the
    // older read's result when it comes.
    void openingAFileWaitsForItsReadsElsewhere_data()
    {
        QTest::addColumn<bool>("throughList"); // opened as an m3u list naming the file
        QTest::addColumn<int>("then");         // 0 nothing, 1 another file opened, 2 an online track started
        QTest::newRow("tags held") << false << 0;
        QTest::newRow("tags held, another file opened") << false << 1;
        QTest::newRow("tags held, an online track started") << false << 2;
        QTest::newRow("list held") << true << 0;
        QTest::newRow("list held, another file opened") << true << 1;
    }

    void openingAFileWaitsForItsReadsElsewhere()
    {
        QFETCH(bool, throughList);
        QFETCH(int, then);
        const QString list = m_dir.filePath(QStringLiteral("share.m3u"));
        QVERIFY(TestFiles::write(list, "#EXTM3U\n" + QFileInfo(m_localA).fileName().toUtf8() + "\n"));
        const QString opened = throughList ? list : m_localA;
        const int idA = LocalMusic::stableLocalTrackId(QFileInfo(m_localA).canonicalFilePath());
        const int idB = LocalMusic::stableLocalTrackId(QFileInfo(m_localB).canonicalFilePath());

        HeldFileReads reads;
        reads.hold(opened);
        PlaybackTestRig rig(m_service);
        QSignalSpy shown(rig.controller, &PlaybackController::nowPlayingChanged);
        QSignalSpy raised(rig.controller, &PlaybackController::raiseWindowRequested);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(5);

        rig.controller->openAudioFileFromPath(opened);
        QTRY_COMPARE(reads.waiting(opened), 1);
        // The window goes on while the read waits on the share.
        const int before = ticks;
        QTRY_VERIFY(ticks >= before + 5);
        if (throughList) {
            // Nothing is known of the list's entry yet.
            QCOMPARE(shown.count(), 0);
            QCOMPARE(raised.count(), 0);
        } else {
            // The file's name shows; its tags come later.
            QCOMPARE(shown.count(), 1);
            QCOMPARE(shown.last().at(0).value<MusicInfo>().title, QStringLiteral("A"));
            QCOMPARE(shown.last().at(0).value<MusicInfo>().artist, QStringLiteral("Local"));
            QVERIFY(rig.loading);
            QCOMPARE(raised.count(), 1);
        }
        QCOMPARE(rig.queue->count(), 0);

        int expectedId = idA;
        if (then == 1) {
            rig.controller->openAudioFileFromPath(m_localB);
            QVERIFY(rig.waitPlaying(idB, QStringLiteral("Local - B")));
            expectedId = idB;
        } else if (then == 2) {
            rig.controller->playMusicById(2, QStringLiteral("two"), QString(), QString());
            QVERIFY(rig.waitPlaying(2));
            expectedId = 2;
        }
        reads.release(opened);
        if (then == 0) {
            QVERIFY(rig.waitPlaying(idA, QStringLiteral("Local - A")));
            QCOMPARE(rig.shownId, idA);
        } else {
            // Every read has answered; the older one's result changed nothing.
            QVERIFY(LocalFileReads::pool()->waitForDone(60000));
            QCoreApplication::processEvents();
            QCOMPARE(rig.shownId, expectedId);
            QCOMPARE(rig.engine->currentMusic().id, expectedId);
            QVERIFY(rig.queue->indexOfId(idA) < 0);
        }
        QCOMPARE(reads.onGuiThread(), 0);
    }

    void openFileRejectsWhatIsNoAudioFile()
    {
        PlaybackTestRig rig(m_service);
        QSignalSpy raised(rig.controller, &PlaybackController::raiseWindowRequested);
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(TestFiles::write(text, "hello"));
        rig.controller->openAudioFileFromPath(text);
        rig.controller->openAudioFileFromPath(m_dir.filePath(QStringLiteral("missing.wav")));
        rig.controller->openAudioFileFromPath(QString());
        // The files are looked at on a reader thread: every look has answered.
        QVERIFY(LocalFileReads::pool()->waitForDone(60000));
        QCoreApplication::processEvents();
        QCOMPARE(raised.count(), 0);
        QCOMPARE(rig.queue->count(), 0);
    }

    // The switch to a quality whose complete cache file exists asks the
    // service nothing; it also ends the start guard and points the retries
    // at the new quality.
    void qualitySwitchToACompleteCacheFileSendsNoRequest()
    {
        m_service.on("GET", QStringLiteral("/api/demo/audio/:file"),
                     FakeResponse::bytes(FakeMusicCatalogue::sineWav(440, 20000, 44100), "audio/wav").throttle(400000));
        PlaybackTestRig rig(m_service);
        const QString sq = MusicDownloader::cachedAudioFilePath(1, QStringLiteral("sq"));
        QVERIFY(TestFiles::write(sq, FakeMusicCatalogue::sineWav(440, 20000, 44100)));

        rig.controller->playMusicById(1, QStringLiteral("one"), QString(), QString());
        QVERIFY(rig.waitPlaying(1, QStringLiteral("127.0.0.1"), 800));
        const int before = m_service.requestCount();

        rig.quality = QStringLiteral("sq");
        rig.controller->switchAudioQuality(QStringLiteral("sq"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->currentMediaUrl(), QUrl::fromLocalFile(sq), 10000);
        QCOMPARE(rig.controller->currentSource(), PlaybackController::Source::CompleteCache);
        QVERIFY(rig.waitPlaying(1, sq, 1000));
        // Only the track's information and comments may have been asked since.
        for (const FakeRequest& r : m_service.requests().mid(before))
            QVERIFY2(r.path.startsWith(QLatin1String("/api/music/info/")) || r.path.contains(QLatin1String("comment")),
                     qPrintable(r.path));
        QVERIFY(!rig.loading);
        QCOMPARE(QUrlQuery(rig.controller->streamUrl()).queryItemValue(QStringLiteral("quality")), QStringLiteral("sq"));
    }

    // The switch ends a start still under its guards (the engine reports
    // the playing state as soon as it opens, so it is seldom seen) and points
    // the retries at the new quality.
    void qualitySwitchLeavesNoGuardAndRetriesTheNewQuality()
    {
        PlaybackTestRig rig(m_service);
        rig.controller->playMusicById(1, QStringLiteral("one"), QString(), QString());
        QVERIFY(rig.waitPlaying(1));
        rig.controller->switchAudioQuality(QStringLiteral("sq"));
        QVERIFY(!rig.controller->remoteStartPending());
        QTRY_COMPARE(fileRequests(1, QStringLiteral("sq")), 1);
        QTRY_COMPARE(QUrlQuery(rig.controller->streamUrl()).queryItemValue(QStringLiteral("quality")),
                     QStringLiteral("sq"));
    }

    // The new quality's stream fails: the playing track is not touched.
    void failingNewQualityKeepsThePlayingTrack()
    {
        const QByteArray wav = FakeMusicCatalogue::sineWav(440, 20000, 44100);
        m_service.on("GET", QStringLiteral("/api/music/file/1"), [](FakeExchange* ex) {
            const QString q = ex->request().query.queryItemValue(QStringLiteral("quality"));
            ex->respond(FakeResponse::ok(QJsonObject{
                {QStringLiteral("url"), q == QLatin1String("sq") ? QStringLiteral("/broken.wav")
                                                                  : QStringLiteral("/api/demo/audio/1.wav")}}));
        });
        m_service.on("GET", QStringLiteral("/api/demo/audio/:file"), FakeResponse::bytes(wav, "audio/wav"));
        m_service.on("GET", QStringLiteral("/broken.wav"), FakeResponse::text("gone", 500));
        PlaybackTestRig rig(m_service);
        rig.controller->playMusicById(1, QStringLiteral("one"), QString(), QString());
        QVERIFY(rig.waitPlaying(1, QString(), 500));
        const QUrl playing = rig.engine->currentMediaUrl();
        QSignalSpy failures(rig.engine, &PlayerEngine::mediaFailure);

        rig.controller->switchAudioQuality(QStringLiteral("sq"));
        QVERIFY(failures.wait(10000));
        QCOMPARE(failures.at(0).at(0).value<PlayerEngine::MediaFailureSource>(), PlayerEngine::CandidateStreamFailure);
        const qint64 at = rig.engine->position();
        QVERIFY(rig.waitPlaying(1, QString(), at + 800));
        QCOMPARE(rig.engine->currentMediaUrl(), playing);
        QCOMPARE(audioRequests(1, QStringLiteral("hq")), 1);
        QVERIFY(rig.toasts.isEmpty());
    }

    void qualitySwitchOfALocalFileDoesNothing()
    {
        PlaybackTestRig rig(m_service);
        rig.controller->playLocalMusicInfo(PlaybackTestRig::localTrack(m_localA));
        QVERIFY(rig.waitPlaying(rig.engine->currentMusic().id));
        const quint64 generation = rig.controller->playbackGeneration();
        rig.controller->switchAudioQuality(QStringLiteral("sq"));
        QCOMPARE(rig.controller->playbackGeneration(), generation);
        QCOMPARE(m_service.requestCount(), 0);
    }

    void seekClampsAndThePlayModeIsShown()
    {
        PlaybackTestRig rig(m_service);
        QVERIFY(!rig.controller->roomActive());
        rig.controller->seekPlaybackForUi(-5);
        QCOMPARE(rig.engine->position(), 0);
        QSignalSpy modes(rig.controller, &PlaybackController::playModeShown);
        rig.queue->setPlayMode(QStringLiteral("single"));
        rig.controller->syncPlayModeUi();
        QCOMPARE(modes.last().at(0).toString(), QStringLiteral("single"));
    }

    void backgroundCacheFillsAfterTheStreamPlays()
    {
        PlaybackTestRig rig(m_service);
        PlaybackController::Timings timings = PlaybackTestRig::quickTimings();
        timings.cacheFillDelayMs = 300;
        rig.setTimings(timings);
        QSignalSpy probes(rig.controller, &PlaybackController::audioQualityProbeRequested);
        rig.controller->playMusicById(3, QStringLiteral("three"), QString(), QString());
        QVERIFY(rig.waitPlaying(3));
        const QString cached = MusicDownloader::cachedAudioFilePath(3, QStringLiteral("hq"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cached), 10000);
        QCOMPARE(TestFiles::read(cached), FakeMusicCatalogue::sineWav(329.63, 6000));
        // The page probes again once the copy is complete.
        QTRY_VERIFY(!probes.isEmpty() && probes.last().at(0).toString().isEmpty());

        // The next start of the track plays the copy; the service is only
        // asked for the address (the maximum quality was asked already).
        m_service.clearRequests();
        rig.controller->playMusicById(3, QStringLiteral("three"), QString(), QString());
        QVERIFY(rig.waitPlaying(3, cached));
        QCOMPARE(audioRequests(3), 0);
    }
    // What the track's record gives, its album and length among it, goes on
    // to the queue, the track the engine plays (which the assistant and the
    // system's controls report) and the recent plays. A request that names
    // less (a page's id, title and artist) takes the rest from the queued
    // entry of the track.
    void theTrackKeepsItsAlbumAndLength_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("the record as given") << false;
        QTest::newRow("the queued entry fills in") << true;
    }

    void theTrackKeepsItsAlbumAndLength()
    {
        QFETCH(bool, queued);
        const MusicInfo song = serveLongSong();
        QCOMPARE(song.album, QStringLiteral("Long Songs"));
        QCOMPARE(song.duration, 64);
        PlaybackTestRig rig(m_service);
        PlaylistDatabase::instance()->clearRecentPlays();
        if (queued) {
            rig.queue->addAllToPlaylist({PlaybackTestRig::onlineTrack(1), song});
            rig.controller->playMusicById(song.id, song.title, song.artist, QString());
        } else {
            rig.controller->playMusicFromInfo(song);
        }
        QVERIFY(rig.waitPlaying(song.id));
        QCOMPARE(rig.engine->currentMusic(), song);
        QCOMPARE(rig.queue->playlist().at(rig.queue->currentIndex()), song);
        // A play counts once the engine's position signal says it sounds.
        QTRY_COMPARE(PlaylistDatabase::instance()->getRecentPlays(10).size(), 1);
        const QList<MusicInfo> recent = PlaylistDatabase::instance()->getRecentPlays(10);
        QCOMPARE(recent.first(), song);
        // The track's own requests land here, not in the next test's count.
        QTRY_COMPARE(newTrackRequests(song.id), 4);
    }

    // From the start of a local file to its sound the state reads loading,
    // never stopped, at every turn of the event loop, also while the media
    // backend is still being made (as at the program's start).
    void aLocalFileStartReadsLoadingUntilItPlays()
    {
        PlaybackTestRig rig(m_service);
        rig.engine->holdBackend();
        using Transport = PlaybackController::Transport;
        QList<int> seen;
        const auto look = [&] {
            const int now = int(rig.controller->transportState());
            if (seen.isEmpty() || seen.last() != now)
                seen.append(now);
        };
        QTimer everyTurn;
        everyTurn.setInterval(0);
        connect(&everyTurn, &QTimer::timeout, this, look);
        rig.controller->playLocalMusicInfo(PlaybackTestRig::localTrack(m_localA));
        look();
        everyTurn.start();
        QTRY_VERIFY(!rig.loading); // handed to the engine, which waits for its backend
        look();
        rig.engine->releaseBackend();
        QTRY_COMPARE(rig.controller->transportState(), Transport::Playing);
        look();
        QCOMPARE(seen, (QList<int>{int(Transport::Loading), int(Transport::Playing)}));
    }

    void aPauseInTheLastMomentsHolds_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<bool>("toggle");
        QTest::newRow("local file, pause") << false << false;
        QTest::newRow("stream, play/pause toggle") << true << true;
    }
    // A pause with a tenth of a second left: the track ends within the pause's
    // fade, and the queue waits for the user instead of moving on; play then
    // goes on with the next track.
    void aPauseInTheLastMomentsHolds()
    {
        QFETCH(bool, stream);
        QFETCH(bool, toggle);
        PlaybackTestRig rig(m_service);
        const QList<MusicInfo> queue = stream ? demoTracks().mid(0, 2)
                                              : QList<MusicInfo>{PlaybackTestRig::localTrack(m_localA),
                                                                 PlaybackTestRig::localTrack(m_localB)};
        rig.queue->addAllToPlaylist(queue);
        rig.controller->playMusicFromInfo(queue.first());
        const int firstId = rig.engine->currentMusic().id;
        QVERIFY(rig.waitPlaying(firstId, QString(), 200));
        QTRY_VERIFY(rig.engine->duration() > 1000);
        QSignalSpy finished(rig.engine, &PlayerEngine::playbackFinished);
        // Paused with at most 0.4 s left, once the seek there plays: the
        // track ends within the pause's half-second fade.
        const qint64 duration = rig.engine->duration();
        rig.engine->setPosition(duration - 450);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->position() >= duration - 400 && rig.engine->isActuallyPlaying(), 10000);
        if (toggle)
            rig.controller->togglePlayback();
        else
            rig.controller->pausePlayback();
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.engine->currentMusic().id, firstId);
        QCOMPARE(rig.queue->currentIndex(), 0);
        QCOMPARE(rig.controller->transportState(), PlaybackController::Transport::Paused);
        QTRY_VERIFY(!rig.engine->isActuallyPlaying());
        QCOMPARE(rig.engine->currentMusic().id, firstId);

        if (toggle)
            rig.controller->togglePlayback();
        else
            rig.controller->resumePlayback();
        QCOMPARE(rig.queue->currentIndex(), 1);
        QVERIFY(rig.waitPlaying(rig.queue->playlist().at(1).id, QString(), 200));
    }

    // The engine enters playing on every resume after a pause: that plays on
    // the same track and does none of a new track's work again (counts set
    // back to 0 and asked anew, the playability check, the recent play, the
    // playing marks). Starting the same track again is a new track.
    void aResumeIsNoNewTrack()
    {
        const MusicInfo song = serveLongSong();
        PlaybackTestRig rig(m_service);
        QSignalSpy newTracks(rig.controller, &PlaybackController::playingTrackChanged);
        QSignalSpy favoriteCounts(rig.controller, &PlaybackController::favoriteCountChanged);
        rig.controller->playMusicFromInfo(song);
        QVERIFY(rig.waitPlaying(song.id));
        // Information three times (counts, maximum quality, playability), comments once.
        QTRY_COMPARE(newTrackRequests(song.id), 4);
        // Set back to 0 at the start, then the service's count.
        QTRY_COMPARE(favoriteCounts.size(), 2);
        QCOMPARE(newTracks.size(), 1);
        PlaylistDatabase::instance()->clearRecentPlays();

        for (int i = 0; i < 3; ++i) {
            rig.engine->pause();
            // Past the fade-out: the media itself stands still.
            QTRY_VERIFY(!rig.engine->isActuallyPlaying());
            const qint64 pausedAt = rig.engine->position();
            rig.engine->play();
            QVERIFY(rig.waitPlaying(song.id, QString(), pausedAt + 300));
        }
        QCOMPARE(newTracks.size(), 1);
        QCOMPARE(favoriteCounts.size(), 2);
        QVERIFY(PlaylistDatabase::instance()->getRecentPlays(10).isEmpty());
        QCOMPARE(newTrackRequests(song.id), 4);

        // A new start of the same track.
        rig.controller->playMusicFromInfo(song);
        QVERIFY(rig.waitPlaying(song.id));
        QTRY_COMPARE(newTracks.size(), 2);
        QCOMPARE(PlaylistDatabase::instance()->getRecentPlays(10).size(), 1);
    }
};

QTEST_MAIN(TestPlaybackController)
#include "tst_playbackcontroller.moc"
