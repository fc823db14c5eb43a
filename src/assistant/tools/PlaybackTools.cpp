/*
 * Reports and steers playback for the assistant. Play, pause, stop and toggle choose their target
 * in a fixed order: the shared room while the bridge is in one, then the window's hooks, then the
 * engine itself. Seek and play mode also go to the room first but have no hook, while volume is
 * always the engine's own and is saved to the settings at once. Track changes exist only as window
 * hooks. Handlers check their target and arguments before acting, and answer within the call.
 */
#include "assistant/tools/PlaybackTools.h"

#include "app/AppSettings.h"
#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/QueueTools.h"
#include "assistant/tools/ToolAnswers.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"

#include <cmath>
#include <limits>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kNoEngine = QStringLiteral("播放引擎不可用");

// A JSON number as a double, else `fallback`.
double numberArg(const QJsonObject& arguments, const QString& name, double fallback)
{
    // Only a real JSON number counts: the text "30" and a missing key both give the fallback.
    // Callers pass -1, which their own range check then refuses.
    const QJsonValue v = arguments.value(name);
    return v.isDouble() ? v.toDouble() : fallback;
}

// Seconds to milliseconds, clamped into the 64-bit range first so that no
// huge position reaches an undefined conversion.
qint64 secondsToMs(double seconds)
{
    // 1.5 seconds becomes 1500, and a fraction of a millisecond is cut off. The test below is
    // written as a negation so that NaN, for which every comparison is false, also ends at the
    // maximum and never reaches the cast.
    const double ms = seconds * 1000.0;
    // 2^63 is the first double beyond the range.
    if (!(ms < 9223372036854775808.0))
        return std::numeric_limits<qint64>::max();
    if (ms <= 0.0)
        return 0;
    return qint64(ms);
}

// The length of what a seek moves through, 0 when unknown: the room's entry
// in a room (the engine's length when it holds that track), else the engine's.
qint64 trackLengthMs(McpBridge& bridge)
{
    // The engine is used without a null test, so callers must have checked it first, as seek does.
    PlayerEngine* engine = bridge.engine();
    if (!bridge.inRoom())
        return engine->duration();
    const MusicInfo entry = McpBridge::musicInfoFromMap(
        bridge.roomClient()->currentEntry().value(QStringLiteral("track")).toMap());
    // The id must be at least 1, or two tracks without an id would both hold 0 and pass for the
    // same one. The engine's length is preferred because it is in milliseconds, while the entry
    // has whole seconds.
    if (entry.id >= 1 && entry.id == engine->currentMusic().id && engine->duration() > 0)
        return engine->duration();
    // A negative length counts as unknown and gives 0. The widening comes before the
    // multiplication, since an int of milliseconds would overflow after about 24 days.
    return qint64(std::max(entry.duration, 0)) * 1000;
}

void getPlaybackState(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    const QJsonObject state = bridge.playbackStateJson();
    // The text drops fractions, so a position of 83.7 shows as 83, while the JSON state beside it
    // keeps the full values.
    answer(true,
           QStringLiteral("状态：%1，音量 %2%，进度 %3s/%4s")
               .arg(state.value(QStringLiteral("state")).toString())
               .arg(state.value(QStringLiteral("volume")).toInt())
               .arg(qint64(state.value(QStringLiteral("position_seconds")).toDouble()))
               .arg(qint64(state.value(QStringLiteral("duration_seconds")).toDouble())),
           state);
}

void getCurrentTrack(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    const MusicInfo track = bridge.engine()->currentMusic();
    // Either a title or an id is enough, so a track with a title but id 0 is still reported. Only
    // a record with neither counts as nothing playing.
    if (!track.title.isEmpty() || track.id != 0) {
        answer(true, QStringLiteral("正在播放：%1 - %2").arg(track.title, track.artist), McpBridge::trackJson(track));
        return;
    }
    answer(true, QStringLiteral("当前没有正在播放的曲目"), QJsonObject{{QStringLiteral("track"), QJsonValue::Null}});
}

void play(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    // In a room the command must go through the room client; the local hook and engine are then
    // left alone.
    if (bridge.inRoom())
        bridge.roomClient()->resume();
    else if (bridge.resumeHook)
        bridge.resumeHook();
    else
        bridge.engine()->play();
    answer(true, QStringLiteral("已继续播放"), QJsonObject());
}

void pause(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    if (bridge.inRoom())
        bridge.roomClient()->pause();
    else if (bridge.pauseHook)
        bridge.pauseHook();
    else
        bridge.engine()->pause();
    answer(true, QStringLiteral("已暂停"), QJsonObject());
}

void togglePlayback(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    PlayerEngine* engine = bridge.engine();
    if (!engine)
        return ToolAnswers::fail(answer, kNoEngine);
    if (bridge.inRoom()) {
        bridge.roomClient()->togglePlayPause();
    } else if (bridge.pauseHook && bridge.resumeHook) {
        // Loading counts as playing here, so a toggle during loading pauses instead of asking for
        // playback a second time. This path needs both hooks; with only one set, the engine is
        // toggled directly below.
        const QString now = bridge.localPlaybackStateName();
        if (now == QLatin1String("playing") || now == QLatin1String("loading"))
            bridge.pauseHook();
        else
            bridge.resumeHook();
    } else if (engine->playbackState() == PlayerEngine::Playing) {
        engine->pause();
    } else {
        // Every engine state other than Playing, such as paused or stopped, leads to play.
        engine->play();
    }
    // The state is read again after the command instead of being assumed from the branch taken. It
    // is the local player's state, in a room too.
    const QString state = bridge.localPlaybackStateName();
    answer(true, QStringLiteral("当前状态：%1").arg(state), QJsonObject{{QStringLiteral("state"), state}});
}

void stop(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    // A room is paused, never stopped.
    if (bridge.inRoom())
        bridge.roomClient()->pause();
    else if (bridge.stopHook)
        bridge.stopHook();
    else
        bridge.engine()->stop();
    answer(true, QStringLiteral("已停止播放"), QJsonObject());
}

void nextTrack(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    // The hook is the only way to change tracks here, so without it the tool fails; there is no
    // fallback to the engine or the queue.
    if (!bridge.nextTrackHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入切歌回调"));
    bridge.nextTrackHook();
    answer(true, QStringLiteral("已切到下一首"), QJsonObject());
}

void previousTrack(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.previousTrackHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入切歌回调"));
    bridge.previousTrackHook();
    answer(true, QStringLiteral("已切到上一首"), QJsonObject());
}

void seek(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    const double position = numberArg(arguments, QStringLiteral("position"), -1.0);
    // A missing position, a value that is not a number and a negative one all fail here with the
    // same text. Position 0 is valid and goes back to the start.
    if (!(position >= 0.0))
        return ToolAnswers::fail(answer, QStringLiteral("缺少参数 position"));
    qint64 ms = secondsToMs(position);
    // No further than the end of the track: the answer tells the place reached.
    const qint64 lengthMs = trackLengthMs(bridge);
    // A length of 0 means unknown, and clamping to it would send every seek to the start, so the
    // position is then passed on as asked.
    if (lengthMs > 0)
        ms = qMin(ms, lengthMs);
    if (bridge.inRoom())
        bridge.roomClient()->seekTo(ms);
    else
        bridge.engine()->setPosition(ms);
    // With a track of 180000 ms, a seek to 200 is clamped and reported as 180, while a seek to
    // 12.3456 is reported just as given, without the rounding to milliseconds.
    const double reached = lengthMs > 0 && secondsToMs(position) > lengthMs ? double(ms) / 1000.0 : position;
    // The text shows six significant digits, so 12.3456789 reads as 12.3457; the JSON value keeps
    // its full precision.
    answer(true, QStringLiteral("已跳转到 %1 秒").arg(QString::number(reached, 'g', 6)),
           QJsonObject{{QStringLiteral("position_seconds"), reached}});
}

void setVolume(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.engine())
        return ToolAnswers::fail(answer, kNoEngine);
    const double volume = numberArg(arguments, QStringLiteral("volume"), -1.0);
    // Both ends are allowed, and the fallback of -1 makes a missing or non-numeric volume fail
    // here too.
    if (!(volume >= 0.0 && volume <= 100.0))
        return ToolAnswers::fail(answer, QStringLiteral("volume 需在 0-100 之间"));
    // This comes before the engine is touched, so a refusal leaves the volume as it was. True
    // means that the answer has already been given.
    if (ToolAnswers::refusedUnsavedSetting(answer))
        return;
    // The tool speaks in percent and the engine in fractions of 1: 55 becomes 0.55.
    bridge.engine()->setVolume(float(volume / 100.0));
    // The engine saves a volume a moment after it settles (a slider sends
    // many); the answer waits for nothing: the value is saved now, as the
    // engine would save it.
    AppSettings settings;
    // The volume is read back from the engine, then rounded instead of cut: as a float, 0.29 times
    // 100 comes to just under 29, and cutting would save 28.
    settings.setValue(QStringLiteral("player/volume"), int(std::lround(double(bridge.engine()->volume()) * 100.0)));
    settings.save();
    // By now the engine has the new volume; this second check covers a save that failed, and it
    // too has answered when it returns true.
    if (ToolAnswers::unsavedSettingAfterChange(answer))
        return;
    const int percent = int(volume);
    answer(true, QStringLiteral("音量已设为 %1%").arg(percent), QJsonObject{{QStringLiteral("volume"), percent}});
}

void setPlayMode(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    // The keys are the modes this tool accepts and the values are the room's words for them, so
    // "random" reaches a room as "shuffle". A new mode needs an entry here and in the enum in
    // rows().
    static const QHash<QString, QString> roomWords{{QStringLiteral("list"), QStringLiteral("list_repeat")},
                                                   {QStringLiteral("single"), QStringLiteral("single_repeat")},
                                                   {QStringLiteral("random"), QStringLiteral("shuffle")}};
    const QString mode = arguments.value(QStringLiteral("mode")).toString();
    // The match is exact, so "List" is refused; a missing mode reads as an empty string and is
    // refused as well.
    if (!roomWords.contains(mode))
        return ToolAnswers::fail(answer, QStringLiteral("mode 仅支持 list / single / random"));
    // The room gets its own word, the local queue the tool's word unchanged. Only the queue
    // reports a refusal, so in a room the answer below means that the change was asked for.
    if (bridge.inRoom())
        bridge.roomClient()->setPlayMode(roomWords.value(mode));
    else if (!bridge.playQueue()->setPlayMode(mode))
        return ToolAnswers::fail(answer, QueueTools::refusedText(true));
    answer(true, QStringLiteral("播放模式已设为 %1").arg(mode), QJsonObject{{QStringLiteral("play_mode"), mode}});
}

} // namespace

QList<McpToolRow> PlaybackTools::rows()
{
    // Tools without arguments advertise an empty properties object.
    return {
        {0, QStringLiteral("get_playback_state"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前播放状态：播放/暂停/停止、进度、时长、音量与播放模式。"), {}, {}); }, &getPlaybackState},
        {1, QStringLiteral("get_current_track"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前正在播放的曲目信息（没有则返回 null）。"), {}, {}); }, &getCurrentTrack},
        {2, QStringLiteral("play"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("开始/继续播放当前曲目。"), {}, {}); }, &play},
        {3, QStringLiteral("pause"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("暂停播放。"), {}, {}); }, &pause},
        {4, QStringLiteral("toggle_playback"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("在播放与暂停之间切换。"), {}, {}); }, &togglePlayback},
        {5, QStringLiteral("stop"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("停止播放。"), {}, {}); }, &stop},
        {6, QStringLiteral("next_track"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("切到下一首。"), {}, {}); }, &nextTrack},
        {7, QStringLiteral("previous_track"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("切到上一首。"), {}, {}); }, &previousTrack},
        {8, QStringLiteral("seek"),
         [](QJsonArray& c, const QString& n) {
             // The schema states no lower limit, so seek itself must refuse negative positions.
             appendTool(c, n, QStringLiteral("跳转到指定播放位置（秒）。"),
                        {{QStringLiteral("position"), schemaProperty(QStringLiteral("number"), QStringLiteral("目标位置（秒）"))}},
                        {QStringLiteral("position")});
         },
         &seek},
        {9, QStringLiteral("set_volume"),
         [](QJsonArray& c, const QString& n) {
             // The range stands here only as descriptive text for the assistant; setVolume does
             // the actual check.
             appendTool(c, n, QStringLiteral("设置音量（0-100）。"),
                        {{QStringLiteral("volume"), schemaProperty(QStringLiteral("number"), QStringLiteral("音量百分比"))}},
                        {QStringLiteral("volume")});
         },
         &setVolume},
        {10, QStringLiteral("set_play_mode"),
         [](QJsonArray& c, const QString& n) {
             // These three words must match the keys of roomWords, or the tool would offer a mode
             // that its handler refuses.
             appendTool(c, n, QStringLiteral("设置播放模式：list=列表循环，single=单曲循环，random=随机。"),
                        {{QStringLiteral("mode"),
                          enumProperty(QStringLiteral("播放模式"),
                                       {QStringLiteral("list"), QStringLiteral("single"), QStringLiteral("random")})}},
                        {QStringLiteral("mode")});
         },
         &setPlayMode},
    };
}
