#include "app/ApiBase.h"
#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "service/MusicUrlResolver.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/PlaybackController.h"
#include "shell/RoomFollower.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestSession.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The local engine following a room of the fake service: a paused start of
// the room's entry, the drift rule, fades with the room's play state, a
// restart on an entry change, and a local failure that stays local.
class TestRoomFollower : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    FakeTogetherRoom m_room;

    // One follower with its own engine, play road and room client.
    struct Rig
    {
        ApiClient api;
        PlayerEngine engine;
        TogetherRoomClient client;
        MusicUrlResolver resolver; // no address cached by another test
        std::unique_ptr<PlaybackController> road;
        std::unique_ptr<RoomFollower> follower;
        McpBridge bridge{&engine, &api}; // what the assistant hears of it
        int shownId = 0;

        Rig()
        {
            client.setReconnectIntervalMs(50);
            bridge.setRoomClient(&client);
            PlaybackController::Services services;
            services.room = &client;
            services.resolver = &resolver;
            road = std::make_unique<PlaybackController>(&engine, &api, nullptr, services);
            QObject::connect(road.get(), &PlaybackController::nowPlayingChanged, road.get(),
                             [this](const MusicInfo& track, bool) { shownId = track.id; });
            follower = std::make_unique<RoomFollower>(&client, &engine, road.get(), [this] { return shownId; });
        }
        ~Rig()
        {
            follower.reset();
            road.reset();
        }
    };

    // Sends the room's playback state as the service would.
    void sendPlayback(const QString& entryId, bool playing, qint64 positionMs)
    {
        m_room.sendEvent(QStringLiteral("demo"),
                         {{QStringLiteral("type"), QStringLiteral("playback.updated")},
                          {QStringLiteral("revision"), 100},
                          {QStringLiteral("playback"),
                           QJsonObject{{QStringLiteral("currentEntryId"), entryId},
                                       {QStringLiteral("playing"), playing},
                                       {QStringLiteral("positionMs"), positionMs},
                                       {QStringLiteral("effectiveAt"), m_room.serverNowMs()}}}});
    }
    static bool roomSays(TogetherRoomClient& client, const QString& entryId, bool playing, qint64 positionMs)
    {
        return QTest::qWaitFor(
            [&] {
                const QVariantMap pb = client.playback();
                return pb.value(QStringLiteral("currentEntryId")).toString() == entryId
                    && pb.value(QStringLiteral("playing")).toBool() == playing
                    && pb.value(QStringLiteral("positionMs")).toLongLong() == positionMs;
            },
            5000);
    }
    // Joins the demo room (paused on its first entry, track 1) and waits
    // until the engine holds that track, loaded and paused.
    bool joinPausedDemo(Rig& rig)
    {
        rig.client.joinRoom(QStringLiteral("demo"));
        return QTest::qWaitFor(
            [&] {
                return rig.client.isConnected() && rig.engine.currentMusic().id == 1 && rig.engine.duration() > 0
                    && !rig.engine.isActuallyPlaying() && !rig.road->remoteStartPending();
            },
            15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        QVERIFY(m_room.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        m_service.reset();
        m_room.reset();
        FakeMusicCatalogue::install(m_service);
        m_room.install(m_service);
        m_room.addDemoRoom();
        TestSession::signIn(QStringLiteral("room-token"));
        PlaylistManager::instance()->clearPlaylist();
    }

    void mappings()
    {
        QCOMPARE(RoomFollower::playModeForRepeatMode(QStringLiteral("shuffle")), QStringLiteral("random"));
        QCOMPARE(RoomFollower::playModeForRepeatMode(QStringLiteral("single_repeat")), QStringLiteral("single"));
        QCOMPARE(RoomFollower::playModeForRepeatMode(QStringLiteral("odd")), QStringLiteral("list"));
        // Beyond the end seeks to the length, below 1 to 0.
        QCOMPARE(RoomFollower::alignedTarget(9000, 4000), 4000);
        QCOMPARE(RoomFollower::alignedTarget(-20, 4000), 0);
        const MusicInfo track = RoomFollower::togetherEntryToMusicInfo(
            {{QStringLiteral("entryId"), QStringLiteral("e1")},
             {QStringLiteral("track"), QVariantMap{{QStringLiteral("id"), 7}, {QStringLiteral("title"), QStringLiteral("<b>x</b>")},
                                                    {QStringLiteral("duration"), 180}}}});
        QCOMPARE(track.id, 7);
        QCOMPARE(track.title, QStringLiteral("<b>x</b>"));
        QCOMPARE(track.duration, 180);
        QCOMPARE(track.coverUrl, m_service.baseUrl().toString() + QStringLiteral("/api/music/cover/7"));
        QVERIFY(RoomFollower::togetherEntryToMusicInfo({}).coverUrl.isEmpty());
    }

    // The room the window's requests go to: none before a room is joined
    // and after it is left, the room client while in it.
    void theActiveRoomIsTheClientOnlyWhileInARoom()
    {
        Rig rig;
        QVERIFY(!rig.follower->roomActive());
        QVERIFY(!rig.follower->activeRoom());
        QVERIFY(joinPausedDemo(rig));
        QVERIFY(rig.follower->roomActive());
        QCOMPARE(rig.follower->activeRoom(), &rig.client);
        rig.follower->leaveRoom();
        QTRY_VERIFY(!rig.follower->activeRoom());
        QVERIFY(!rig.follower->roomActive());
    }

    void aDriftOver500MsIsCorrected()
    {
        Rig rig;
        QVERIFY(joinPausedDemo(rig));
        QVERIFY(rig.follower->syncTimerActive());
        const quint64 generation = rig.road->playbackGeneration();

        // Paused room at 2 s: the paused engine is moved there.
        sendPlayback(QStringLiteral("e1"), false, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(rig.engine.position() - 2000) <= 20, 5000);
        QVERIFY(!rig.engine.isActuallyPlaying());
        const qint64 at = rig.engine.position();

        QSignalSpy seeks(&rig.engine, &PlayerEngine::seekStarted);
        sendPlayback(QStringLiteral("e1"), false, at + 500);
        QVERIFY(roomSays(rig.client, QStringLiteral("e1"), false, at + 500));
        rig.follower->applyTogetherPlayback();
        QCOMPARE(seeks.count(), 0);
        QCOMPARE(rig.engine.position(), at);

        sendPlayback(QStringLiteral("e1"), false, at + 501);
        QTRY_COMPARE(seeks.count(), 1);
        QTRY_VERIFY(qAbs(rig.engine.position() - (at + 501)) <= 20);
        // Following one track never starts it again.
        QCOMPARE(rig.road->playbackGeneration(), generation);
    }

    void thePlayStateFollowsTheRoomWithFades()
    {
        Rig rig;
        QVERIFY(joinPausedDemo(rig));
        sendPlayback(QStringLiteral("e1"), true, 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.isActuallyPlaying(), 5000);

        // The room pauses: a fade-out, reported as paused at once.
        sendPlayback(QStringLiteral("e1"), false, 500);
        QTRY_COMPARE(rig.engine.transportStateForOs(), int(PlayerEngine::Paused));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.isActuallyPlaying(), 5000);
        QCOMPARE(rig.engine.currentMusic().id, 1);

        // A room without a current entry fades what plays out.
        sendPlayback(QStringLiteral("e1"), true, 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.isActuallyPlaying(), 5000);
        sendPlayback(QStringLiteral("none"), true, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.isActuallyPlaying(), 5000);
    }

    // A room made from the playing track takes the track over where it is:
    // the engine plays on without a seek back or a pause, and the room is
    // moved to the track's place.
    void aNewRoomTakesOverThePlayingTrack()
    {
        FakeMusicCatalogue::install(m_service, FakeMusicCatalogue::demoTracks());
        Rig rig;
        MusicInfo track;
        track.id = 5; // a minute long
        rig.road->playMusicFromInfo(track);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.isActuallyPlaying() && rig.engine.position() > 1500, 15000);
        QSignalSpy seeks(&rig.engine, &PlayerEngine::seekStarted);
        QSignalSpy states(&rig.engine, &PlayerEngine::stateChanged);
        const quint64 generation = rig.road->playbackGeneration();
        const qint64 before = rig.engine.position();

        rig.follower->toggleTogetherRoom(true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.client.isConnected() && RoomFollower::currentEntry(&rig.client).value(QStringLiteral("track")).toMap().value(QStringLiteral("id")).toInt() == 5
                                     && rig.client.playback().value(QStringLiteral("playing")).toBool()
                                     && !RoomFollower::needsSeek(rig.engine.position(), rig.client.estimatedPositionMs()),
                                 15000);
        QVERIFY(rig.engine.position() > before);
        QCOMPARE(seeks.count(), 0);
        for (const QList<QVariant>& s : states)
            QVERIFY(s.at(0).value<PlayerEngine::PlaybackState>() == PlayerEngine::Playing);
        QVERIFY(rig.engine.isActuallyPlaying());
        QCOMPARE(rig.road->playbackGeneration(), generation);
        // The room leads from then on: a pause there pauses here.
        rig.client.pause();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.isActuallyPlaying(), 5000);
    }

    void anEntryChangeRestartsTheTrack()
    {
        Rig rig;
        QVERIFY(joinPausedDemo(rig));
        const quint64 generation = rig.road->playbackGeneration();
        m_service.clearRequests();

        sendPlayback(QStringLiteral("e2"), false, 0);
        QTRY_COMPARE(rig.engine.currentMusic().id, 2);
        QCOMPARE(rig.shownId, 2);
        QCOMPARE(rig.road->playbackGeneration(), generation + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("/api/music/file/2")).isEmpty(), 5000);
        // Started paused, as the room is.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.playbackState() == PlayerEngine::Paused && !rig.engine.isActuallyPlaying()
                                     && !rig.road->remoteStartPending(),
                                 15000);
        // The local queue is not the room's.
        QCOMPARE(PlaylistManager::instance()->count(), 0);

        // The bar showing another track than the engine restarts the entry.
        rig.shownId = 1;
        rig.follower->applyTogetherPlayback();
        QCOMPARE(rig.road->playbackGeneration(), generation + 2);
        QCOMPARE(rig.shownId, 2);
    }

    void aRoomPastTheEndOfItsTrackRestsAtTheEnd_data()
    {
        QTest::addColumn<bool>("joinedLate"); // else the track plays here to its end
        QTest::newRow("the room's clock already past the end") << true;
        QTest::newRow("the track played to its end here") << false;
    }

    // A room still "playing" beyond its track's length (the track has ended
    // there) is followed by resting at the end: the track is not started
    // again, no tick seeks it once more, and the assistant never hears a
    // position beyond the length.
    void aRoomPastTheEndOfItsTrackRestsAtTheEnd()
    {
        QFETCH(bool, joinedLate);
        Rig rig;
        RoomFollower::Timings fast;
        fast.syncIntervalMs = 60;
        rig.follower->setTimings(fast);
        QVERIFY(joinPausedDemo(rig));
        const qint64 length = rig.engine.duration();
        if (joinedLate) {
            sendPlayback(QStringLiteral("e1"), true, length + 60000);
        } else {
            sendPlayback(QStringLiteral("e1"), true, length - 800);
            QTRY_VERIFY_WITH_TIMEOUT(rig.engine.isActuallyPlaying(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.isActuallyPlaying(), 10000);
        }
        const quint64 generation = rig.road->playbackGeneration();
        QSignalSpy seeks(&rig.engine, &PlayerEngine::seekStarted);
        bool playedAgain = false;
        QTest::qWaitFor(
            [&] {
                playedAgain = playedAgain || rig.engine.isActuallyPlaying();
                return false;
            },
            1500);
        QVERIFY(!playedAgain);
        QVERIFY2(seeks.count() <= 1, qPrintable(QString::number(seeks.count())));
        QCOMPARE(rig.road->playbackGeneration(), generation);
        QCOMPARE(rig.engine.currentMusic().id, 1);
        const QJsonObject state = rig.bridge.playbackStateJson();
        QVERIFY(state.value(QStringLiteral("position_seconds")).toDouble()
                <= state.value(QStringLiteral("duration_seconds")).toDouble());
        QVERIFY(state.value(QStringLiteral("duration_seconds")).toDouble() > 0);
        QVERIFY(state.value(QStringLiteral("state")).toString() != QLatin1String("playing"));

        // The room's next entry is followed as ever.
        sendPlayback(QStringLiteral("e2"), true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine.currentMusic().id, 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.isActuallyPlaying(), 15000);
    }

    // A room entry that describes its track more thinly than what this
    // client already holds of the same track keeps the fuller details.
    void aThinRoomEntryKeepsTheKnownDetails()
    {
        MusicInfo known;
        known.id = 2;
        known.title = QStringLiteral("Night Drive");
        known.artist = QStringLiteral("Demo Band");
        known.album = QStringLiteral("Demo Album");
        known.duration = 5;
        PlaylistManager::instance()->replacePlaylist({known}, 0);
        Rig rig;
        MusicInfo shown;
        QObject::connect(rig.road.get(), &PlaybackController::nowPlayingChanged, rig.road.get(),
                         [&shown](const MusicInfo& track, bool) { shown = track; });
        QVERIFY(joinPausedDemo(rig));

        QJsonObject playlist = m_room.roomState(QStringLiteral("demo")).value(QStringLiteral("playlist")).toObject();
        QJsonArray items = playlist.value(QStringLiteral("items")).toArray();
        items[1] = QJsonObject{{QStringLiteral("entryId"), QStringLiteral("e2")},
                               {QStringLiteral("track"), QJsonObject{{QStringLiteral("id"), 2},
                                                                     {QStringLiteral("title"), QStringLiteral("Night Drive")}}}};
        playlist.insert(QStringLiteral("items"), items);
        m_room.sendEvent(QStringLiteral("demo"), {{QStringLiteral("type"), QStringLiteral("playlist.updated")},
                                                  {QStringLiteral("revision"), 99},
                                                  {QStringLiteral("playlist"), playlist}});
        sendPlayback(QStringLiteral("e2"), false, 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine.currentMusic().id, 2, 5000);
        QCOMPARE(shown.id, 2);
        QCOMPARE(shown.title, QStringLiteral("Night Drive"));
        QCOMPARE(shown.artist, QStringLiteral("Demo Band"));
        QCOMPARE(shown.album, QStringLiteral("Demo Album"));
        QCOMPARE(rig.engine.currentMusic().artist, QStringLiteral("Demo Band"));
        QCOMPARE(rig.bridge.playbackStateJson().value(QStringLiteral("track")).toObject().value(QStringLiteral("artist")).toString(),
                 QStringLiteral("Demo Band"));
    }

    void aLocalFailureInARoomNeverMovesTheRoom()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/3"), FakeResponse::fail(403, QStringLiteral("无权播放")));
        Rig rig;
        QVERIFY(joinPausedDemo(rig));
        QSignalSpy toasts(rig.road.get(), &PlaybackController::toastRequested);
        m_room.clearReceived();

        sendPlayback(QStringLiteral("e3"), true, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!toasts.isEmpty(), 5000);
        QTRY_COMPARE(rig.engine.playbackState(), PlayerEngine::Stopped);
        // A control sent after the failure arrives; nothing went before it.
        rig.client.pause();
        QTRY_COMPARE(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playback.pause")).size(), 1);
        QVERIFY(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playback.next")).isEmpty());
    }

    void aTrackThatFailedLocallyIsNotResumed_data()
    {
        QTest::addColumn<int>("status"); // of the address lookup; 0: it answers
        QTest::newRow("refused before any audio") << 403;
        QTest::newRow("address lookup fails") << 500;
        QTest::newRow("stream breaks while playing") << 0;
    }

    // The engine still holds the media of the failed start (the previous
    // track's when the address could not be had, the broken stream after a
    // break): following the room must not play it under the failed entry's
    // title. A new entry, even of the same track, starts afresh.
    void aTrackThatFailedLocallyIsNotResumed()
    {
        QFETCH(int, status);
        const bool streamBreaks = status == 0;
        const QByteArray wav = FakeMusicCatalogue::sineWav(330, 20000);
        if (streamBreaks) {
            m_service.on("GET", QStringLiteral("/api/music/file/3"),
                         FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/track3.wav")}}));
            m_service.onSequence("GET", QStringLiteral("/track3.wav"),
                                 {FakeResponse::bytes(wav, "audio/wav").throttle(60000).closeAfter(wav.size() / 6),
                                  FakeResponse::text("busy", 503)});
        } else {
            m_service.on("GET", QStringLiteral("/api/music/file/3"), FakeResponse::fail(status, QStringLiteral("无法播放")));
        }
        Rig rig;
        PlaybackController::Timings timings;
        timings.cacheFillDelayMs = 600000; // no cache download asks for the stream
        rig.road->setTimings(timings);
        QVERIFY(joinPausedDemo(rig));
        QSignalSpy toasts(rig.road.get(), &PlaybackController::toastRequested);

        sendPlayback(QStringLiteral("e3"), true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine.currentMusic().id, 3, 5000);
        // Given up: the lookup's toast, or the stream and both retries gone.
        const auto gaveUp = [&] {
            const bool failed = streamBreaks ? m_service.requestsTo(QStringLiteral("/track3.wav")).size() == 3
                                             : !toasts.isEmpty();
            return failed && rig.engine.playbackState() == PlayerEngine::Stopped && !rig.road->remoteStartPending();
        };
        QVERIFY(QTest::qWaitFor(gaveUp, 20000));
        const quint64 generation = rig.road->playbackGeneration();

        // What the sync timer and the room's events do meanwhile.
        for (int i = 0; i < 3; ++i) {
            rig.follower->applyTogetherPlayback();
            QVERIFY(!rig.engine.isActuallyPlaying());
            QCOMPARE(rig.engine.playbackState(), PlayerEngine::Stopped);
        }
        QCOMPARE(rig.road->playbackGeneration(), generation);
        QCOMPARE(rig.shownId, 3);
        // The assistant hears what this device does (stopped, where the
        // engine stands) and the entry's own length, not the room's clock
        // and the length of whatever the engine loaded last; the room's
        // other fields stay.
        const QJsonObject state = rig.bridge.playbackStateJson();
        QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        QCOMPARE(state.value(QStringLiteral("position_seconds")).toDouble(), double(rig.engine.position()) / 1000.0);
        QCOMPARE(state.value(QStringLiteral("duration_seconds")).toDouble(),
                 double(FakeMusicCatalogue::tracks().at(2).durationSec));
        QCOMPARE(state.value(QStringLiteral("track")).toObject().value(QStringLiteral("id")).toInt(), 3);
        QCOMPARE(state.value(QStringLiteral("play_mode")).toString(),
                 rig.client.playlist().value(QStringLiteral("repeatMode")).toString());

        // The room plays the same track again as a new entry, which now loads.
        m_service.on("GET", QStringLiteral("/api/music/file/3"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/track3.wav")}}));
        m_service.on("GET", QStringLiteral("/track3.wav"), FakeResponse::bytes(wav, "audio/wav"));
        rig.client.playTrack(3);
        QTRY_VERIFY_WITH_TIMEOUT(rig.road->playbackGeneration() > generation, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.isActuallyPlaying() && rig.engine.position() > 0
                                     && rig.engine.currentMediaUrl().path() == QStringLiteral("/track3.wav"),
                                 15000);
        QCOMPARE(rig.engine.currentMusic().id, 3);
        QCOMPARE(rig.bridge.playbackStateJson().value(QStringLiteral("state")).toString(), QStringLiteral("playing"));
    }
};

QTEST_MAIN(TestRoomFollower)
#include "tst_roomfollower.moc"
