// The eleven playback tools on the bridge harness: a real engine playing a
// sox-made tone, the play queue, the hooks, a real join of the fake room,
// and one call through the server over a raw socket.

#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"
#include "support/BridgeHarness.h"
#include "support/FakeTogetherRoom.h"
#include "support/RawHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMediaPlayer>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Answer texts are compared word for word, so a tool's wording and the text expected here have to
// change together.
const QString kNoEngine = QStringLiteral("播放引擎不可用");
// The one answer for every refused mode, be it a wrong word, a wrong type or a missing argument.
const QString kBadMode = QStringLiteral("mode 仅支持 list / single / random");

} // namespace

// Each slot builds its own BridgeHarness with just the parts it names, such as engine or hooks,
// and calls tools by name. An answer is checked in three ways: the ok flag, the text for people
// and the structured object for programs. Effects on the engine are then read back, with QTRY_
// macros where it needs the event loop to get there. Rooms add a second path, in which a tool
// sends a control message and leaves the local player alone.
class TestPlaybackTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without an engine every engine tool refuses before reading its
    // arguments; the mode and the skip tools still work.
    void withoutEngine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // A const char* streamed into a row is stored as a QString, which is the type the name
        // column declares.
        for (const char* name : {"get_playback_state", "get_current_track", "play", "pause", "toggle_playback", "stop"})
            QTest::newRow(name) << name << QByteArray("{}") << false << kNoEngine;
        QTest::newRow("seek, bad position") << "seek" << QByteArray(R"({"position":"x"})") << false << kNoEngine;
        // With an engine, a bad volume gets the range message checked in setVolume. Here the
        // missing engine has to be reported first.
        QTest::newRow("set_volume, bad volume") << "set_volume" << QByteArray(R"({"volume":500})") << false << kNoEngine;
        QTest::newRow("set_play_mode") << "set_play_mode" << QByteArray(R"({"mode":"random"})") << true
                                       << "播放模式已设为 random";
        QTest::newRow("next_track") << "next_track" << QByteArray("{}") << true << "已切到下一首";
        QTest::newRow("previous_track") << "previous_track" << QByteArray("{}") << true << "已切到上一首";
    }

    void withoutEngine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        // The engine is left out and stays off, while the hooks are there, so the two skip tools
        // have something to call.
        BridgeHarness h({.hooks = true});
        QVERIFY(h.ready());
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        // A refusal carries an empty object, so no half-filled result can be taken for a state.
        if (!ok)
            QCOMPARE(a.structured, QJsonObject());
        // The mode belongs to the play queue, not the engine, and so it changes even here.
        if (name == QLatin1String("set_play_mode")) {
            QCOMPARE(h.queue().playMode(), QStringLiteral("random"));
            QCOMPARE(a.structured, QJsonObject({{QStringLiteral("play_mode"), QStringLiteral("random")}}));
        }
        // get_current_track ends in "_track" too. It is refused without an engine, so the ok flag
        // keeps it out of this check and leaves the two skip tools.
        if (name.endsWith(QLatin1String("_track")) && ok)
            QCOMPARE(h.hooksCalled(), QStringList{name == QLatin1String("next_track") ? QStringLiteral("nextTrack")
                                                                                     : QStringLiteral("previousTrack")});
    }

    // The reverse of withoutEngine: an engine alone cannot skip, because skipping is left to the
    // hooks.
    void skipWithoutHooks()
    {
        BridgeHarness h({.engine = true});
        for (const QString& name : {QStringLiteral("next_track"), QStringLiteral("previous_track")}) {
            const BridgeHarness::Answer a = h.call(name);
            QVERIFY(!a.ok);
            QCOMPARE(a.text, QStringLiteral("当前未接入切歌回调"));
        }
    }

    void stateOfAPausedTrack()
    {
        BridgeHarness h({.engine = true});
        QVERIFY(h.ready());
        const MusicInfo track = BridgeHarness::track(3, QStringLiteral("Low Tide"), QStringLiteral("Demo Band"));
        QVERIFY(h.playTone(track, 20));
        h.engine()->setVolume(0.8f);
        // Positions are in milliseconds here, while the tool answers in seconds: 12050 becomes
        // 12.05.
        h.engine()->setPosition(12050);
        QTRY_VERIFY(h.engine()->position() >= 12050);
        // Pausing comes after the seek has arrived. Once paused, the position stands still, so the
        // tool and the checks below read the same value.
        h.engine()->pause();
        QTRY_COMPARE(h.engine()->playbackState(), PlayerEngine::Paused);
        // The duration is part of the expected answer, so it has to be known before the call.
        QTRY_COMPARE(h.engine()->duration(), 20000);

        const BridgeHarness::Answer a = h.call(QStringLiteral("get_playback_state"));
        QVERIFY(a.ok);
        QVERIFY(a.beforeReturn);
        // Playback may have run on a little between seek and pause, so the position is taken from
        // the answer and checked against the engine and a range, not against a fixed number.
        const double position = a.structured.value(QStringLiteral("position_seconds")).toDouble();
        QCOMPARE(position, double(h.engine()->position()) / 1000.0);
        QVERIFY(position >= 12.05 && position < 20.0);
        // The text cuts the position to whole seconds, so 12.05 shows as 12, while the structured
        // value keeps the fraction.
        QCOMPARE(a.text, QStringLiteral("状态：paused，音量 80%，进度 %1s/20s").arg(qint64(position)));
        // The whole object is compared, so a field added to the tool's answer must be added here.
        // The mode is "list" because a fresh queue starts with it.
        QCOMPARE(a.structured,
                 QJsonObject({{QStringLiteral("state"), QStringLiteral("paused")},
                              {QStringLiteral("volume"), 80},
                              {QStringLiteral("position_seconds"), position},
                              {QStringLiteral("duration_seconds"), 20.0},
                              {QStringLiteral("play_mode"), QStringLiteral("list")},
                              {QStringLiteral("track"), McpBridge::trackJson(track)}}));
    }

    void currentTrack_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        // Local files have negative ids. The markup in the title must come through unchanged in
        // both text and object.
        QTest::newRow("local file") << -98765 << "本地 <i>歌</i>";
        QTest::newRow("service track") << 2 << "Night Drive";
        // The id decides whether there is a track. An empty title still counts as one, and the
        // text then has nothing before " - Artist".
        QTest::newRow("id without title") << 5 << "";
        QTest::newRow("nothing ever played") << 0 << "";
    }

    void currentTrack()
    {
        QFETCH(int, id);
        QFETCH(QString, title);
        BridgeHarness h({.engine = true});
        MusicInfo track;
        // For id 0 the engine is never given a track, so the row tests its initial state.
        if (id != 0) {
            track = BridgeHarness::track(id);
            track.title = title;
            track.localPath = id < 0 ? QStringLiteral("/music/x.flac") : QString();
            h.engine()->setCurrentMusic(track);
        }
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_current_track"));
        QVERIFY(a.ok);
        if (id == 0) {
            QCOMPARE(a.text, QStringLiteral("当前没有正在播放的曲目"));
            // No track is an explicit null under "track", so a client can tell it from a missing
            // field.
            QCOMPARE(a.structured, QJsonObject({{QStringLiteral("track"), QJsonValue::Null}}));
        } else {
            QCOMPARE(a.text, QStringLiteral("正在播放：%1 - Artist").arg(title));
            // Here the track's fields are the object itself, without the "track" key that the
            // empty case uses.
            QCOMPARE(a.structured, McpBridge::trackJson(track));
        }
    }

    // Pause, play, toggle both ways and stop on a playing engine.
    void transport()
    {
        BridgeHarness h({.engine = true});
        QVERIFY(h.ready());
        QVERIFY(h.playTone(BridgeHarness::track(1), 20));
        // An empty text marks a toggle. Its wording depends on the state at the moment of the
        // answer and is built from the structured word instead.
        struct Step
        {
            const char* name;
            QString text;
            PlayerEngine::PlaybackState after;
        };
        const QList<Step> steps{
            {"pause", QStringLiteral("已暂停"), PlayerEngine::Paused},
            {"play", QStringLiteral("已继续播放"), PlayerEngine::Playing},
            {"toggle_playback", QString(), PlayerEngine::Paused},
            {"toggle_playback", QString(), PlayerEngine::Playing},
            {"stop", QStringLiteral("已停止播放"), PlayerEngine::Stopped},
        };
        // The steps build on each other: the tone starts out playing and goes to paused, playing,
        // paused, playing and stopped. Changing their order changes what the toggles lead to.
        for (const Step& step : steps) {
            const BridgeHarness::Answer a = h.call(QString::fromLatin1(step.name));
            QVERIFY2(a.ok && a.beforeReturn, step.name);
            if (step.text.isEmpty()) {
                const QString word = a.structured.value(QStringLiteral("state")).toString();
                // The word is not fixed, since the engine may still be changing state when the
                // tool answers. Text and object must agree on it.
                QCOMPARE(a.text, QStringLiteral("当前状态：%1").arg(word));
                QCOMPARE(a.structured.keys(), QStringList{QStringLiteral("state")});
            } else {
                QCOMPARE(a.text, step.text);
                QCOMPARE(a.structured, QJsonObject());
            }
            // Waiting for the new state matters for the next step, because a toggle acts on the
            // state it finds.
            QTRY_COMPARE(h.engine()->playbackState(), step.after);
        }
    }

    // The state word is the engine's state read right after the call.
    void toggleOnAStoppedEngine()
    {
        BridgeHarness h({.engine = true});
        QVERIFY(h.playTone(BridgeHarness::track(1), 20));
        h.engine()->stop();
        QTRY_COMPARE(h.engine()->playbackState(), PlayerEngine::Stopped);
        QString word;
        QString engineWord;
        // The handler is called directly so that the callback can read the engine at the very
        // moment of the answer. After h.call() returns, the state could already have moved on.
        h.bridge().handlers().value(QStringLiteral("toggle_playback"))(
            {}, [&](bool ok, const QString&, const QJsonObject& s) {
                // QVERIFY returns from the lambda here, not from the slot.
                QVERIFY(ok);
                word = s.value(QStringLiteral("state")).toString();
                engineWord = McpBridge::playbackStateName(h.engine()->playbackState());
            });
        QCOMPARE(word, engineWord);
        // Whatever word was reported, the toggle must get the stopped engine playing in the end.
        QTRY_VERIFY(h.engine()->isActuallyPlaying());
    }

    void seek_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("positionMs"); // -1: not checked
        QTest::addColumn<double>("reached");
        const QString missing = QStringLiteral("缺少参数 position");
        // Zero is a valid target, so it must not be mistaken for a missing argument.
        QTest::newRow("0") << QByteArray(R"({"position":0})") << true << "已跳转到 0 秒" << qint64(0) << 0.0;
        QTest::newRow("90") << QByteArray(R"({"position":90})") << true << "已跳转到 90 秒" << qint64(90000) << 90.0;
        QTest::newRow("90.75") << QByteArray(R"({"position":90.75})") << true << "已跳转到 90.75 秒" << qint64(90750)
                               << 90.75;
        // Three precisions of one value: the text rounds to 123.457, the object keeps 123.4567,
        // and the lower bound for the engine is 123456, the whole milliseconds in 123456.7.
        QTest::newRow("123.4567") << QByteArray(R"({"position":123.4567})") << true << "已跳转到 123.457 秒"
                                  << qint64(123456) << 123.4567;
        // Past the end of the 150 s track: to its end, and the answer says so.
        QTest::newRow("200") << QByteArray(R"({"position":200})") << true << "已跳转到 150 秒" << qint64(-1) << 150.0;
        // 1e300 seconds fits no integer type, so the limit to the track's length has to come
        // before any conversion to milliseconds.
        QTest::newRow("1e300") << QByteArray(R"({"position":1e300})") << true << "已跳转到 150 秒" << qint64(-1)
                               << 150.0;
        // Text is not converted to a number, even when it reads as one.
        QTest::newRow("text 30") << QByteArray(R"({"position":"30"})") << false << missing << qint64(-1) << 0.0;
        // A negative position gets the same answer as a missing one.
        QTest::newRow("-1") << QByteArray(R"({"position":-1})") << false << missing << qint64(-1) << 0.0;
        QTest::newRow("null") << QByteArray(R"({"position":null})") << false << missing << qint64(-1) << 0.0;
        QTest::newRow("missing") << QByteArray(R"({"pos":3})") << false << missing << qint64(-1) << 0.0;
    }

    void seek()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        // Playback goes on after the seek, so the engine is checked against a window of 3000 ms:
        // the row for 90 accepts 90000 up to 92999. Rows that aim at the end use -1 because no
        // such window is left there.
        QFETCH(qint64, positionMs);
        QFETCH(double, reached);
        BridgeHarness h({.engine = true});
        QVERIFY(h.playTone(BridgeHarness::track(1), 150));
        // Targets past the end are cut to the duration, so it has to be known before the seek.
        QTRY_COMPARE(h.engine()->duration(), 150000);
        // Set up after the tone has started, so the spy counts just the seek made by the tool.
        QSignalSpy seeks(h.engine(), &PlayerEngine::seekStarted);
        const BridgeHarness::Answer a = h.call(QStringLiteral("seek"), args(arguments));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        if (!ok) {
            QCOMPARE(a.structured, QJsonObject());
            // A refused seek must not reach the engine at all.
            QCOMPARE(seeks.count(), 0);
            return;
        }
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("position_seconds"), reached}}));
        QCOMPARE(seeks.count(), 1);
        // Never reported beyond the end.
        const QJsonObject state = h.call(QStringLiteral("get_playback_state")).structured;
        QVERIFY(state.value(QStringLiteral("position_seconds")).toDouble()
                <= state.value(QStringLiteral("duration_seconds")).toDouble());
        // Playing on from the target.
        if (positionMs >= 0)
            QTRY_VERIFY(h.engine()->position() >= positionMs && h.engine()->position() < positionMs + 3000);
        // The engine still answers afterwards.
        QVERIFY(h.call(QStringLiteral("get_playback_state")).ok);
    }

    void setVolume_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<float>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("100") << QByteArray(R"({"volume":100})") << true << 1.0f << 100;
        // The engine gets the exact fraction, 0.559, while the reported percentage is cut to 55,
        // not rounded to 56.
        QTest::newRow("55.9") << QByteArray(R"({"volume":55.9})") << true << 0.559f << 55;
        QTest::newRow("0") << QByteArray(R"({"volume":0})") << true << 0.0f << 0;
        // The range is checked before the fraction is cut off. Otherwise 100.5 would turn into 100
        // and pass.
        QTest::newRow("100.5") << QByteArray(R"({"volume":100.5})") << false << 0.3f << 0;
        QTest::newRow("-1") << QByteArray(R"({"volume":-1})") << false << 0.3f << 0;
        QTest::newRow("text 50") << QByteArray(R"({"volume":"50"})") << false << 0.3f << 0;
        QTest::newRow("missing") << QByteArray(R"({})") << false << 0.3f << 0;
    }

    void setVolume()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(float, fraction);
        QFETCH(int, percent);
        BridgeHarness h({.engine = true});
        // A starting value that none of the accepted rows use, so a refused call shows by leaving
        // it in place.
        h.engine()->setVolume(0.3f);
        const BridgeHarness::Answer a = h.call(QStringLiteral("set_volume"), args(arguments));
        QCOMPARE(a.ok, ok);
        // QCOMPARE compares floats with a small tolerance, so 55.9 / 100 need not match 0.559f to
        // the last bit.
        QCOMPARE(h.engine()->volume(), fraction);
        if (ok) {
            QCOMPARE(a.text, QStringLiteral("音量已设为 %1%").arg(percent));
            QCOMPARE(a.structured, QJsonObject({{QStringLiteral("volume"), percent}}));
        } else {
            QCOMPARE(a.text, QStringLiteral("volume 需在 0-100 之间"));
            QCOMPARE(a.structured, QJsonObject());
        }
    }

    void setPlayMode_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("mode"); // the queue's mode afterwards
        QTest::addColumn<bool>("ok");
        QTest::newRow("list") << QByteArray(R"({"mode":"list"})") << "list" << true;
        QTest::newRow("single") << QByteArray(R"({"mode":"single"})") << "single" << true;
        QTest::newRow("random") << QByteArray(R"({"mode":"random"})") << "random" << true;
        // Modes are matched exactly, without folding case or trimming. Refused rows expect
        // "single", the mode set before the call.
        QTest::newRow("capital") << QByteArray(R"({"mode":"Random"})") << "single" << false;
        QTest::newRow("leading space") << QByteArray(R"({"mode":" list"})") << "single" << false;
        // "shuffle" is what a room calls random, as inARoom_data shows. The tool itself does not
        // accept it.
        QTest::newRow("room word") << QByteArray(R"({"mode":"shuffle"})") << "single" << false;
        QTest::newRow("number") << QByteArray(R"({"mode":1})") << "single" << false;
        QTest::newRow("missing") << QByteArray(R"({})") << "single" << false;
    }

    void setPlayMode()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, mode);
        QFETCH(bool, ok);
        // No engine and no hooks: the mode tool needs neither.
        BridgeHarness h;
        h.queue().setPlayMode(QStringLiteral("single"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("set_play_mode"), args(arguments));
        QCOMPARE(a.ok, ok);
        QCOMPARE(h.queue().playMode(), mode);
        QCOMPARE(a.text, ok ? QStringLiteral("播放模式已设为 %1").arg(mode) : kBadMode);
        QCOMPARE(a.structured, ok ? QJsonObject({{QStringLiteral("play_mode"), mode}}) : QJsonObject());
    }

    // In a room the transport, seek and mode go to the room; the local
    // engine and queue stay as they were.
    void inARoom_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("action");
        // Empty: nothing more to check. "mode:" and a word: the control's mode must be that word.
        // Otherwise it names a number field to compare with value.
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("play") << "play" << QByteArray("{}") << "playback.play" << "" << 0.0 << "已继续播放";
        QTest::newRow("pause") << "pause" << QByteArray("{}") << "playback.pause" << "" << 0.0 << "已暂停";
        // The room is sent a pause for a stop, although the answer speaks of stopping.
        QTest::newRow("stop pauses") << "stop" << QByteArray("{}") << "playback.pause" << "" << 0.0 << "已停止播放";
        // The word comes from the local engine, which stays stopped while the room is asked to
        // play.
        QTest::newRow("toggle") << "toggle_playback" << QByteArray("{}") << "playback.play" << "" << 0.0
                                << "当前状态：stopped";
        // The tool takes seconds and the room milliseconds: 2.75 becomes 2750.
        QTest::newRow("seek 2.75") << "seek" << QByteArray(R"({"position":2.75})") << "playback.seek"
                                   << "positionMs" << 2750.0 << "已跳转到 2.75 秒";
        // No further than the end of the room's entry, a 4 s track.
        QTest::newRow("seek 9.9") << "seek" << QByteArray(R"({"position":9.9})") << "playback.seek"
                                  << "positionMs" << 4000.0 << "已跳转到 4 秒";
        QTest::newRow("seek 1e300") << "seek" << QByteArray(R"({"position":1e300})") << "playback.seek"
                                    << "positionMs" << 4000.0 << "已跳转到 4 秒";
        // The room has its own words for modes: random goes out as shuffle and single as
        // single_repeat. The answer keeps the tool's word.
        QTest::newRow("random") << "set_play_mode" << QByteArray(R"({"mode":"random"})") << "playlist.mode"
                                << "mode:shuffle" << 0.0 << "播放模式已设为 random";
        QTest::newRow("single") << "set_play_mode" << QByteArray(R"({"mode":"single"})") << "playlist.mode"
                                << "mode:single_repeat" << 0.0 << "播放模式已设为 single";
    }

    void inARoom()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, action);
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, text);
        BridgeHarness h({.engine = true});
        QVERIFY(h.ready());
        QVERIFY(h.joinRoom());
        // Joining may leave messages of its own, so the record is emptied to count just what the
        // tool sends.
        h.room().clearReceived();

        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, text);
        // The answer comes before the message has crossed the socket, so its arrival is awaited.
        // Exactly one control message may result from one call.
        QTRY_COMPARE(h.room().receivedOf(QStringLiteral("control"), action).size(), 1);
        const QJsonObject control = h.room().receivedOf(QStringLiteral("control"), action).first();
        // mid(5) drops the "mode:" prefix, so "mode:shuffle" is compared as "shuffle".
        if (field.startsWith(QLatin1String("mode:")))
            QCOMPARE(control.value(QStringLiteral("mode")).toString(), field.mid(5));
        else if (!field.isEmpty())
            QCOMPARE(control.value(field).toDouble(), value);
        // Stopped and "list" are what the engine and queue began with, so the call has changed
        // neither.
        QCOMPARE(h.engine()->playbackState(), PlayerEngine::Stopped);
        QCOMPARE(h.queue().playMode(), QStringLiteral("list"));
    }

    void volumeStaysLocalInARoom()
    {
        BridgeHarness h({.engine = true});
        QVERIFY(h.joinRoom());
        const BridgeHarness::Answer a = h.call(QStringLiteral("set_volume"), args(R"({"volume":40})"));
        QVERIFY(a.ok);
        // In a room the volume still goes to the local engine: 40 becomes 0.4.
        QCOMPARE(h.engine()->volume(), 0.4f);
        const QJsonObject state = h.call(QStringLiteral("get_playback_state")).structured;
        QCOMPARE(state.value(QStringLiteral("volume")).toInt(), 40);
        // In a room the state reports the room's mode in the room's own word, list_repeat, and not
        // the local queue's "list".
        QCOMPARE(state.value(QStringLiteral("play_mode")).toString(), QStringLiteral("list_repeat"));
    }

    // tools/call over a real socket returns the tool's object as structuredContent.
    void stateThroughTheServer()
    {
        BridgeHarness h({.engine = true});
        h.engine()->setCurrentMusic(BridgeHarness::track(-5));
        McpServer server;
        // The server uses the bridge owned by the harness. The harness is declared first and so
        // destroyed last, which keeps the bridge alive for as long as the server.
        server.setToolHost(&h.bridge());
        QVERIFY(server.start(0, {}, false));
        const std::unique_ptr<RawHttpClient> reply(RawHttpClient::exchange(
            server.port(),
            RawHttpClient::post("/mcp", R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_playback_state","arguments":{}}})")));
        QCOMPARE(reply->status(), 200);
        const QJsonObject result = QJsonDocument::fromJson(reply->body()).object().value(QStringLiteral("result")).toObject();
        // The track is set but not played, so nothing moves between the two reads and both objects
        // must be equal.
        QCOMPARE(result.value(QStringLiteral("structuredContent")).toObject(), h.bridge().playbackStateJson());
        // No volume is set in this slot, so 80% is the engine's starting value. Without loaded
        // media, position and duration are both 0.
        QCOMPARE(result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("状态：stopped，音量 80%，进度 0s/0s"));
        // A successful call leaves isError out instead of sending it as false.
        QVERIFY(!result.contains(QStringLiteral("isError")));
    }
};

// Supplies main() with a Qt application object, whose event loop the engine and the sockets depend
// on.
QTEST_MAIN(TestPlaybackTools)
#include "tst_playbacktools.moc"
