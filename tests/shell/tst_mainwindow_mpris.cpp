/*
 * Runs the real playerctl program against a window that plays the demo tracks of the fake service,
 * and checks what each command does to PlayerEngine, PlaylistManager or the player bar. The
 * private bus must be up and its address in the environment before the window is built. The
 * commands build on each other, each starting from the state the one before it left.
 */
#include "app/ApiBase.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerBar.h"
#include "shell/MainWindow.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// The system's media controls reach the engine through the window: playerctl
// on a private session bus drives the playing window.
class TestMainWindowMpris : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    PrivateSessionBus m_bus;

    // Returns the exit code of playerctl, or -1 if it is still running after 30 seconds.
    int playerctl(const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.address()));
        process.setProcessEnvironment(env);
        // The window that has to answer lives in this same thread. A blocking waitForFinished()
        // would keep it from handling the D-Bus call, so an event loop runs until the process
        // ends, fails or times out.
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=vezorivev")} + args);
        loop.exec();
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
            QSKIP("playerctl is not installed");
        QVERIFY(m_bus.start());
        // Set for the whole process, so the window's own bus connection goes to the private bus
        // too; Qt keeps the session connection once it is made.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        FakeMusicCatalogue::install(m_service);
        Theme::setApiBase(m_service.baseUrl().toString());
        // The default-player offer would open a modal dialog six seconds in.
        QSettings().setValue(QStringLiteral("defaultMusicPlayer/skipPrompt"), true);
        TestSession::signIn(QString());
        QDir(MusicDownloader::cacheDirectory()).removeRecursively();
    }

    void playerctlCommandsReachTheEngine()
    {
        PlaylistManager::instance()->clearPlaylist();
        MainWindow window;
        TestWindow::keepChecksOffline(window);
        QList<MusicInfo> demo;
        for (const FakeMusicCatalogue::Track& t : FakeMusicCatalogue::tracks()) {
            MusicInfo info;
            info.id = t.id;
            info.title = t.title;
            demo.append(info);
        }
        window.playAllMusic(demo, 0);
        PlayerEngine* engine = window.engine();
        // play-pause is a toggle, so playback must really be running before it is sent; only then
        // does it mean pause.
        QTRY_VERIFY_WITH_TIMEOUT(engine->isActuallyPlaying() && engine->currentMusic().id == 1, 15000);

        QCOMPARE(playerctl({QStringLiteral("play-pause")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isActuallyPlaying(), 5000);

        // Loop and shuffle share one play mode: Track gives "single", shuffle On replaces it with
        // "random", and None turns "random" into "list". In that mode next goes from id 1 to id 2.
        QCOMPARE(playerctl({QStringLiteral("loop"), QStringLiteral("Track")}), 0);
        QTRY_COMPARE(PlaylistManager::instance()->playMode(), QStringLiteral("single"));
        QCOMPARE(playerctl({QStringLiteral("shuffle"), QStringLiteral("On")}), 0);
        QTRY_COMPARE(PlaylistManager::instance()->playMode(), QStringLiteral("random"));
        QCOMPARE(playerctl({QStringLiteral("loop"), QStringLiteral("None")}), 0);
        QTRY_COMPARE(PlaylistManager::instance()->playMode(), QStringLiteral("list"));

        QCOMPARE(playerctl({QStringLiteral("next")}), 0);
        QTRY_COMPARE(window.playerBar()->currentMusicId(), 2);
        PlaylistManager::instance()->setPlayMode(QStringLiteral("list"));
    }
};

QTEST_MAIN(TestMainWindowMpris)
#include "tst_mainwindow_mpris.moc"
