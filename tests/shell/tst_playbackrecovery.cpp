#include "shell/PlaybackController.h"

#include "library/MusicDownloader.h"
#include "playback/PlaylistManager.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/PlaybackTestRig.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
    static QByteArray noise(int bytes)
    {
        QByteArray b(bytes, Qt::Uninitialized);
        for (char& c : b)
            c = char(QRandomGenerator::global()->bounded(256));
        return b;
    }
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
                    QVERIFY(TestFiles::write(completePath(), noise(200000)));
                    QVERIFY(TestFiles::write(partialPath(), damagedPartial ? noise(600000) : m_wav.left(700000)));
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

    // A complete cache file that does not play is removed, and the track
    // streams instead.
    void damagedCompleteCacheIsRemovedAndTheStreamPlays()
    {
        serveTrack({FakeResponse::bytes(m_wav, "audio/wav")});
        QVERIFY(TestFiles::write(completePath(), noise(200000)));
        PlaybackTestRig rig(m_service);
        rig.controller->playMusicFromInfo(PlaybackTestRig::onlineTrack(kTrack));
        QVERIFY(rig.waitPlaying(kTrack, QStringLiteral("/long.wav"), 300));
        QVERIFY(!QFile::exists(completePath()));
        QCOMPARE(streamRequests(), 1);
    }
};

QTEST_MAIN(TestPlaybackRecovery)
#include "tst_playbackrecovery.moc"
