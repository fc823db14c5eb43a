#include "app/UserManager.h"
#include "library/MusicDownloader.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "i18n/I18n.h"
#include "assistant/McpBridge.h"
#include "lyrics/DesktopLrc.h"
#include "pages/browse/MusicListPage.h"
#include "pages/browse/SearchPage.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/PlaylistPanel.h"
#include "pages/library/RecentPage.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "sharing/LanDeviceManager.h"
#include "sharing/LanDiscovery.h"
#include "sharing/LanProtocol.h"
#include "shell/LanNotices.h"
#include "shell/MainWindow.h"
#include "shell/PlaybackController.h"
#include "shell/SystemMediaWiring.h"
#include "shell/Toast.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/LanTestClient.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The window's play road with the demo catalogue of the fake service: what
// the player bar shows while the window plays, the move to the next track at
// the end of one, and the start-up restore.
class TestMainWindowPlayback : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;

    static QList<MusicInfo> demoTracks()
    {
        QList<MusicInfo> list;
        for (const FakeMusicCatalogue::Track& t : FakeMusicCatalogue::tracks()) {
            MusicInfo info;
            info.id = t.id;
            info.title = t.title;
            info.artist = t.artist;
            list.append(info);
        }
        return list;
    }
    static QString barTitle(MainWindow& window)
    {
        auto* song = window.playerBar()->findChild<QLabel*>(QStringLiteral("pbSong"));
        return song ? song->property("fullText").toString() : QString();
    }
    // The stored queue the next window starts from.
    static void storeQueue(const QList<MusicInfo>& tracks, int current)
    {
        auto* queue = PlaylistManager::instance();
        queue->clearPlaylist();
        queue->addAllToPlaylist(tracks);
        queue->setCurrentIndex(current);
    }
    static QStringList toastTexts(QWidget* window)
    {
        QStringList texts;
        for (Toast* toast : window->findChildren<Toast*>()) {
            for (QLabel* label : toast->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    texts << label->text();
            }
        }
        return texts;
    }
    int fileRequests(int id) const { return m_service.requestsTo(QStringLiteral("/api/music/file/%1").arg(id)).size(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
    }

    void init()
    {
        TestSession::signIn(QString());
        QSettings().remove(QStringLiteral("desktopLyrics"));
        m_service.reset();
        FakeMusicCatalogue::install(m_service);
        QDir(MusicDownloader::cacheDirectory()).removeRecursively();
        storeQueue({}, -1);
    }

    void cleanup() { m_window.reset(); }

    void demoTrackOneShowsOnTheBarAndMovesOnToTrackTwo()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();
        QCOMPARE(window.playback()->engine(), engine);

        window.playAllMusic(demoTracks(), 0);
        QCOMPARE(window.playerBar()->currentMusicId(), 1);
        QCOMPARE(barTitle(window), QStringLiteral("晨光"));
        QVERIFY(window.playerBar()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying() && engine->currentMusic().id == 1, 15000);
        // Loading until the first sound, which follows the playing state.
        QTRY_VERIFY(!window.playerBar()->isLoading());

        // The four-second tone ends and the queue moves on by itself.
        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying() && engine->currentMusic().id == 2, 20000);
        QCOMPARE(window.playerBar()->currentMusicId(), 2);
        QCOMPARE(barTitle(window), QStringLiteral("Night Drive"));
        QCOMPARE(PlaylistManager::instance()->currentIndex(), 1);
    }

    // The new track of a change may report its position before its
    // duration: meanwhile neither the player bar nor the now-playing page's
    // control bar shows a time past "0:00" or a filled bar.
    void theBarsStayAtTheStartUntilTheNewDurationIsKnown()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();
        struct Bar
        {
            QLabel* elapsed;
            QLabel* total;
            QSlider* progress;
        };
        const QList<QLabel*> barTimes = window.playerBar()->findChildren<QLabel*>(QStringLiteral("pbTime"));
        QCOMPARE(barTimes.size(), 2);
        const QList<Bar> bars{
            {barTimes.at(0), barTimes.at(1), window.playerBar()->progressSlider()}, // the slider lives on the window
            {window.playerPage()->findChild<QLabel*>(QStringLiteral("ppCurTime")),
             window.playerPage()->findChild<QLabel*>(QStringLiteral("ppDurTime")),
             window.playerPage()->findChild<QSlider*>(QStringLiteral("ppProgress"))},
        };
        for (const Bar& bar : bars) {
            QVERIFY(bar.elapsed);
            QVERIFY(bar.total);
            QVERIFY(bar.progress);
        }

        QStringList faults;
        int nearlyFull = 0;
        const auto look = [&] {
            for (const Bar& bar : bars) {
                if (bar.progress->value() > 800)
                    ++nearlyFull;
                if (bar.total->text() == QLatin1String("0:00")
                    && (bar.elapsed->text() != QLatin1String("0:00") || bar.progress->value() != 0)) {
                    faults << QStringLiteral("%1 / %2 at %3 (%4)")
                                  .arg(bar.elapsed->text(), bar.total->text())
                                  .arg(bar.progress->value())
                                  .arg(bar.progress->objectName());
                }
            }
        };
        // Connected after the bars, so it sees what they made of each signal.
        connect(engine, &PlayerEngine::positionChanged, this, look);
        connect(engine, &PlayerEngine::durationChanged, this, look);

        window.playAllMusic(demoTracks(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying() && engine->currentMusic().id == 2
                                     && engine->duration() > 0 && engine->position() > 300,
                                 20000);
        disconnect(engine, nullptr, this, nullptr);
        QVERIFY(nearlyFull > 0); // the first track ran to its end on the bars
        QCOMPARE(faults, QStringList());
        for (const Bar& bar : bars) {
            QVERIFY(bar.total->text() != QLatin1String("0:00"));
            QVERIFY(bar.progress->value() < 500);
        }
    }

    // Playing on after a pause is no new track: the desktop lyrics window
    // keeps its lines and the line it shows; the next track resets it.
    void aResumeKeepsTheDesktopLyricsLine()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();
        DesktopLrc* desktop = window.desktopLyrics();
        QVERIFY(desktop);
        // Connected after the window, so it sees what each start left shown.
        QStringList shownAtStart;
        connect(engine, &PlayerEngine::musicStarted, this, [&] { shownAtStart << desktop->currentLine(); });

        window.playAllMusic(demoTracks(), 2); // six seconds, a lyric line each second
        QTRY_COMPARE_WITH_TIMEOUT(desktop->currentLine(), QStringLiteral("Low Tide · 2"), 15000);
        emit desktop->playPauseRequested();
        QTRY_VERIFY_WITH_TIMEOUT(engine->playbackState() == PlayerEngine::Paused && !engine->isActuallyPlaying(), 5000);
        const QString shown = desktop->currentLine();
        QVERIFY(shown.startsWith(QStringLiteral("Low Tide · ")));
        const qsizetype starts = shownAtStart.size();

        emit desktop->playPauseRequested();
        QTRY_COMPARE_WITH_TIMEOUT(shownAtStart.size(), starts + 1, 5000);
        QCOMPARE(shownAtStart.last(), shown);
        QCOMPARE(desktop->entries().size(), 6);

        window.playNext();
        QTRY_VERIFY_WITH_TIMEOUT(shownAtStart.size() > starts + 1, 15000);
        QVERIFY2(shownAtStart.last().startsWith(QStringLiteral("晨光")), qPrintable(shownAtStart.last()));
    }

    // The queue drawer shows the queue of a device of the same account on the
    // LAN; its footer button makes that queue the local one (nothing starts)
    // and returns the drawer to the local queue.
    void aLanDeviceQueueReplacesTheLocalOne()
    {
        UserManager::instance()->setLoginInfo(QStringLiteral("lan-token"), {{QStringLiteral("id"), 7}}, {});
        const QList<MusicInfo> demo = demoTracks();
        storeQueue({demo.at(0)}, 0);
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        // The stored current track comes back paused first.
        QTRY_VERIFY_WITH_TIMEOUT(window.engine()->playbackState() == PlayerEngine::Paused
                                     && !window.engine()->isActuallyPlaying() && window.engine()->currentMediaUrl().isValid(),
                                 15000);
        LanDeviceManager* lan = LanDeviceManager::instance();
        QVERIFY(lan->isRunning());

        LanTestClient peer(QStringLiteral("peer-device"), LanTestClient::freeUdpPort(), {});
        peer.signIn(7);
        peer.queue->addAllToPlaylist(demo);
        peer.queue->setCurrentIndex(2);
        peer.manager->start();
        QVERIFY(peer.manager->isRunning());

        // What the peer's announcement brings over UDP, handed to the window's
        // discovery directly (other tests share the discovery port).
        LanDeviceInfo announced;
        announced.deviceId = QStringLiteral("peer-device");
        announced.deviceName = QStringLiteral("Peer");
        announced.platform = QStringLiteral("pc");
        announced.port = peer.manager->servicePort();
        announced.accountTag = peer.manager->accountTag();
        announced.queueCount = int(demo.size());
        auto* discovery = lan->findChild<LanDiscovery*>();
        QVERIFY(discovery);
        emit discovery->datagramReceived(LanProtocol::announcement(announced, QDateTime::currentMSecsSinceEpoch()),
                                         QStringLiteral("127.0.0.1"));

        window.showPlaylistDrawer();
        PlaylistPanel* drawer = window.playlistPanel();
        auto* devices = drawer->findChild<QComboBox*>(QStringLiteral("ppDeviceCombo"));
        auto* footer = drawer->findChild<QPushButton*>(QStringLiteral("ppFooterList"));
        QVERIFY(devices && footer);
        QTRY_COMPARE(devices->count(), 2);
        devices->setCurrentIndex(devices->findData(QStringLiteral("peer-device")));
        QTRY_COMPARE(lan->remoteSnapshot().items.size(), demo.size());
        QTRY_VERIFY(footer->isEnabled());
        QCOMPARE(footer->text(), QStringLiteral("替换本机列表"));

        QTest::mouseClick(footer, Qt::LeftButton);
        auto* queue = PlaylistManager::instance();
        QList<int> ids;
        QList<int> expected;
        for (const MusicInfo& m : queue->playlist())
            ids << m.id;
        for (const MusicInfo& m : demo)
            expected << m.id;
        QCOMPARE(ids, expected);
        QCOMPARE(queue->currentIndex(), 2);
        QVERIFY(lan->selectedDeviceId().isEmpty());
        QCOMPARE(devices->currentData().toString(), QString());
        QCOMPARE(footer->text(), I18n::instance()->tr(QStringLiteral("clear")));
        QVERIFY(!window.engine()->isActuallyPlaying());
        QCOMPARE(fileRequests(demo.at(2).id), 0);
    }

    void pageRequestsReachThePlayRoad()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        const QList<MusicInfo> demo = demoTracks();
        auto* queue = PlaylistManager::instance();

        emit window.searchPage()->playAllRequested(demo);
        QCOMPARE(queue->count(), 3);
        QCOMPARE(window.playerBar()->currentMusicId(), 1);
        emit window.hotMusicPage()->playMusic(demo.at(2));
        QCOMPARE(window.playerBar()->currentMusicId(), 3);
        QCOMPARE(barTitle(window), QStringLiteral("Low Tide"));
        emit window.favoritesPage()->playRequested(2, demo.at(1).title, demo.at(1).artist, QString());
        QCOMPARE(window.playerBar()->currentMusicId(), 2);
        emit window.recentPage()->playRequested(demo.at(0));
        QCOMPARE(window.playerBar()->currentMusicId(), 1);
        emit window.playlistPanel()->playRequested(3);
        QCOMPARE(window.playerBar()->currentMusicId(), 3);
        QCOMPARE(queue->currentIndex(), 2);
        // An id that is in no queue is ignored.
        emit window.playlistPanel()->playRequested(99);
        QCOMPARE(window.playerBar()->currentMusicId(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(window.engine()->isActuallyPlaying() && window.engine()->currentMusic().id == 3, 15000);
        emit window.searchPage()->playPauseRequested();
        QTRY_VERIFY(!window.engine()->isActuallyPlaying());
    }

    void searchResultsForTheQueueSayHowManyWereAdded()
    {
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        const QList<MusicInfo> demo = demoTracks();
        PlaylistManager::instance()->addToPlaylist(demo.at(0));

        emit window.searchPage()->addAllToQueueRequested(demo);
        QCOMPARE(PlaylistManager::instance()->count(), 3);
        QTRY_VERIFY(toastTexts(&window).contains(I18n::instance()->tr(QStringLiteral("addAllToQueueDone")).arg(2)));
        emit window.searchPage()->addAllToQueueRequested(demo);
        QTRY_VERIFY(toastTexts(&window).contains(I18n::instance()->tr(QStringLiteral("queueAddAllNone"))));
        QCOMPARE(PlaylistManager::instance()->count(), 3);

        // A device on the local network without a name.
        window.lanNotices()->setTimings(50, 10);
        emit LanDeviceManager::instance()->deviceDiscovered(QStringLiteral("  "), QStringLiteral("device-1"));
        QTRY_VERIFY(toastTexts(&window).contains(
            QStringLiteral("已连接到%1").arg(I18n::instance()->tr(QStringLiteral("unknown")))));
    }

    void loopAndShuffleMapping_data()
    {
        QTest::addColumn<QString>("command"); // "loop:<status>" or "shuffle:<0|1>"
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("room");
        QTest::newRow("Playlist from random") << "loop:Playlist" << "random" << "list" << "list_repeat";
        QTest::newRow("Track from list") << "loop:Track" << "list" << "single" << "single_repeat";
        QTest::newRow("None from random") << "loop:None" << "random" << "list" << "list_repeat";
        QTest::newRow("None keeps single") << "loop:None" << "single" << "single" << "list_repeat";
        QTest::newRow("shuffle on") << "shuffle:1" << "single" << "random" << "shuffle";
        QTest::newRow("shuffle off from random") << "shuffle:0" << "random" << "list" << "list_repeat";
        QTest::newRow("shuffle off keeps single") << "shuffle:0" << "single" << "single" << "list_repeat";
    }

    void loopAndShuffleMapping()
    {
        QFETCH(QString, command);
        QFETCH(QString, current);
        QFETCH(QString, local);
        QFETCH(QString, room);
        const QString arg = command.section(QLatin1Char(':'), 1);
        if (command.startsWith(QLatin1String("loop:"))) {
            QCOMPARE(SystemMediaWiring::localModeForLoopStatus(arg, current), local);
            QCOMPARE(SystemMediaWiring::roomModeForLoopStatus(arg), room);
        } else {
            QCOMPARE(SystemMediaWiring::localModeForShuffle(arg == QLatin1String("1"), current), local);
            QCOMPARE(SystemMediaWiring::roomModeForShuffle(arg == QLatin1String("1")), room);
        }
    }

    // A start that makes no sound: the bar spins and the assistant hears
    // "loading"; the user's pause (here from the system's media controls)
    // ends the start for good, and the assistant hears "paused".
    void aSilentStartShowsLoadingAndAPauseEndsIt()
    {
        m_service.on("GET", QStringLiteral("/api/demo/audio/*"), FakeResponse::never());
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();
        auto state = [&] { return window.mcpBridge()->playbackStateJson().value(QStringLiteral("state")).toString(); };
        window.playAllMusic(demoTracks(), 0);
        QTRY_VERIFY(engine->playbackState() == PlayerEngine::Playing);
        QVERIFY(window.playerBar()->isLoading());
        QCOMPARE(state(), QStringLiteral("loading"));

        window.pausePlaybackForSystemUi();
        QVERIFY(!window.playerBar()->isLoading());
        QCOMPARE(state(), QStringLiteral("paused"));
        QVERIFY(!engine->isActuallyPlaying());
    }

    void theRestoreLeavesTheLastTrackPaused()
    {
        storeQueue(demoTracks(), 1);
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();

        // Shown at once, loaded a moment later, then paused at its beginning.
        QCOMPARE(window.playerBar()->currentMusicId(), 2);
        QCOMPARE(barTitle(window), QStringLiteral("Night Drive"));
        QTRY_VERIFY_WITH_TIMEOUT(engine->playbackState() == PlayerEngine::Paused && !engine->isActuallyPlaying()
                                     && engine->currentMediaUrl().isValid(),
                                 15000);
        QCOMPARE(engine->currentMusic().id, 2);
        QVERIFY2(engine->position() < 1500, qPrintable(QString::number(engine->position())));
        QCOMPARE(PlaylistManager::instance()->currentIndex(), 1);
        QTRY_VERIFY(!window.playerBar()->isLoading());
    }

    void aFileFromTheCommandLineWinsOverTheRestore()
    {
        const QString local = AudioFixtures::tone(m_dir.path(), QStringLiteral("Local - Tone"), 6, 330);
        QVERIFY(!local.isEmpty());
        storeQueue(demoTracks(), 2);
        m_window = TestWindow::create();
        MainWindow& window = *m_window;
        PlayerEngine* engine = window.engine();
        // As the start-up code posts it, right after the window is built.
        window.postOpenAudioFile(local);

        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying() && engine->currentMusic().localPath == local, 15000);
        QVERIFY(window.playerBar()->currentMusicId() != 3);
        // Well past the restore's own delay: the stored track (played by no
        // other test of this process, so not in the address cache) was never
        // fetched and the file plays on.
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 4 * PlaybackController::Timings{}.restoreOnlineDelayMs, 10000);
        QCOMPARE(fileRequests(3), 0);
        QVERIFY(engine->isActuallyPlaying());
        QCOMPARE(engine->currentMusic().localPath, local);
    }
};

QTEST_MAIN(TestMainWindowPlayback)
#include "tst_mainwindow_playback.moc"
