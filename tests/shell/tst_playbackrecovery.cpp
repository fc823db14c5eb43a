#include "shell/PlaybackController.h"

#include "i18n/I18n.h"
#include "library/MusicDownloader.h"
#include "playback/PlaylistManager.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/PlaybackTestRig.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <functional>

// When a playing stream breaks: the complete cache file, the partial cache
// file, the retries, each once and each at the position where the stream
// broke, then the next track. Track 7 is a 20 s stereo WAV (176400 bytes a
// second) served at "/long.wav"; demo track 1 follows it in the queue.
class TestPlaybackRecovery : public QObject
{
    Q_OBJECT

private:
    static constexpr int kTrack = 7;
    FakeMusicService m_service;
    QTemporaryDir m_dir;
    QByteArray m_wav;

    void serveTrack(const QList<FakeResponse>& streams)
    {
        m_service.on("GET", QStringLiteral("/api/music/file/%1").arg(kTrack),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/long.wav")}}));
        m_service.onSequence("GET", QStringLiteral("/long.wav"), streams);
    }
    // The body trickles a little faster than it plays and the connection
    // closes after `bytes`: the stream breaks about there.
    FakeResponse breaksAfter(qint64 bytes) const
    {
        return FakeResponse::bytes(m_wav, "audio/wav").throttle(250000).closeAfter(bytes);
    }
    int streamRequests() const { return int(m_service.requestsTo(QStringLiteral("/long.wav")).size()); }
    static QString completePath() { return MusicDownloader::cachedAudioFilePath(kTrack, QStringLiteral("hq")); }
    static QString partialPath() { return completePath() + QStringLiteral(".part"); }

    // Starts track 7 with demo track 1 after it; once the stream plays,
    // `whilePlaying` runs (cache files that appear meanwhile, as the
    // background fill makes them). Returns where the stream broke.
    qint64 startAndBreak(PlaybackTestRig& rig, const std::function<void()>& whilePlaying = {})
    {
        rig.queue->addAllToPlaylist({PlaybackTestRig::onlineTrack(kTrack), PlaybackTestRig::onlineTrack(1)});
        qint64 brokeAt = -1;
        QObject scope;
        // mediaError comes just before the road hears of the failure.
        connect(rig.engine, &PlayerEngine::mediaError, &scope, [&] {
            if (brokeAt < 0)
                brokeAt = rig.engine->position();
        });
        rig.controller->playMusicFromInfo(PlaybackTestRig::onlineTrack(kTrack));
        if (!rig.waitPlaying(kTrack, QStringLiteral("/long.wav"), 200))
            return -2;
        if (whilePlaying)
            whilePlaying();
        if (!QTest::qWaitFor([&] { return brokeAt >= 0; }, 20000))
            return -1;
        return brokeAt;
    }

    // Every demo track's audio answers `response`.
    void serveDemoAudio(const FakeResponse& response)
    {
        m_service.on("GET", QStringLiteral("/api/demo/audio/*"), response);
    }
    int audioRequests(int id) const
    {
        return int(m_service.requestsTo(QStringLiteral("/api/demo/audio/%1.wav").arg(id)).size());
    }
    int audioRequests() const { return audioRequests(1) + audioRequests(2) + audioRequests(3); }
    static QList<MusicInfo> demoQueue(int count)
    {
        QList<MusicInfo> tracks;
        for (int id = 1; id <= count; ++id)
            tracks.append(PlaybackTestRig::onlineTrack(id));
        return tracks;
    }
    // Longer than every timer of a start with `timings`: its timeouts, two
    // retries and the move to the next track.
    static int quietWindowMs(const PlaybackController::Timings& timings)
    {
        return 3 * (timings.startTimeoutMs + timings.retryDelayMs) + 1000;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        const QString path = AudioFixtures::tone(m_dir.path(), QStringLiteral("long"), 20, 440);
        QVERIFY(!path.isEmpty());
        m_wav = TestFiles::read(path);
        QVERIFY(m_wav.size() > 3000000);
    }

    void init()
    {
        QSettings().clear();
        m_service.reset();
        FakeMusicCatalogue::install(m_service);
        QFile::remove(completePath());
        QFile::remove(partialPath());
    }

    void brokenStreamResumesTheCompleteCacheFileThere()
    {
        serveTrack({breaksAfter(900000)});
        PlaybackTestRig rig(m_service);
        const qint64 brokeAt = startAndBreak(rig, [&] { QVERIFY(TestFiles::write(completePath(), m_wav)); });
        QVERIFY2(brokeAt > 2000, qPrintable(QString::number(brokeAt)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.controller->currentSource(), PlaybackController::Source::CompleteCache, 5000);
        // Resumed there: from the start it would take seconds to get so far.
        QVERIFY(rig.waitPlaying(kTrack, completePath(), brokeAt - 300, 1500));
        QCOMPARE(streamRequests(), 1);
        QVERIFY(!rig.loading);
    }

    void fallbacksRunOnceEachThenTheNextTrack_data()
    {
        QTest::addColumn<bool>("damagedPartial");
        QTest::newRow("partial file ends early") << false;
        QTest::newRow("damaged partial file") << true;
    }

    // A damaged complete file, then the partial file, then two retries that
    // fail too: every step once, the broken files gone, then track 1.
    void fallbacksRunOnceEachThenTheNextTrack()
    {
        QFETCH(bool, damagedPartial);
        serveTrack({breaksAfter(500000), FakeResponse::text("busy", 503)});
        PlaybackTestRig rig(m_service);
        // The files the engine opened, once each time it starts playing one.
        QList<QUrl> opened;
        QUrl playing;
        connect(rig.engine, &PlayerEngine::stateChanged, this, [&](PlayerEngine::PlaybackState state) {
            const QUrl url = state == PlayerEngine::Playing ? rig.engine->currentMediaUrl() : QUrl();
            if (url != playing && url.isLocalFile())
                opened.append(url);
            playing = url;
        });

        QVERIFY(startAndBreak(rig, [&] {
                    QVERIFY(TestFiles::write(completePath(), TestFiles::noise(200000)));
                    QVERIFY(TestFiles::write(partialPath(), damagedPartial ? TestFiles::noise(600000, 2) : m_wav.left(700000)));
                }) > 500);
        QVERIFY(rig.waitPlaying(1, QString(), 0, 30000));
        QCOMPARE(opened.count(QUrl::fromLocalFile(completePath())), 1);
        QCOMPARE(opened.count(QUrl::fromLocalFile(partialPath())), 1);
        QCOMPARE(streamRequests(), 3);
        QVERIFY(!QFile::exists(completePath()));
        // A partial file that only ends early is not broken.
        QCOMPARE(QFile::exists(partialPath()), !damagedPartial);
        QCOMPARE(rig.queue->currentIndex(), 1);
        QVERIFY(rig.toasts.isEmpty());
    }

    void retryResumesAtTheBreak_data()
    {
        QTest::addColumn<int>("partialBytes");
        QTest::newRow("no cache") << 0;
        QTest::newRow("partial file below 512 KiB") << 300000;
    }

    void retryResumesAtTheBreak()
    {
        QFETCH(int, partialBytes);
        serveTrack({breaksAfter(900000), FakeResponse::bytes(m_wav, "audio/wav")});
        if (partialBytes > 0)
            QVERIFY(TestFiles::write(partialPath(), m_wav.left(partialBytes)));
        PlaybackTestRig rig(m_service);
        const qint64 brokeAt = startAndBreak(rig);
        QVERIFY2(brokeAt > 2000, qPrintable(QString::number(brokeAt)));
        QTRY_COMPARE_WITH_TIMEOUT(streamRequests(), 2, 5000);
        QVERIFY(rig.waitPlaying(kTrack, QStringLiteral("/long.wav"), brokeAt - 300, 2000));
        QCOMPARE(rig.queue->currentIndex(), 0);
        QCOMPARE(QFile::exists(partialPath()), partialBytes > 0);
    }

    // The stream never answers: three guarded attempts, then the next track.
    void streamThatNeverStartsGivesUpAfterThreeAttempts()
    {
        serveTrack({FakeResponse::never()});
        PlaybackTestRig rig(m_service);
        PlaybackController::Timings timings = PlaybackTestRig::quickTimings();
        timings.startTimeoutMs = 500;
        rig.setTimings(timings);
        rig.queue->addAllToPlaylist({PlaybackTestRig::onlineTrack(kTrack), PlaybackTestRig::onlineTrack(1)});
        QElapsedTimer clock;
        clock.start();
        rig.controller->playMusicFromInfo(PlaybackTestRig::onlineTrack(kTrack));
        QVERIFY(rig.waitPlaying(1, QString(), 0, 20000));
        QCOMPARE(streamRequests(), 3);
        QVERIFY(clock.elapsed() >= 3 * 500 + 2 * 350);
    }

    void aPauseOrStopHoldsUntilTheUserPlays_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("audioNeverAnswers");
        QTest::newRow("pause, audio answers 500") << "pause" << false;
        QTest::newRow("stop, audio answers 500") << "stop" << false;
        QTest::newRow("pause, audio never answers") << "pause" << true;
        QTest::newRow("stop, audio never answers") << "stop" << true;
        QTest::newRow("queue cleared, audio answers 500") << "clear" << false;
    }

    // Track 2's start is pending or failing when the user pauses, stops or
    // clears the queue: no timeout, retry or walk of that start plays
    // anything afterwards. Playing again starts track 2 anew.
    void aPauseOrStopHoldsUntilTheUserPlays()
    {
        QFETCH(QString, action);
        QFETCH(bool, audioNeverAnswers);
        serveDemoAudio(audioNeverAnswers ? FakeResponse::never() : FakeResponse::fail(500, QStringLiteral("boom")));
        PlaybackTestRig rig(m_service);
        PlaybackController::Timings timings = PlaybackTestRig::quickTimings();
        timings.startTimeoutMs = 400;
        rig.setTimings(timings);
        rig.queue->addAllToPlaylist(demoQueue(3));
        rig.controller->playMusicFromPlaylist(2);
        QTRY_VERIFY(audioRequests(2) >= 1);

        if (action == QLatin1String("pause"))
            rig.controller->pausePlayback();
        else if (action == QLatin1String("stop"))
            rig.controller->stopPlayback();
        else
            rig.queue->clearPlaylist();
        // A cleared queue leaves the attempt in flight to end by its failure.
        if (action == QLatin1String("clear"))
            QTRY_VERIFY(!rig.engine->isActuallyPlaying());
        const int requestsThen = audioRequests();
        QVERIFY2(!QTest::qWaitFor(
                     [&] { return audioRequests() > requestsThen || rig.engine->isActuallyPlaying() || rig.shownId != 2; },
                     quietWindowMs(timings)),
                 qPrintable(QStringLiteral("requests %1 -> %2, shown %3")
                                .arg(requestsThen)
                                .arg(audioRequests())
                                .arg(rig.shownId)));
        QVERIFY(!rig.loading);
        QCOMPARE(rig.controller->transportState(), action == QLatin1String("pause")
                                                       ? PlaybackController::Transport::Paused
                                                       : PlaybackController::Transport::Stopped);
        if (action == QLatin1String("clear"))
            return;
        const int trackTwoThen = audioRequests(2);
        rig.controller->resumePlayback();
        QTRY_VERIFY(audioRequests(2) > trackTwoThen);
        QCOMPARE(rig.shownId, 2);
    }

    // Every failing track moves on within about a second of its failure,
    // the later ones as well as the first: none waits for its start timeout.
    void everyFailingTrackMovesOnSoon()
    {
        serveDemoAudio(FakeResponse::fail(500, QStringLiteral("boom")));
        PlaybackTestRig rig(m_service);
        rig.queue->addAllToPlaylist(demoQueue(3));
        rig.controller->playMusicFromPlaylist(1);
        // Three attempts of a track take two retry delays and the replies.
        for (int id = 1; id <= 3; ++id)
            QTRY_VERIFY_WITH_TIMEOUT(audioRequests(id) >= 3, 3000 * id);
    }

    void aWalkOverFailingEntriesEndsOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("mode");
        QTest::newRow("three tracks, list") << 3 << "list";
        QTest::newRow("three tracks, single") << 3 << "single";
        QTest::newRow("three tracks, random") << 3 << "random";
        QTest::newRow("one track") << 1 << "list";
    }

    // Once every entry of the queue failed in a row, the walk stops, says
    // so once and waits; nothing is fetched again until the user plays.
    void aWalkOverFailingEntriesEndsOnce()
    {
        QFETCH(int, count);
        QFETCH(QString, mode);
        serveDemoAudio(FakeResponse::fail(500, QStringLiteral("boom")));
        PlaybackTestRig rig(m_service);
        rig.queue->addAllToPlaylist(demoQueue(count));
        rig.queue->setPlayMode(mode);
        rig.controller->playMusicFromPlaylist(1);
        // The walk shows loading until it ends, never stopped or playing.
        QSet<PlaybackController::Transport> seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (rig.toasts.isEmpty())
                    seen.insert(rig.controller->transportState());
                return !rig.toasts.isEmpty();
            },
            8000 * count));
        QCOMPARE(seen, QSet<PlaybackController::Transport>{PlaybackController::Transport::Loading});
        QCOMPARE(rig.toasts, QStringList{I18n::text("musicNotPlayable")});
        // Three attempts of each entry tried; a shuffle may end the walk
        // before it reached every entry.
        for (int id = 1; id <= count; ++id) {
            if (mode != QLatin1String("random") || id == 1)
                QCOMPARE(audioRequests(id), 3);
            else
                QVERIFY(audioRequests(id) == 0 || audioRequests(id) == 3);
        }
        QVERIFY(!rig.loading);
        QCOMPARE(rig.controller->transportState(), PlaybackController::Transport::Stopped);
        const int requestsThen = audioRequests();
        QVERIFY(!QTest::qWaitFor([&] { return audioRequests() > requestsThen || rig.toasts.size() > 1; }, 2000));

        // Playing again tries the shown track anew.
        rig.controller->resumePlayback();
        QTRY_VERIFY(audioRequests() > requestsThen);
    }

    // While a start has made no sound, the road shows and reports loading,
    // never playing; the first sound ends it.
    void aStartIsLoadingUntilItSounds()
    {
        m_service.on("GET", QStringLiteral("/api/demo/audio/1.wav"), FakeResponse::never());
        PlaybackTestRig rig(m_service);
        QList<bool> paused;
        connect(rig.controller, &PlaybackController::playbackPausedChanged, this,
                [&](bool p) { paused.append(p); });
        rig.queue->addAllToPlaylist(demoQueue(2));
        rig.controller->playMusicFromPlaylist(1);
        QTRY_VERIFY(rig.engine->playbackState() == PlayerEngine::Playing && audioRequests(1) == 1);
        QVERIFY(rig.loading);
        QCOMPARE(rig.controller->transportState(), PlaybackController::Transport::Loading);
        QVERIFY(!paused.isEmpty() && paused.last());

        rig.controller->playMusicFromPlaylist(2);
        QVERIFY(rig.waitPlaying(2, QString(), 100));
        QTRY_VERIFY(!rig.loading);
        QCOMPARE(rig.controller->transportState(), PlaybackController::Transport::Playing);
        QVERIFY(!paused.last());
    }

    // The stream's temporary file cannot be written: the road says once
    // why and stops, with no retry and no walk over the queue.
    void noSpaceForTheStreamStopsAndSaysSo()
    {
        serveTrack({FakeResponse::bytes(m_wav, "audio/wav")});
        PlaybackTestRig rig(m_service);
        PlaybackController::Timings timings = PlaybackTestRig::quickTimings();
        timings.startTimeoutMs = 3000;
        rig.setTimings(timings);
        rig.queue->addAllToPlaylist({PlaybackTestRig::onlineTrack(kTrack), PlaybackTestRig::onlineTrack(1)});

        // A full disk as the stream meets it: no write past a few hundred
        // kilobytes (the database is written before).
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit kept = limit;
        auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        limit.rlim_cur = 300000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        rig.controller->playMusicFromInfo(PlaybackTestRig::onlineTrack(kTrack));
        const bool told = QTest::qWaitFor([&] { return !rig.toasts.isEmpty(); }, 8000);
        const bool quiet = !QTest::qWaitFor([&] { return streamRequests() > 1 || rig.toasts.size() > 1; }, 1500);
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(told);
        QVERIFY(quiet);
        QCOMPARE(rig.toasts, QStringList{I18n::text("streamNoSpace")});
        QCOMPARE(streamRequests(), 1);
        QCOMPARE(rig.queue->currentIndex(), 0);
        QCOMPARE(rig.shownId, kTrack);
        QVERIFY(!rig.loading);
        QVERIFY(!rig.engine->isActuallyPlaying());
    }

    // A partial cache file that plays when the stream fails shows the
    // track's own length, not that of the part it holds.
    void aPartialCacheShowsTheWholeTracksLength()
    {
        serveTrack({FakeResponse::fail(500, QStringLiteral("boom"))});
        QVERIFY(TestFiles::write(partialPath(), m_wav.left(700000)));
        PlaybackTestRig rig(m_service);
        MusicInfo track = PlaybackTestRig::onlineTrack(kTrack);
        track.duration = 20;
        rig.queue->addAllToPlaylist({track, PlaybackTestRig::onlineTrack(1)});
        rig.controller->playMusicFromInfo(track);
        QVERIFY(rig.waitPlaying(kTrack, partialPath(), 100));
        QTRY_VERIFY(rig.engine->duration() > 0);
        QCOMPARE(rig.engine->duration(), qint64(20000));
    }

    // A complete cache file that does not play is removed, and the track
    // streams instead.
    void damagedCompleteCacheIsRemovedAndTheStreamPlays()
    {
        serveTrack({FakeResponse::bytes(m_wav, "audio/wav")});
        QVERIFY(TestFiles::write(completePath(), TestFiles::noise(200000)));
        PlaybackTestRig rig(m_service);
        rig.controller->playMusicFromInfo(PlaybackTestRig::onlineTrack(kTrack));
        QVERIFY(rig.waitPlaying(kTrack, QStringLiteral("/long.wav"), 300));
        QVERIFY(!QFile::exists(completePath()));
        QCOMPARE(streamRequests(), 1);
    }
};

QTEST_MAIN(TestPlaybackRecovery)
#include "tst_playbackrecovery.moc"
