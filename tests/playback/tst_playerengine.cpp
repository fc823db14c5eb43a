#include "playback/PlayerEngine.h"

#include "support/AudioFixtures.h"
#include "support/FakeMusicService.h"
#include "support/GuiStallMeter.h"
#include "support/TestFiles.h"

#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The engine on real decoded audio from local files and from streams of the
// fake service (GStreamer plays headless here). The streaming device itself is
// covered in tst_httpmediadevice.
class TestPlayerEngine : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    QTemporaryDir m_dir;
    QString m_long;     // 20 s, 440 Hz, FLAC
    QString m_longWav;  // the same tone as WAV (the "other quality")
    QString m_short;    // 3 s, MP3
    QString m_bass;     // 8 s, 60 Hz
    QString m_treble;   // 8 s, 5 kHz

    // How long a wait on the media backend may take: on a loaded two-core
    // machine its threads get a processor late. Each wait ends as soon as
    // what it waits for comes.
    static constexpr int kBackendMs = 30000;

    static bool waitPlayingPast(PlayerEngine& engine, qint64 ms)
    {
        return QTest::qWaitFor([&] { return engine.isActuallyPlaying() && engine.position() > ms; }, kBackendMs);
    }

    static QList<QUrl> loadedSources(const QSignalSpy& spy)
    {
        QList<QUrl> urls;
        for (const QList<QVariant>& args : spy) {
            const QUrl url = args.at(0).toUrl();
            if (!url.isEmpty())
                urls.append(url);
        }
        return urls;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        m_long = AudioFixtures::tone(m_dir.path(), QStringLiteral("long"), 20, 440, QStringLiteral("flac"));
        m_longWav = AudioFixtures::tone(m_dir.path(), QStringLiteral("long"), 20, 440, QStringLiteral("wav"));
        m_short = AudioFixtures::tone(m_dir.path(), QStringLiteral("short"), 3, 440, QStringLiteral("mp3"));
        m_bass = AudioFixtures::tone(m_dir.path(), QStringLiteral("bass"), 8, 60);
        m_treble = AudioFixtures::tone(m_dir.path(), QStringLiteral("treble"), 8, 5000);
        QVERIFY(!m_long.isEmpty() && !m_longWav.isEmpty() && !m_short.isEmpty());
        QVERIFY(!m_bass.isEmpty() && !m_treble.isEmpty());
    }

    void init()
    {
        QSettings().clear();
        m_service.reset();
    }

    // The first in this process to touch GStreamer: while the backend is
    // held, GStreamer's start aside also loads the libraries a player makes
    // its elements from, so that making the first one later costs the GUI
    // thread little. Nothing is made meanwhile.
    void theHoldLoadsWhatAPlayerNeedsAside()
    {
        const auto mapped = [](const char* library) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
        };
        QVERIFY(!mapped("libgstcoreelements.so"));
        PlayerEngine engine;
        engine.holdBackend();
        engine.releaseBackend(false);
        QTRY_VERIFY_WITH_TIMEOUT(mapped("libgstcoreelements.so") && mapped("libgstreamermediaplugin.so"), kBackendMs);
        // The classes of the elements a player and a first stream build are
        // set up there too, before any player exists.
        using FromName = quintptr (*)(const char*);
        using Peek = void* (*)(quintptr);
        QLibrary gobject(QStringLiteral("gobject-2.0"), 0);
        const auto fromName = reinterpret_cast<FromName>(gobject.resolve("g_type_from_name"));
        const auto peek = reinterpret_cast<Peek>(gobject.resolve("g_type_class_peek"));
        QVERIFY(fromName && peek);
        const auto classReady = [&](const char* type) {
            const quintptr id = fromName(type);
            return id != 0 && peek(id) != nullptr;
        };
        for (const char* type : {"GstURIDecodeBin", "GstAutoAudioSink", "GstInputSelector", "GstSoupHTTPSrc"})
            QTRY_VERIFY2_WITH_TIMEOUT(classReady(type), type, kBackendMs);
        QVERIFY(!engine.hasBackend());
    }

    void openWhileStoppedLoadsAtOnce()
    {
        PlayerEngine engine;
        const QUrl url = QUrl::fromLocalFile(m_short);
        engine.play(url);
        QCOMPARE(engine.mediaPlayer()->source(), url);
        QCOMPARE(engine.currentMediaUrl(), url);
        QVERIFY(waitPlayingPast(engine, 0));
    }

    void opensBeforeTheStoppedStateLoadOnlyTheLatest()
    {
        PlayerEngine engine;
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 100));

        QSignalSpy sources(engine.mediaPlayer(), &QMediaPlayer::sourceChanged);
        const QUrl second = QUrl::fromLocalFile(m_longWav);
        engine.play(QUrl::fromLocalFile(m_short));
        engine.play(second);
        QVERIFY(waitPlayingPast(engine, 0));
        QTest::qWait(50); // let any stale queued open run
        QCOMPARE(loadedSources(sources), QList<QUrl>{second});
        QCOMPARE(engine.currentMediaUrl(), second);
    }

    // Nothing loads GStreamer before a command needs it; while the backend is
    // held, commands wait in order and queries answer from the kept state.
    void heldBackendRunsTheWaitingCommandsInOrder()
    {
        PlayerEngine engine;
        QVERIFY(!engine.hasBackend());
        engine.holdBackend();
        engine.setVolume(0.5f);
        engine.setOriginalAudioMuted(true);
        const QUrl url = QUrl::fromLocalFile(m_long);
        engine.play(url);
        engine.pause();
        QTest::qWait(50);
        QVERIFY(!engine.hasBackend());
        QCOMPARE(engine.volume(), 0.5f);
        QCOMPARE(engine.playbackState(), PlayerEngine::Stopped);
        QVERIFY(!engine.isActuallyPlaying());
        QCOMPARE(engine.position(), qint64(0));
        QCOMPARE(engine.duration(), qint64(0));
        QVERIFY(engine.currentMediaUrl().isEmpty());
        QVERIFY(!engine.mediaPlayer()); // held: the accessor does not create it

        engine.releaseBackend(false);
        // Made at once, or once GStreamer has started on its own thread.
        QTRY_VERIFY_WITH_TIMEOUT(engine.hasBackend(), kBackendMs);
        QCOMPARE(engine.currentMediaUrl(), url);
        QCOMPARE(engine.mediaOutput()->volume(), 0.5f);
        QVERIFY(engine.mediaOutput()->isMuted());
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Paused, kBackendMs);
        QCOMPARE(engine.mediaPlayer()->playbackState(), QMediaPlayer::PausedState);
    }

    // The first player, its output and their joining are made in turns of
    // the event loop of their own, so that none holds the window long; the
    // commands keep waiting meanwhile, those given during the steps too, and
    // then run in their order.
    void theFirstPlayerIsMadeInStepsWhileCommandsWait()
    {
        PlayerEngine engine;
        engine.holdBackend();
        const QUrl url = QUrl::fromLocalFile(m_long);
        engine.play(url);
        bool playerWithoutOutput = false;
        const auto look = [&] {
            const qsizetype players = engine.findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly).size();
            const qsizetype outputs = engine.findChildren<QAudioOutput*>(Qt::FindDirectChildrenOnly).size();
            playerWithoutOutput = playerWithoutOutput || (players == 1 && outputs == 0 && !engine.hasBackend());
        };
        engine.releaseBackend(false);
        QVERIFY(!engine.hasBackend());
        look();
        engine.pause();

        QElapsedTimer clock;
        clock.start();
        while (!engine.hasBackend() && clock.elapsed() < kBackendMs) {
            QCoreApplication::processEvents();
            look();
        }
        QVERIFY(engine.hasBackend());
        QVERIFY(playerWithoutOutput);
        QCOMPARE(engine.currentMediaUrl(), url);
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Paused, kBackendMs);
        QCOMPARE(engine.mediaPlayer()->playbackState(), QMediaPlayer::PausedState);
    }

    // A local file that neither loads nor fails (here a pipe that never
    // brings data) is opened once more in another player and then reported
    // as failed; the window's thread never waits on the stuck pipelines,
    // and the next file plays.
    void aLocalOpenThatStaysLoadingIsRetriedThenReported()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("silent.flac"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // A writer that never writes: the reader opens at once and waits for data.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(writer >= 0);
        PlayerEngine engine;
        engine.setLocalOpenGiveUpMs(500);
        QSignalSpy failures(&engine, &PlayerEngine::mediaFailure);
        QSignalSpy sources(engine.mediaPlayer(), &QMediaPlayer::sourceChanged);
        QMediaPlayer* first = engine.mediaPlayer();
        engine.play(QUrl::fromLocalFile(fifo));
        GuiStallMeter meter;
        meter.start();
        QVERIFY(failures.wait(kBackendMs));
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).value<PlayerEngine::MediaFailureSource>(), PlayerEngine::CurrentPlayerFailure);
        QVERIFY(engine.mediaPlayer() != first);
        QCOMPARE(engine.playbackState(), PlayerEngine::Stopped);
        QVERIFY2(meter.longestMs() < 500, qPrintable(QStringLiteral("%1 ms").arg(meter.longestMs())));

        engine.play(QUrl::fromLocalFile(m_short));
        QVERIFY(waitPlayingPast(engine, 100));
        QCOMPARE(failures.count(), 1);
        ::close(writer); // the stuck readers end
    }

    // Without waiting commands the release leaves the backend unmade; the
    // first command makes it, and transport commands with nothing loaded are
    // no-ops that make nothing.
    void releaseWithoutCommandsCreatesNothing()
    {
        PlayerEngine engine;
        engine.holdBackend();
        engine.releaseBackend(false);
        QVERIFY(!engine.hasBackend());
        engine.pause();
        engine.play();
        engine.setPosition(500);
        engine.stop();
        QVERIFY(!engine.hasBackend());
        QCOMPARE(engine.playbackState(), PlayerEngine::Stopped);
        engine.play(QUrl::fromLocalFile(m_short));
        QVERIFY(engine.hasBackend());
        QVERIFY(waitPlayingPast(engine, 0));
    }

    void stopCancelsAPendingOpen()
    {
        PlayerEngine engine;
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 100));

        QSignalSpy sources(engine.mediaPlayer(), &QMediaPlayer::sourceChanged);
        engine.play(QUrl::fromLocalFile(m_short));
        engine.stop();
        QTest::qWait(100);
        QVERIFY(loadedSources(sources).isEmpty());
        QCOMPARE(engine.playbackState(), PlayerEngine::Stopped);
        QVERIFY(!engine.isActuallyPlaying());

        // Played again, the media still loaded is the one that plays, with
        // its own length (not the unknown one of the open given up).
        engine.play();
        QVERIFY(waitPlayingPast(engine, 100));
        QCOMPARE(engine.currentMediaUrl(), QUrl::fromLocalFile(m_long));
        QTRY_VERIFY_WITH_TIMEOUT(std::llabs(engine.duration() - 20000) <= 300, kBackendMs);
    }

    // The system's Stop then Play: the track plays again and runs to its end,
    // also when its stream was still arriving at the stop.
    void stopThenPlayRunsTheTrackToItsEnd_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("sized");
        QTest::newRow("mp3 stream") << "mp3" << true << false;
        QTest::newRow("flac stream") << "flac" << true << false;
        QTest::newRow("wav stream") << "wav" << true << false;
        QTest::newRow("wav stream with a length") << "wav" << true << true;
        QTest::newRow("local flac") << "flac" << false << false;
    }

    void stopThenPlayRunsTheTrackToItsEnd()
    {
        QFETCH(QString, format);
        QFETCH(bool, streamed);
        QFETCH(bool, sized);
        const QString path = AudioFixtures::tone(m_dir.path(), QStringLiteral("stopplay"), 3, 440, format);
        QVERIFY(!path.isEmpty());
        const QByteArray body = TestFiles::read(path);
        // Without a length the stream sends its first 30 % and holds the rest
        // until after the Play; with one it trickles over about 6 s.
        const qsizetype firstPart = body.size() * 3 / 10;
        QList<QPointer<FakeExchange>> exchanges;
        if (sized) {
            m_service.on("GET", QStringLiteral("/stopplay"),
                         FakeResponse::bytes(body, "application/octet-stream").throttle(int(body.size() / 6)));
        } else {
            m_service.on("GET", QStringLiteral("/stopplay"), [&](FakeExchange* exchange) {
                exchanges.append(exchange);
                exchange->beginStream(200, {{"Content-Type", "application/octet-stream"}});
                exchange->write(body.left(firstPart));
            });
        }

        PlayerEngine engine;
        QSignalSpy finished(&engine, &PlayerEngine::playbackFinished);
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        engine.play(streamed ? m_service.url(QStringLiteral("/stopplay")) : QUrl::fromLocalFile(path));
        QVERIFY(waitPlayingPast(engine, 200));
        if (streamed)
            QVERIFY(engine.currentStreamDevice()->spooledBytes() < body.size());
        // The length known before the stop stays through the stop and the play.
        if (!streamed || sized)
            QTRY_VERIFY_WITH_TIMEOUT(std::llabs(engine.duration() - 3000) <= 300, kBackendMs);
        const qint64 length = engine.duration();
        engine.stop();
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Stopped, kBackendMs);
        QVERIFY(!engine.isActuallyPlaying());
        QCOMPARE(engine.duration(), length);

        qint64 furthest = 0;
        connect(&engine, &PlayerEngine::positionChanged, this, [&](qint64 pos) { furthest = qMax(furthest, pos); });
        engine.play();
        QCOMPARE(engine.duration(), length);
        if (streamed && !sized) {
            QCOMPARE(exchanges.size(), 1); // the body is fetched once
            QVERIFY(exchanges.first());
            exchanges.first()->write(body.mid(firstPart));
            exchanges.first()->finish();
        }
        QVERIFY(finished.wait(kBackendMs));
        QVERIFY2(furthest >= 2300, qPrintable(QString::number(furthest)));
        QCOMPARE(errors.count(), 0);
        QTest::qWait(200); // one end only
        QCOMPARE(finished.count(), 1);
        if (streamed)
            QCOMPARE(m_service.requestsTo(QStringLiteral("/stopplay")).size(), 1);

        // Stopped after its end, the track reads as at its start, not at its end.
        engine.stop();
        QCOMPARE(engine.position(), 0);
    }

    // From the moment a new source is asked for, the length reads as unknown
    // (0) until the new media reports its own: never the last track's length,
    // also right after the last one ended and when the same address plays again.
    void aNewSourceReadsUnknownUntilItsMediaReportsItsLength_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstStreamed");
        QTest::addColumn<bool>("toItsEnd"); // the first track ends before the next opens
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("nextStreamed");
        QTest::newRow("mp3 ended, then local flac") << "short" << false << true << "long" << false;
        QTest::newRow("mp3 stream ended, then flac stream") << "short" << true << true << "long" << true;
        QTest::newRow("flac playing, then mp3") << "long" << false << false << "short" << false;
        QTest::newRow("wav stream playing, then local mp3") << "longWav" << true << false << "short" << false;
        QTest::newRow("the same mp3 again after its end") << "short" << false << true << "short" << false;
        QTest::newRow("the same flac stream again while playing") << "long" << true << false << "long" << true;
    }

    void aNewSourceReadsUnknownUntilItsMediaReportsItsLength()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstStreamed);
        QFETCH(bool, toItsEnd);
        QFETCH(QString, next);
        QFETCH(bool, nextStreamed);
        const auto fixture = [this](const QString& which) -> const QString& {
            return which == QLatin1String("short") ? m_short : which == QLatin1String("long") ? m_long : m_longWav;
        };
        const auto lengthOf = [](const QString& which) { return which == QLatin1String("short") ? 3000 : 20000; };
        const auto near = [](qint64 ms, qint64 expected) { return std::llabs(ms - expected) <= 300; };

        PlayerEngine engine;
        QSignalSpy finished(&engine, &PlayerEngine::playbackFinished);
        engine.play(AudioFixtures::source(m_service, fixture(first), firstStreamed));
        QTRY_VERIFY_WITH_TIMEOUT(near(engine.duration(), lengthOf(first)), kBackendMs);
        if (toItsEnd)
            QVERIFY(finished.wait(kBackendMs));
        else
            QVERIFY(waitPlayingPast(engine, 200));

        // What a listener hears, and what a reader sees on every position update.
        QList<qint64> seen;
        connect(&engine, &PlayerEngine::durationChanged, this, [&](qint64 ms) { seen << ms << engine.duration(); });
        connect(&engine, &PlayerEngine::positionChanged, this, [&] { seen << engine.duration(); });
        engine.play(AudioFixtures::source(m_service, fixture(next), nextStreamed));
        QCOMPARE(engine.duration(), qint64(0));
        QVERIFY(waitPlayingPast(engine, 300));
        QTRY_VERIFY_WITH_TIMEOUT(near(engine.duration(), lengthOf(next)), kBackendMs);
        for (qint64 ms : std::as_const(seen))
            QVERIFY2(ms == 0 || near(ms, lengthOf(next)), qPrintable(QString::number(ms)));
    }

    // The play road's steps on a stream that fails, or whose data stops:
    // stop the attempt, open the stream again, give it up for a file. The
    // media backend may take up to a second to settle such a pipeline; none
    // of it happens on the GUI thread, and the file then plays.
    void aFailingStreamNeverHoldsTheGuiThread_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("the service answers 500") << "500";
        QTest::newRow("the connection closes early") << "close";
        QTest::newRow("no answer at all") << "never";
        QTest::newRow("the data stops while it plays") << "stall";
    }

    void aFailingStreamNeverHoldsTheGuiThread()
    {
        QFETCH(QString, failure);
        const QByteArray body = TestFiles::read(m_longWav);
        const QString route = QStringLiteral("/failing.wav");
        FakeResponse answer = failure == QLatin1String("500") ? FakeResponse::text("busy", 500)
                              : failure == QLatin1String("never")
                                  ? FakeResponse::never()
                                  : FakeResponse::bytes(body, "audio/wav");
        if (failure == QLatin1String("close"))
            answer.closeAfter(8192);
        else if (failure == QLatin1String("stall"))
            answer.stallAfter(400000); // a little over 2 s of audio, then nothing
        m_service.on("GET", route, answer);
        const QUrl url = m_service.url(route);
        const bool reportsError = failure == QLatin1String("500") || failure == QLatin1String("close");

        PlayerEngine engine;
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        // One attempt as far as it gets: its error, its data running out,
        // or its request waiting for an answer.
        const auto attempt = [&](int number) {
            if (reportsError)
                return QTest::qWaitFor([&] { return errors.count() >= number; }, kBackendMs);
            if (!QTest::qWaitFor([&] { return m_service.requestsTo(route).size() >= number; }, 15000))
                return false;
            if (failure == QLatin1String("never"))
                return QTest::qWaitFor([&] { return engine.mediaPlayer()->mediaStatus() == QMediaPlayer::LoadingMedia; }, kBackendMs);
            // Played into the bytes there are, then waits for more.
            if (!waitPlayingPast(engine, 1000))
                return false;
            qint64 last = -1;
            return QTest::qWaitFor([&] {
                const qint64 now = engine.position();
                const bool still = now == last && now > 1500;
                last = now;
                QTest::qWait(100);
                return still;
            }, kBackendMs);
        };

        engine.play(url);
        QVERIFY(attempt(1));
        GuiStallMeter meter;
        meter.start();
        engine.stop();
        QCOMPARE(engine.playbackState(), PlayerEngine::Stopped);
        engine.play(url);
        QVERIFY(attempt(2));
        engine.play(QUrl::fromLocalFile(m_short));
        QVERIFY(waitPlayingPast(engine, 300));
        QCOMPARE(engine.currentMediaUrl(), QUrl::fromLocalFile(m_short));
        QVERIFY2(meter.longestMs() < 300, qPrintable(QStringLiteral("%1 ms").arg(meter.longestMs())));
    }

    // A stream's stop replaces its player (so that nothing waits on the
    // stream's pipeline): the replacement takes the player made ready while
    // the stream played, on the same output, and the next one is made ready
    // after it. The stream then plays again from its start in the new one.
    void aReplacementTakesThePlayerMadeReady()
    {
        m_service.on("GET", QStringLiteral("/ready.wav"), FakeResponse::bytes(TestFiles::read(m_longWav), "audio/wav"));
        const QUrl url = m_service.url(QStringLiteral("/ready.wav"));
        PlayerEngine engine;
        engine.play(url);
        QVERIFY(waitPlayingPast(engine, 300));
        QTRY_VERIFY_WITH_TIMEOUT(engine.sparePlayer(), kBackendMs);
        QMediaPlayer* ready = engine.sparePlayer();
        const QAudioDevice device = engine.mediaOutput()->device();

        engine.stop();
        QCOMPARE(engine.mediaPlayer(), ready);
        QCOMPARE(engine.mediaOutput()->device(), device);
        QCOMPARE(engine.mediaOutput()->volume(), engine.volume());
        QVERIFY(!engine.mediaOutput()->isMuted());
        QVERIFY(!engine.sparePlayer());
        QTRY_VERIFY_WITH_TIMEOUT(engine.sparePlayer(), kBackendMs);
        QVERIFY(engine.sparePlayer() != ready);

        engine.play();
        QVERIFY(waitPlayingPast(engine, 300));
        QCOMPARE(engine.currentMediaUrl(), url);
    }

    void resumeLandsNearTheTarget_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<qint64>("resumeMs");
        QTest::addColumn<qint64>("lowMs");
        QTest::addColumn<qint64>("highMs");
        QTest::newRow("inside the track") << "long" << qint64(12000) << qint64(10000) << qint64(14000);
        QTest::newRow("zero opens from the start") << "long" << qint64(0) << qint64(0) << qint64(1500);
        QTest::newRow("negative opens from the start") << "long" << qint64(-300) << qint64(0) << qint64(1500);
    }

    void resumeLandsNearTheTarget()
    {
        QFETCH(QString, which);
        QFETCH(qint64, resumeMs);
        QFETCH(qint64, lowMs);
        QFETCH(qint64, highMs);
        PlayerEngine engine;
        engine.playLocalResuming(which == QLatin1String("long") ? m_long : m_short, resumeMs);
        QVERIFY(waitPlayingPast(engine, lowMs));
        QVERIFY2(engine.position() <= highMs, qPrintable(QString::number(engine.position())));
        // The resume does not keep seeking once it hit.
        QTest::qWait(300);
        QVERIFY(engine.position() >= lowMs && engine.position() <= highMs + 400);
    }

    void resumeBeyondTheEndSeeksToTheLastMillisecond()
    {
        PlayerEngine engine;
        QSignalSpy finished(&engine, &PlayerEngine::playbackFinished);
        QSignalSpy seeks(engine.mediaPlayer(), &QMediaPlayer::positionChanged);
        engine.playLocalResuming(m_short, 600000);
        QVERIFY(finished.wait(kBackendMs));
        // It never played the track from its start.
        for (const QList<QVariant>& args : seeks)
            QVERIFY(args.at(0).toLongLong() == 0 || args.at(0).toLongLong() > 1500);
    }

    void fadeInStepsToTheVolume()
    {
        QSettings().setValue(QStringLiteral("player/volume"), 10);
        PlayerEngine engine;
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 0));
        engine.pause();
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Paused, kBackendMs);

        QSignalSpy volumes(engine.mediaOutput(), &QAudioOutput::volumeChanged);
        QSignalSpy complete(&engine, &PlayerEngine::fadeComplete);
        QSignalSpy states(&engine, &PlayerEngine::stateChanged);
        engine.fadeIn();
        QCOMPARE(engine.playbackState(), PlayerEngine::Playing);
        QVERIFY(complete.wait(kBackendMs));
        QList<float> steps;
        for (const QList<QVariant>& args : volumes)
            steps.append(args.at(0).toFloat());
        QCOMPARE(steps.size(), 4); // the drop to 0, then three ticks
        QCOMPARE(steps.at(0), 0.0f);
        QVERIFY(qFuzzyCompare(steps.at(1), 0.04f));
        QVERIFY(qFuzzyCompare(steps.at(2), 0.08f));
        QVERIFY(qFuzzyCompare(steps.at(3), 0.1f));
        QCOMPARE(complete.size(), 1);
        QCOMPARE(states.count(), 1); // Playing, once
    }

    void fadeOutReportsPausedWhileTheAudioRunsDown()
    {
        PlayerEngine engine;
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 0));
        QSignalSpy states(&engine, &PlayerEngine::stateChanged);
        QSignalSpy complete(&engine, &PlayerEngine::fadeComplete);
        engine.fadeOut();
        QCOMPARE(states.count(), 1);
        QCOMPARE(engine.playbackState(), PlayerEngine::Paused);
        QVERIFY(engine.isActuallyPlaying());
        QCOMPARE(engine.transportStateForOs(), 2);
        QVERIFY(complete.wait(kBackendMs));
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isActuallyPlaying(), kBackendMs);
        QCOMPARE(engine.mediaOutput()->volume(), 0.0f);
        QCOMPARE(engine.playbackState(), PlayerEngine::Paused);

        engine.play();
        QCOMPARE(engine.mediaOutput()->volume(), engine.volume());
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Playing, kBackendMs);
    }

    void pauseDuringAFadeInKeepsThePartialVolume()
    {
        PlayerEngine engine;
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 0));
        engine.fadeIn();
        QTRY_VERIFY_WITH_TIMEOUT(engine.mediaOutput()->volume() > 0.1f, kBackendMs);
        engine.pause();
        const float partial = engine.mediaOutput()->volume();
        QVERIFY(partial < engine.volume());
        QTest::qWait(100);
        QCOMPARE(engine.mediaOutput()->volume(), partial);
        engine.play();
        QCOMPARE(engine.mediaOutput()->volume(), engine.volume());
    }

    void storedVolumeIsClamped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<float>("expected");
        QTest::newRow("none") << QVariant() << 0.8f;
        QTest::newRow("150") << QVariant(150) << 1.0f;
        QTest::newRow("-5") << QVariant(-5) << 0.0f;
        QTest::newRow("37") << QVariant(37) << 0.37f;
    }

    void storedVolumeIsClamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(float, expected);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("player/volume"), stored);
        PlayerEngine engine;
        QVERIFY(qFuzzyCompare(engine.volume(), expected));
        QVERIFY(qFuzzyCompare(engine.mediaOutput()->volume() + 1.0f, expected + 1.0f));
    }

    void volumeIsClampedAndStoredAfterItsDebounce()
    {
        PlayerEngine engine;
        QSignalSpy changed(&engine, &PlayerEngine::volumeChanged);
        engine.setVolume(0.8f); // the current value: nothing
        QCOMPARE(changed.count(), 0);

        engine.setVolume(0.3f);
        engine.setVolume(1.5f);
        QCOMPARE(engine.volume(), 1.0f);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toFloat(), 1.0f);
        // Not written yet: changes close together make one write.
        QVERIFY(!QSettings().contains(QStringLiteral("player/volume")));
        QTRY_COMPARE(QSettings().value(QStringLiteral("player/volume")).toInt(), 100);

        engine.setVolume(0.125f); // 12.5 rounds away from zero
        QTRY_COMPARE(QSettings().value(QStringLiteral("player/volume")).toInt(), 13);
    }

    void pendingVolumeIsWrittenWhenTheEngineGoes()
    {
        {
            PlayerEngine engine;
            engine.setVolume(0.42f);
        }
        QCOMPARE(QSettings().value(QStringLiteral("player/volume")).toInt(), 42);
    }

    void musicStartedOnlyForARealTrack()
    {
        PlayerEngine engine;
        QSignalSpy started(&engine, &PlayerEngine::musicStarted);
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 0));
        QCOMPARE(started.count(), 0);

        MusicInfo track;
        track.id = 7;
        QSignalSpy current(&engine, &PlayerEngine::currentMusicChanged);
        engine.setCurrentMusic(track);
        QCOMPARE(current.count(), 1);
        engine.pause();
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Paused, kBackendMs);
        engine.play();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kBackendMs);
        QCOMPARE(started.first().at(0).value<MusicInfo>().id, 7);
    }

    void qualitySwitchKeepsPositionAndState()
    {
        PlayerEngine engine;
        engine.setOriginalAudioMuted(true);
        engine.play(QUrl::fromLocalFile(m_long));
        QVERIFY(waitPlayingPast(engine, 2000));
        QMediaPlayer* oldPlayer = engine.mediaPlayer();

        QSignalSpy states(&engine, &PlayerEngine::stateChanged);
        QSignalSpy seeks(&engine, &PlayerEngine::seekStarted);
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        const QUrl target = QUrl::fromLocalFile(m_longWav);
        QElapsedTimer clock;
        const qint64 before = engine.position();
        clock.start();
        engine.switchSourceWithoutRestart(target);
        QTRY_VERIFY_WITH_TIMEOUT(engine.mediaPlayer() != oldPlayer, kBackendMs);
        QCOMPARE(engine.currentMediaUrl(), target);
        // Sample the position a little after the takeover, once the new
        // player reports it; it must run on from where the old one was: never
        // back to the start, never ahead of the wall clock. How closely it
        // keeps pace is a figure of bench_playerengine; a loaded machine can
        // stall the new pipeline for a while, so the test allows that.
        QTest::qWait(400);
        const qint64 expected = before + clock.elapsed();
        const qint64 now = engine.position();
        QVERIFY2(now >= before - 300 && now <= expected + 300,
                 qPrintable(QStringLiteral("%1 outside %2..%3").arg(now).arg(before - 300).arg(expected + 300)));
        QCOMPARE(seeks.count(), 1);
        for (const QList<QVariant>& args : states)
            QCOMPARE(args.at(0).value<PlayerEngine::PlaybackState>(), PlayerEngine::Playing);
        QCOMPARE(engine.playbackState(), PlayerEngine::Playing);
        QVERIFY(engine.mediaOutput()->isMuted());
        QCOMPARE(engine.mediaOutput()->volume(), engine.volume());
        QVERIFY(waitPlayingPast(engine, expected + 200));
        QCOMPARE(errors.count(), 0);
    }

    void failedQualitySwitchKeepsTheOldMedia()
    {
        PlayerEngine engine;
        const QUrl original = QUrl::fromLocalFile(m_long);
        engine.play(original);
        QVERIFY(waitPlayingPast(engine, 300));
        QMediaPlayer* oldPlayer = engine.mediaPlayer();
        QSignalSpy errors(&engine, &PlayerEngine::mediaError);
        QSignalSpy states(&engine, &PlayerEngine::stateChanged);

        engine.switchSourceWithoutRestart(QUrl());
        QCOMPARE(engine.findChildren<QMediaPlayer*>().size(), 1);

        engine.switchSourceWithoutRestart(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.flac"))));
        QTRY_COMPARE_WITH_TIMEOUT(engine.findChildren<QMediaPlayer*>().size(), 1, kBackendMs);
        QCOMPARE(engine.mediaPlayer(), oldPlayer);
        QCOMPARE(engine.currentMediaUrl(), original);
        const qint64 pos = engine.position();
        QVERIFY(waitPlayingPast(engine, pos + 200));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(states.count(), 0);
    }

    void decodedBuffersFollowPlaybackAndFeedTheBassLevel_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("bassy");
        QTest::newRow("60 Hz") << "bass" << true;
        QTest::newRow("5 kHz") << "treble" << false;
    }

    void decodedBuffersFollowPlaybackAndFeedTheBassLevel()
    {
        QFETCH(QString, which);
        QFETCH(bool, bassy);
        PlayerEngine engine;
        engine.wantDecodedAudio(this, true);
        qint64 worstLeadMs = 0;
        connect(&engine, &PlayerEngine::decodedAudioBuffer, this, [&](const QAudioBuffer& buffer) {
            worstLeadMs = qMax(worstLeadMs, buffer.startTime() / 1000 - engine.position());
        });
        QSignalSpy buffers(&engine, &PlayerEngine::decodedAudioBuffer);
        QSignalSpy levels(&engine, &PlayerEngine::lowFrequencyLevelChanged);
        engine.play(QUrl::fromLocalFile(which == QLatin1String("bass") ? m_bass : m_treble));
        QVERIFY(waitPlayingPast(engine, 1500));
        QVERIFY(buffers.count() > 10);
        QCOMPARE(levels.count(), buffers.count());
        // Buffers are handed out as playback reaches them, not all at once.
        QVERIFY2(worstLeadMs < 600, qPrintable(QString::number(worstLeadMs)));
        const double level = levels.last().at(0).toDouble();
        if (bassy)
            QVERIFY2(level > 0.5, qPrintable(QString::number(level)));
        else
            QVERIFY2(level < 0.15, qPrintable(QString::number(level)));
    }

    void bassLevelOfHandMadeBuffers()
    {
        PlayerEngine engine;
        QSignalSpy buffers(&engine, &PlayerEngine::decodedAudioBuffer);
        QSignalSpy levels(&engine, &PlayerEngine::lowFrequencyLevelChanged);

        engine.analyzeAudioBuffer(QAudioBuffer()); // invalid: ignored
        QCOMPARE(buffers.count(), 0);

        QAudioFormat format;
        format.setSampleRate(8000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        QList<float> dc(800, 1.0f); // full-scale DC: all of it passes the low-pass
        const QByteArray bytes(reinterpret_cast<const char*>(dc.constData()), dc.size() * int(sizeof(float)));
        for (int i = 0; i < 20; ++i)
            engine.analyzeAudioBuffer(QAudioBuffer(bytes, format));
        QCOMPARE(buffers.count(), 20);
        QCOMPARE(levels.count(), 20);
        QVERIFY(levels.last().at(0).toDouble() > 0.99);
        QVERIFY(levels.first().at(0).toDouble() < levels.last().at(0).toDouble());
    }
};

QTEST_MAIN(TestPlayerEngine)
#include "tst_playerengine.moc"
