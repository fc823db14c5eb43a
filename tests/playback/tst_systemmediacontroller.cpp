/*
 * Runs a SystemMediaController on a private D-Bus session bus and talks to it from outside,
 * through playerctl or raw method calls. What the tests feed into the controller is read back as
 * MPRIS status, position and metadata, and commands from the bus are expected as signals of the
 * controller. The order of the tests matters: initTestCase() just notes the bus address, the first
 * test runs without a bus, and at its end it puts the address into the environment for those that
 * follow. The controller answers on the test's own thread, so the helpers keep an event loop
 * running while they wait.
 */
#include "support/AudioFixtures.h"
#include "support/PrivateSessionBus.h"
#include "playback/SystemMediaController.h"
#include "playback/platform/VeskSystemMediaBridge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Global because a Qt message handler is a plain function and cannot carry an object.
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Records the controller's lines and passes every message on, so the handler installed earlier
// still reports them.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("[SystemMedia]")))
        g_lines << message;
    if (g_previous)
        g_previous(type, context, message);
}

// The duration is in seconds, whereas the engine reports milliseconds and MPRIS uses microseconds:
// 215 here is read by a client as 215000000.
MusicInfo track(int id, const QString& title, const QString& artist, const QString& album, int durationSec)
{
    MusicInfo m;
    m.id = id;
    m.title = title;
    m.artist = artist;
    m.album = album;
    m.duration = durationSec;
    return m;
}
} // namespace

// The controller on a private session bus, driven and read by playerctl as an
// independent MPRIS client.
class TestSystemMediaController : public QObject
{
    Q_OBJECT

    PrivateSessionBus m_bus;
    QByteArray m_address;

    // Runs playerctl against our player and returns its standard output; the
    // event loop keeps running so the controller can answer it.
    QString playerctl(const QStringList& args, int* exitCode = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process alone, so playerctl finds the private bus whatever this
        // process has in its environment.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_address));
        process.setProcessEnvironment(env);
        // The loop ends when playerctl exits, when it reports an error, or after 30 seconds, so a
        // hanging client cannot block the run.
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=vezorivev")} + args);
        loop.exec();
        // A process still running after the time limit has no exit code yet, and -1 stands for
        // that.
        if (exitCode)
            *exitCode = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // `playerctl metadata` as key -> value.
    QMap<QString, QString> metadata()
    {
        QMap<QString, QString> out;
        const QStringList lines = playerctl({QStringLiteral("metadata")}).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // A line holds player name, key and value, padded with spaces. "vezorivev xesam:title
            // Some Song" gives the key xesam:title and the value "Some Song". Runs of spaces
            // within a value shrink to one, and a line without a value is skipped.
            const QStringList parts = line.simplified().split(QLatin1Char(' '));
            if (parts.size() >= 3)
                out.insert(parts.at(1), QStringList(parts.mid(2)).join(QLatin1Char(' ')));
        }
        return out;
    }

    QDBusMessage callOnClient(const QString& method, const QVariantList& args)
    {
        // A connection of its own, so the call travels over the bus like that of a foreign client.
        // connectToBus() hands back the existing connection when the name is already in use.
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromUtf8(m_address), QStringLiteral("client"));
        QDBusMessage call = QDBusMessage::createMethodCall(VeskSystemMediaBridge::kServiceName,
                                                           VeskSystemMediaBridge::kObjectPath,
                                                           VeskSystemMediaBridge::kPlayerInterface, method);
        call.setArguments(args);
        // A blocking call would stop the thread that has to answer it. The call is therefore
        // asynchronous, and the spy's wait() runs the event loop, unless the reply is already
        // there. An error reply is returned like any other.
        QDBusPendingCallWatcher watcher(client.asyncCall(call));
        QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
        if (!watcher.isFinished())
            done.wait(20000);
        return watcher.reply();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        m_address = m_bus.address();
        // The previous handler is kept for forwarding messages and for cleanupTestCase() to put
        // back.
        g_previous = qInstallMessageHandler(capture);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previous);
    }

    // Runs first, before the bus address is known to the process.
    void withoutBusTheControllerWorksAndLogsOnce()
    {
        // A desktop session may have supplied an address, which would give the controller a bus
        // after all.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        g_lines.clear();
        {
            SystemMediaController ctrl;
            QVERIFY(!ctrl.bridge()->isRegistered());
            ctrl.updateMetadata(track(1, QStringLiteral("a"), QString(), QString(), 10), 0);
            ctrl.updateCapabilities(true, true, true);
            ctrl.updateFromEngineState(PlayerEngine::Playing);
            ctrl.onPositionMsChanged(500);
            ctrl.notifySeeked(1000);
            // The state is held by the controller itself, so the getter works without anyone on a
            // bus.
            QCOMPARE(ctrl.playbackStatus(), QStringLiteral("Playing"));
        }
        // A second controller meets the same missing bus but must not log again: one line for
        // both.
        SystemMediaController again;
        QCOMPARE(g_lines.size(), 1);
        // From here on, new controllers can find the private bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    }

    void stateHeldByTheController_data()
    {
        QTest::addColumn<QString>("playMode");
        QTest::addColumn<QString>("loop");
        QTest::addColumn<bool>("shuffle");
        QTest::newRow("list") << "list" << "Playlist" << false;
        QTest::newRow("single") << "single" << "Track" << false;
        // Random play shows as shuffle with no loop, so the loop value None appears here as well
        // as for an unknown mode.
        QTest::newRow("random") << "random" << "None" << true;
        QTest::newRow("unknown") << "bogus" << "None" << false;
    }
    void stateHeldByTheController()
    {
        QFETCH(QString, playMode);
        QFETCH(QString, loop);
        QFETCH(bool, shuffle);
        SystemMediaController ctrl;
        ctrl.updateLoopShuffle(playMode);
        QCOMPARE(ctrl.loopStatus(), loop);
        QCOMPARE(ctrl.shuffle(), shuffle);
        // Read through the bus too, so that both the getter and the published property are
        // covered.
        QCOMPARE(playerctl({QStringLiteral("loop")}), loop);
        QCOMPARE(playerctl({QStringLiteral("shuffle")}), shuffle ? QStringLiteral("On") : QStringLiteral("Off"));

        // Volume is clamped to the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        ctrl.syncVolumeFromEngine(1.7);
        QCOMPARE(ctrl.volume(), 1.0);
        ctrl.syncVolumeFromEngine(-0.2);
        QCOMPARE(ctrl.volume(), 0.0);
    }

    void commandsReachTheSignals_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("signal");
        // SIGNAL() turns the signature into text, which lets a data row name the signal that the
        // spy listens to.
        QTest::newRow("play-pause") << "play-pause" << QByteArray(SIGNAL(playPauseRequested()));
        QTest::newRow("play") << "play" << QByteArray(SIGNAL(playRequested()));
        QTest::newRow("pause") << "pause" << QByteArray(SIGNAL(pauseRequested()));
        QTest::newRow("stop") << "stop" << QByteArray(SIGNAL(stopRequested()));
        QTest::newRow("next") << "next" << QByteArray(SIGNAL(nextRequested()));
        QTest::newRow("previous") << "previous" << QByteArray(SIGNAL(previousRequested()));
    }
    void commandsReachTheSignals()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, signal);
        SystemMediaController ctrl;
        QVERIFY(ctrl.bridge()->isRegistered());
        // An MPRIS client may look at the capabilities before it sends a command such as next, so
        // they are granted first.
        ctrl.updateCapabilities(true, true, true);
        QSignalSpy spy(&ctrl, signal.constData());
        int exitCode = -1;
        playerctl({command}, &exitCode);
        // Exit code 0 tells that playerctl could deliver the command; the spy then tells that it
        // became exactly the expected signal.
        QCOMPARE(exitCode, 0);
        QTRY_COMPARE(spy.count(), 1);
    }

    void seekAndSetPositionForTheCurrentTrack()
    {
        SystemMediaController ctrl;
        // Track 42 lasts 215 s, or 215000000 microseconds, the limit for the positions tried
        // below.
        ctrl.updateMetadata(track(42, QStringLiteral("Song"), QStringLiteral("Singer"), QStringLiteral("Album"), 215), 0);
        ctrl.updateCapabilities(true, true, true);
        ctrl.updateFromEngineState(PlayerEngine::Paused);
        QSignalSpy absolute(&ctrl, &SystemMediaController::seekAbsoluteUs);
        QSignalSpy relative(&ctrl, &SystemMediaController::seekRelativeUs);

        playerctl({QStringLiteral("position"), QStringLiteral("12.3456789")});
        QTRY_COMPARE(absolute.count(), 1);
        // 12.3456789 s is 12345678.9 microseconds. The tolerance of 1 accepts both 12345678 and
        // 12345679, so it does not matter whether the fraction is cut or rounded.
        QVERIFY(qAbs(absolute.at(0).at(0).toLongLong() - 12345678) <= 1);

        // A trailing plus or minus makes it a relative move: 5+ arrives as 5000000 and 3- as
        // -3000000 microseconds.
        playerctl({QStringLiteral("position"), QStringLiteral("5+")});
        QTRY_COMPARE(relative.count(), 1);
        QCOMPARE(relative.at(0).at(0).toLongLong(), qint64(5000000));
        playerctl({QStringLiteral("position"), QStringLiteral("3-")});
        QTRY_COMPARE(relative.count(), 2);
        QCOMPARE(relative.at(1).at(0).toLongLong(), qint64(-3000000));

        // Another track's id, a negative position or one beyond the end: ignored.
        const QDBusObjectPath current(VeskSystemMediaBridge::trackIdPath(42));
        callOnClient(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vezorivev/track/7"))), qlonglong(1000)});
        callOnClient(QStringLiteral("SetPosition"), {QVariant::fromValue(current), qlonglong(-5)});
        // One second past the end: 216000000 against a length of 215000000.
        callOnClient(QStringLiteral("SetPosition"), {QVariant::fromValue(current), qlonglong(216000000)});
        // callOnClient() returns after the reply, so no further wait is needed. The 1 is the
        // position set through playerctl above.
        QCOMPARE(absolute.count(), 1);

        // A URI must be refused with an error reply, so the client learns that nothing was opened.
        const QDBusMessage refused = callOnClient(QStringLiteral("OpenUri"), {QStringLiteral("file:///x.mp3")});
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);

        // Without the seek capability the system cannot move the position.
        ctrl.updateCapabilities(true, true, false);
        // The track id matches and the position lies within the song, so the missing capability is
        // the sole reason to ignore this call.
        callOnClient(QStringLiteral("SetPosition"), {QVariant::fromValue(current), qlonglong(1000)});
        QCOMPARE(absolute.count(), 1);
    }

    void metadataAndLength_data()
    {
        QTest::addColumn<int>("recordSec");
        QTest::addColumn<qint64>("engineMs");
        QTest::addColumn<QString>("length");
        // The record's 215 s is published as 215000000, although the engine measured 214500 ms.
        QTest::newRow("record longer") << 215 << qint64(214500) << "215000000";
        // With no duration in the record, the engine's value is used: 214500 ms times 1000.
        QTest::newRow("engine only") << 0 << qint64(214500) << "214500000";
        // Without any length the key is absent, and value() then returns an empty string.
        QTest::newRow("none") << 0 << qint64(0) << "";
    }
    void metadataAndLength()
    {
        QFETCH(int, recordSec);
        QFETCH(qint64, engineMs);
        QFETCH(QString, length);
        SystemMediaController ctrl;
        // D-Bus object paths do not allow a minus sign, so the id -9 checks that a negative id
        // still gives a usable track path.
        ctrl.updateMetadata(track(-9, QStringLiteral("夜曲 Nocturne"), QStringLiteral("Singer"), QString(), recordSec), engineMs);
        const QMap<QString, QString> meta = metadata();
        QCOMPARE(meta.value(QStringLiteral("xesam:title")), QStringLiteral("夜曲 Nocturne"));
        QCOMPARE(meta.value(QStringLiteral("xesam:artist")), QStringLiteral("Singer"));
        QVERIFY(!meta.contains(QStringLiteral("xesam:album")));
        QCOMPARE(meta.value(QStringLiteral("mpris:length")), length);
        // playerctl quotes object paths.
        QCOMPARE(meta.value(QStringLiteral("mpris:trackid")), QLatin1Char('\'') + VeskSystemMediaBridge::trackIdPath(-9) + QLatin1Char('\''));
    }

    void statusAndPositionFollowTheEngineState()
    {
        SystemMediaController ctrl;
        ctrl.updateMetadata(track(3, QStringLiteral("t"), QString(), QString(), 300), 0);
        // No engine state has been passed in yet, so this is the value a new controller publishes.
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

        ctrl.updateFromEngineState(PlayerEngine::Playing);
        ctrl.onPositionMsChanged(30000);
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
        const double playing = playerctl({QStringLiteral("position")}).toDouble();
        // A range, because the position may move on between the report and the moment playerctl
        // asks.
        QVERIFY2(playing >= 30.0 && playing < 60.0, qPrintable(QString::number(playing)));

        // Paused: position reports of the engine publish nothing.
        ctrl.updateFromEngineState(PlayerEngine::Paused);
        ctrl.onPositionMsChanged(50000);
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
        // Reads as 0: neither the 30 s published while playing nor the 50 s reported during the
        // pause.
        QCOMPARE(playerctl({QStringLiteral("position")}).toDouble(), 0.0);

        // Loop, shuffle and volume set by the system become requests.
        QSignalSpy loop(&ctrl, &SystemMediaController::loopStatusSetRequested);
        QSignalSpy shuffle(&ctrl, &SystemMediaController::shuffleSetRequested);
        QSignalSpy volume(&ctrl, &SystemMediaController::volumeSetByOs);
        playerctl({QStringLiteral("loop"), QStringLiteral("Track")});
        playerctl({QStringLiteral("shuffle"), QStringLiteral("On")});
        playerctl({QStringLiteral("volume"), QStringLiteral("0.5")});
        // Volume was sent last, so the loop and shuffle requests are expected to be there once it
        // arrives. Their value(0) gives a default on an empty list, so a missing signal fails the
        // comparison instead of stopping on an index.
        QTRY_COMPARE(volume.count(), 1);
        QCOMPARE(loop.value(0).value(0).toString(), QStringLiteral("Track"));
        QCOMPARE(shuffle.value(0).value(0).toBool(), true);
        QCOMPARE(volume.at(0).at(0).toDouble(), 0.5);
    }

    // Wired to a playing engine as the main window wires it: the system sees
    // the engine's state and position, and its pause reaches the engine.
    void followsAPlayingEngine()
    {
        const QString file = AudioFixtures::tone(m_bus.folder(), QStringLiteral("tone"), 20, 440, QStringLiteral("wav"));
        QVERIFY(!file.isEmpty());
        // Declared before the controller and so destroyed after it, which keeps the pointer passed
        // to setPlayerEngine() valid for the controller's whole life.
        PlayerEngine engine;
        SystemMediaController ctrl;
        ctrl.setPlayerEngine(&engine);
        connect(&engine, &PlayerEngine::positionChanged, &ctrl, &SystemMediaController::onPositionMsChanged);
        // The state is asked from the engine's view for the system, not taken from the signal's
        // own argument.
        connect(&engine, &PlayerEngine::stateChanged, &ctrl, [&] {
            ctrl.updateFromEngineState(PlayerEngine::PlaybackState(engine.transportStateForOs()));
        });
        connect(&ctrl, &SystemMediaController::pauseRequested, &engine, &PlayerEngine::pause);
        ctrl.updateMetadata(track(5, QStringLiteral("Tone"), QString(), QString(), 0), 20000);
        engine.playLocalResuming(file, 0);
        // Waiting for more than 300 ms leaves a margin for the check below, which wants over 0.2 s
        // from playerctl.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isActuallyPlaying() && engine.position() > 300, 15000);
        QCOMPARE(ctrl.playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
        QVERIFY(playerctl({QStringLiteral("position")}).toDouble() > 0.2);

        // The full round trip: playerctl's pause becomes pauseRequested, the engine pauses, and
        // its stateChanged brings Paused back to the controller and onto the bus.
        playerctl({QStringLiteral("pause")});
        QTRY_COMPARE_WITH_TIMEOUT(ctrl.playbackStatus(), QStringLiteral("Paused"), 15000);
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
        engine.stop();
    }

    void destroyedControllerLeavesTheBus()
    {
        {
            SystemMediaController ctrl;
            QVERIFY(ctrl.bridge()->isRegistered());
            // Also shows that no other player is on this bus, so the empty list after the block
            // can be put down to the controller's destruction.
            QCOMPARE(playerctl({QStringLiteral("-l")}), QStringLiteral("vezorivev"));
        }
        QCOMPARE(playerctl({QStringLiteral("-l")}), QString());
    }
};

QTEST_MAIN(TestSystemMediaController)
#include "tst_systemmediacontroller.moc"
