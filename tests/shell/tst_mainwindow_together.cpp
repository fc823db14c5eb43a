#include "app/SingleInstance.h"
#include "i18n/I18n.h"
#include "library/MusicDownloader.h"
#include "pages/browse/CommentPanel.h"
#include "pages/browse/MusicListPage.h"
#include "pages/library/PlaylistDetailPage.h"
#include "pages/library/PlaylistPanel.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "playback/SystemMediaController.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/FavoritesCache.h"
#include "shell/MainWindow.h"
#include "shell/PlaybackController.h"
#include "shell/PlaylistRequests.h"
#include "shell/RoomFollower.h"
#include "shell/Sidebar.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"
#include "support/ToastRecorder.h"

#include <QDir>
#include <QLabel>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QtTest>

#include <memory>

// The window as a whole: a second start's room link joining the room in the
// running window, its requests going to the room while in one, the
// favourites reaching the bar and the pages, a room's refusal of local files,
// and notifications without a tray.
class TestMainWindowTogether : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    FakeTogetherRoom m_room;
    std::unique_ptr<MainWindow> m_window;

    static QString uiText(const char* key) { return I18n::instance()->tr(QLatin1String(key)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(m_room.listen());
        QVERIFY(TestWindow::prepare(m_service));
    }

    void init()
    {
        TestSession::signIn(QString());
        m_service.reset();
        m_room.reset();
        FakeMusicCatalogue::install(m_service);
        FakeMusicLibrary::install(m_service);
        m_room.install(m_service);
        m_room.addDemoRoom();
        PlaylistManager::instance()->clearPlaylist();
        QDir(MusicDownloader::cacheDirectory()).removeRecursively();
    }

    void cleanup()
    {
        TogetherRoomClient::instance()->leaveRoom();
        QTRY_VERIFY(TogetherRoomClient::instance()->roomId().isEmpty());
        m_window.reset();
    }

    void aSecondStartsRoomLinkJoinsTheRoomInTheRunningWindow()
    {
        TestSession::signIn(QStringLiteral("demo-token"));
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        ToastRecorder toasts;
        QLocalServer::removeServer(SingleInstance::serverPath());
        QLocalServer* server = SingleInstance::listen(&window, &window, SingleInstance::Attempt::NoServer);
        QVERIFY(server);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"), {QStringLiteral("vezorivev://together/demo")});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 5000);
        QCOMPARE(second.exitCode(), 0);

        auto* room = TogetherRoomClient::instance();
        QTRY_COMPARE_WITH_TIMEOUT(room->roomId(), QStringLiteral("demo"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(room->isConnected(), 10000);
        QTRY_VERIFY(toasts.texts().contains(QStringLiteral("已加入一起听房间")));
        QVERIFY(window.roomFollower()->syncTimerActive());
        // The room's first entry is loaded, paused as the room is.
        QTRY_COMPARE_WITH_TIMEOUT(window.engine()->currentMusic().id, 1, 10000);
        QCOMPARE(window.playerBar()->currentMusicId(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.engine()->duration() > 0 && !window.playback()->remoteStartPending()
                                     && !window.engine()->isActuallyPlaying(),
                                 15000);

        // In the room a local file is refused and the queue drawer's rows
        // play the room's entries.
        window.openAudioFileFromPath(QStringLiteral("/nonexistent/song.mp3"));
        QTRY_VERIFY(toasts.texts().contains(QStringLiteral("一起听房间中无法播放本地音乐，请先离开一起听")));
        m_room.clearReceived();
        emit window.playlistPanel()->playRequested(2);
        QTRY_COMPARE(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playback.playTrack")).size(), 1);

        // The button copies the room's link.
        emit window.playerBar()->togetherClicked();
        QTRY_VERIFY(toasts.texts().contains(QStringLiteral("一起听房间链接已复制")));
    }

    // In a room every transport and queue request of the window goes to the
    // room; the local queue stays as it was.
    void inARoomTheWindowsRequestsGoToTheRoom()
    {
        TestSession::signIn(QStringLiteral("demo-token"));
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        auto* room = TogetherRoomClient::instance();
        room->joinRoom(QStringLiteral("demo"));
        QTRY_VERIFY_WITH_TIMEOUT(room->isConnected(), 10000);
        QCOMPARE(window.roomFollower()->activeRoom(), room);
        // The room is paused: the toggle asks it to play.
        QTRY_VERIFY(!room->playback().value(QStringLiteral("playing")).toBool());
        auto* media = window.findChild<SystemMediaController*>();
        QVERIFY(media);
        MusicInfo online;
        online.id = 2;
        MusicInfo local;
        local.localPath = QStringLiteral("/music/local.mp3");
        const QString localMode = PlaylistManager::instance()->playMode();

        const struct
        {
            const char* what;
            std::function<void()> request;
            const char* control;
        } requests[] = {
            {"play/pause", [&] { window.togglePlaybackForSystemUi(); }, "playback.play"},
            {"pause", [&] { window.pausePlaybackForSystemUi(); }, "playback.pause"},
            {"resume", [&] { window.resumePlaybackForSystemUi(); }, "playback.play"},
            {"a list's add to the queue", [&] { emit window.hotMusicPage()->addToQueue(online); }, "playlist.add"},
            {"search results to the queue", [&] { window.addSearchResultsToQueue({local, online}); }, "playlist.add"},
            {"a row of the queue drawer", [&] { emit window.playlistPanel()->playRequested(2); }, "playback.playTrack"},
            {"the queue drawer's remove",
             [&] { emit window.playlistPanel()->togetherRemoveRequested(QStringLiteral("e1")); }, "playlist.remove"},
            {"the queue drawer's clear", [&] { emit window.playlistPanel()->togetherClearRequested(); }, "playlist.clear"},
            {"the system's stop", [&] { emit media->stopRequested(); }, "playback.pause"},
            {"the system's loop status",
             [&] { emit media->loopStatusSetRequested(QStringLiteral("Track")); }, "playlist.mode"},
        };
        for (const auto& request : requests) {
            m_room.clearReceived();
            request.request();
            QVERIFY2(QTest::qWaitFor([&] { return !m_room.receivedOf(QStringLiteral("control")).isEmpty(); }, 5000),
                     request.what);
            QCOMPARE(m_room.receivedOf(QStringLiteral("control")).size(), 1);
            QVERIFY2(m_room.receivedOf(QStringLiteral("control"), QLatin1String(request.control)).size() == 1,
                     request.what);
        }
        QCOMPARE(PlaylistManager::instance()->count(), 0);
        QCOMPARE(PlaylistManager::instance()->playMode(), localMode);
    }

    // The room strip counts members out of the room's own capacity, and
    // leaving the room gives the player back the queue's track where it
    // stood, paused as it was; play goes on with that track.
    void leavingARoomGivesTheLocalTrackBack()
    {
        TestSession::signIn(QStringLiteral("demo-token"));
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();
        QList<MusicInfo> tracks;
        for (int id : {3, 2, 1}) {
            const FakeMusicCatalogue::Track t = FakeMusicCatalogue::tracks().at(id - 1);
            MusicInfo info;
            info.id = t.id;
            info.title = t.title;
            info.artist = t.artist;
            info.album = t.album;
            info.duration = t.durationSec;
            tracks << info;
        }
        window.playAllMusic(tracks, 0);
        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying() && engine->position() >= 1200, 15000);
        window.togglePlaybackForSystemUi();
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isActuallyPlaying(), 5000);
        const qint64 stoodAt = engine->position();

        auto* room = TogetherRoomClient::instance();
        room->joinRoom(QStringLiteral("demo"));
        QTRY_VERIFY_WITH_TIMEOUT(room->isConnected(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(engine->currentMusic().id, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->duration() > 0 && !window.playback()->remoteStartPending(), 15000);
        // Three of the room's members are online; the room holds eight.
        auto* count = window.playerPage()->findChild<QLabel*>(QStringLiteral("togetherMemberCount"));
        QVERIFY(count);
        QTRY_COMPARE(count->text(), QStringLiteral("3/8"));

        window.roomFollower()->leaveRoom();
        QTRY_VERIFY(room->roomId().isEmpty());
        QCOMPARE(PlaylistManager::instance()->currentIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(engine->currentMusic().id, 3, 5000);
        QCOMPARE(window.playerBar()->currentMusicId(), 3);
        QCOMPARE(engine->currentMusic().title, tracks.first().title);
        QTRY_VERIFY_WITH_TIMEOUT(engine->duration() > 0 && !window.playback()->remoteStartPending()
                                     && !window.playerBar()->isLoading(),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isActuallyPlaying(), 5000);
        QVERIFY2(qAbs(engine->position() - stoodAt) <= 600,
                 qPrintable(QStringLiteral("%1 / %2").arg(engine->position()).arg(stoodAt)));

        // Play goes on with that track, from there.
        window.togglePlaybackForSystemUi();
        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying(), 5000);
        QCOMPARE(engine->currentMusic().id, 3);
        QVERIFY(engine->position() >= stoodAt - 600);
        QCOMPARE(PlaylistManager::instance()->currentIndex(), 0);
    }

    void favouritesReachTheBarAndThePages()
    {
        TestSession::signIn(QStringLiteral("fav-token"));
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        window.show(); // toasts show on a shown window
        ToastRecorder toasts;
        window.playMusicById(1, QStringLiteral("晨光"), QString(), QString());
        QCOMPARE(window.playerBar()->currentMusicId(), 1);

        // Another track: the cache and the pages know it, the bar does not change.
        QSignalSpy toggled(window.favoritesCache(), &FavoritesCache::favoriteToggled);
        emit window.hotMusicPage()->favoriteRequested(2);
        QVERIFY(toggled.wait(5000));
        QVERIFY(window.checkIsFavorited(2));
        QVERIFY(!window.checkIsFavorited(1));
        QVERIFY(window.playlistPanel()->isFavoriteHook(2));

        // The current track from the bar.
        emit window.playerBar()->favoriteClicked(1);
        QVERIFY(toggled.wait(5000));
        QVERIFY(window.checkIsFavorited(1));
        QCOMPARE(toasts.texts().count(uiText("favoriteSuccess")), 2);

        // The playlist page's batch favourite removes them in one batch.
        emit window.playlistDetailPage()->batchFavoriteToggleRequested({1, 2});
        QTRY_VERIFY(toasts.texts().contains(uiText("batchDone").arg(2)));
        QTRY_VERIFY(!window.checkIsFavorited(1) && !window.checkIsFavorited(2));

        // The drawer's toggle goes the same way; signing out empties the cache.
        MusicInfo third;
        third.id = 3;
        window.playlistPanel()->favoriteToggleHook(third);
        QVERIFY(toggled.wait(5000));
        QVERIFY(window.checkIsFavorited(3));
        TestSession::signIn(QString());
        QVERIFY(window.favoritesCache()->ids().isEmpty());
    }

    void theSidebarsPlaylistRequests()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        window.show();
        ToastRecorder toasts;
        int asked = 0;
        window.playlistRequests()->askPlaylistName = [&asked](QWidget*) {
            ++asked;
            return QStringLiteral("  新的歌单 ");
        };
        // Signed out: no dialog; an import says why it cannot start.
        emit window.sidebar()->playlistCreateRequested();
        emit window.sidebar()->qqImportRequested();
        QCOMPARE(asked, 0);
        QTRY_COMPARE(toasts.texts(), QStringList{uiText("loginRequired")});

        TestSession::signIn(QStringLiteral("list-token"));
        // The sign-in reloads the sidebar's playlists first.
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/api/user/playlists")).isEmpty());
        m_service.clearRequests();
        emit window.sidebar()->playlistCreateRequested();
        QCOMPARE(asked, 1);
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/create")).size(), 1);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/create")).first().json().value(QStringLiteral("name")).toString(),
                 QStringLiteral("新的歌单"));
        // The sidebar reloads its playlists once the service answered.
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/api/user/playlists")).isEmpty());
        // A finished import refreshes and reports its counts.
        window.playlistRequests()->onImportCompleted(3, 5, 2, false);
        QTRY_VERIFY(toasts.texts().contains(uiText("importSuccess").arg(3).arg(5).arg(2)));
    }

    void notificationsWithoutATray()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        // The offscreen platform has no tray: no icon, nothing raised, no crash.
        QCOMPARE(bool(window.tray()), QSystemTrayIcon::isSystemTrayAvailable());
        window.showMissedNotifications({QVariantMap{{QStringLiteral("title"), QStringLiteral("a")}},
                                        QVariantMap{{QStringLiteral("body"), QStringLiteral("b")}},
                                        QVariantMap{}});
        window.showSystemNotification({});

        // Links of notifications: only "/detail/<id>" opens the comments.
        window.openNotificationTarget({{QStringLiteral("link"), QStringLiteral("/detail/abc/1")}});
        window.openNotificationTarget({{QStringLiteral("link"), QStringLiteral("/other/42")}});
        QVERIFY(!window.commentPanel()->isOpen());
        window.openNotificationTarget({{QStringLiteral("link"), QStringLiteral(" /detail/42/comments ")}});
        QTRY_VERIFY(window.commentPanel()->isOpen());
    }
};

QTEST_MAIN(TestMainWindowTogether)
#include "tst_mainwindow_together.moc"
