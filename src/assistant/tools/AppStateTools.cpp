/*
 * Reads and changes the state of the running program: window page, audio quality, desktop lyrics,
 * theme and microphone sync. The first three go through hooks on the bridge, which may be unset
 * and are tested before use; theme and microphone sync go to their singletons. Setters share one
 * order: check the argument, check that the target is available, then change, then answer. For
 * quality, lyrics and theme the change also stands between two checks on saving settings, either
 * of which may already have given the answer.
 */
#include "assistant/tools/AppStateTools.h"

#include "app/ThemeManager.h"
#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "playback/MicSyncController.h"

#include <QJsonArray>
#include <QStringList>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// Serves both as the enum in the catalogue and as the list openPage accepts. The refusal text in
// openPage spells the keys out by hand, so a new page must be added there too.
const QStringList kPages = {QStringLiteral("home"),   QStringLiteral("favorites"), QStringLiteral("recent"),
                            QStringLiteral("downloads"), QStringLiteral("hot"),     QStringLiteral("latest"),
                            QStringLiteral("daily"),  QStringLiteral("settings")};
// Used in three places: the enum of set_audio_quality, its argument check and the "available" list
// of get_audio_quality. The refusal text repeats the keys by hand.
const QStringList kQualities = {QStringLiteral("standard"), QStringLiteral("hq"), QStringLiteral("sq"),
                                QStringLiteral("hires"), QStringLiteral("dolby")};
// The order matters: setThemeMode casts the index to Theme::ThemeMode, and modeName maps the
// numbers back. Reordering the names would select the wrong theme.
const QStringList kModes = {QStringLiteral("system"), QStringLiteral("dark"), QStringLiteral("light")};

const QString kPage = QStringLiteral("page");
const QString kQuality = QStringLiteral("quality");
const QString kEnabled = QStringLiteral("enabled");
const QString kMode = QStringLiteral("mode");
const QString kNoBool = QStringLiteral("缺少布尔参数 enabled");
const QString kMicUnsupported = QStringLiteral("当前平台不支持麦克风同步");

// Turns the number back into the name that setThemeMode accepts: "light" is index 2 there, and 2
// gives "light" here. A value other than 1 or 2 reads as "system".
QString modeName(Theme::ThemeMode mode)
{
    switch (int(mode)) {
    case 1:
        return QStringLiteral("dark");
    case 2:
        return QStringLiteral("light");
    default:
        return QStringLiteral("system");
    }
}

void openPage(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    const QString key = ToolArguments::optionalText(arguments, kPage);
    // A missing page is refused here as well, provided it reads as text outside the list; the hook
    // gets only keys from kPages.
    if (!kPages.contains(key))
        return ToolAnswers::fail(answer, QStringLiteral("page 仅支持 home/favorites/recent/downloads/hot/latest/daily/settings"));
    if (!bridge.openPageHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入页面切换回调"));
    bridge.openPageHook(key);
    answer(true, QStringLiteral("已切换到 %1 页面").arg(key), QJsonObject{{kPage, key}});
}

void getAudioQuality(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    // An empty std::function throws when called, so a hook is tested before each use and its
    // absence becomes a failed answer.
    if (!bridge.audioQualityHook)
        return ToolAnswers::fail(answer, QStringLiteral("音质信息不可用"));
    const QString quality = bridge.audioQualityHook();
    answer(true, QStringLiteral("当前音质偏好：%1").arg(quality),
           QJsonObject{{kQuality, quality}, {QStringLiteral("available"), QJsonArray::fromStringList(kQualities)}});
}

void setAudioQuality(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    // Lowered before the check, so "HQ" is accepted, and the hook and the answer both get "hq".
    const QString key = ToolArguments::optionalText(arguments, kQuality).toLower();
    if (!kQualities.contains(key))
        return ToolAnswers::fail(answer, QStringLiteral("quality 仅支持 standard / hq / sq / hires / dolby"));
    if (!bridge.setAudioQualityHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入音质切换回调"));
    // A true result means the caller has been answered already; going on would change the setting
    // after a refusal and answer a second time.
    if (ToolAnswers::refusedUnsavedSetting(answer))
        return;
    // This hook reports success itself, so a refused switch ends here, before the check on saving.
    if (!bridge.setAudioQualityHook(key))
        return ToolAnswers::fail(answer, QStringLiteral("音质切换失败"));
    // Comes after the change: when it returns true the new quality has been set, but the answer
    // has been given by the helper and the success below must not follow.
    if (ToolAnswers::unsavedSettingAfterChange(answer))
        return;
    answer(true, QStringLiteral("播放音质已切换为 %1").arg(key), QJsonObject{{kQuality, key}});
}

void getDesktopLyrics(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.desktopLyricsVisibleHook)
        return ToolAnswers::fail(answer, QStringLiteral("桌面歌词状态不可用"));
    const bool on = bridge.desktopLyricsVisibleHook();
    answer(true, on ? QStringLiteral("桌面歌词已开启") : QStringLiteral("桌面歌词已关闭"), QJsonObject{{kEnabled, on}});
}

void setDesktopLyrics(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    const QJsonValue value = arguments.value(kEnabled);
    // Only a JSON boolean passes. A missing key gives an undefined value, and 1 or "true" are a
    // number and a string, so all of these are refused rather than read as off.
    if (!value.isBool())
        return ToolAnswers::fail(answer, kNoBool);
    if (!bridge.setDesktopLyricsVisibleHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入桌面歌词回调"));
    if (ToolAnswers::refusedUnsavedSetting(answer))
        return;
    const bool on = value.toBool();
    // Unlike the quality hook, this one is used without a result; the answer below reports the
    // requested state.
    bridge.setDesktopLyricsVisibleHook(on);
    if (ToolAnswers::unsavedSettingAfterChange(answer))
        return;
    answer(true, on ? QStringLiteral("已开启桌面歌词") : QStringLiteral("已关闭桌面歌词"), QJsonObject{{kEnabled, on}});
}

void getThemeMode(McpBridge&, const QJsonObject&, Answer answer)
{
    const QString name = modeName(Theme::ThemeManager::instance()->currentMode());
    answer(true, QStringLiteral("当前主题模式：%1").arg(name), QJsonObject{{kMode, name}});
}

void setThemeMode(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    const QString name = ToolArguments::optionalText(arguments, kMode).toLower();
    const int mode = int(kModes.indexOf(name)); // "system" 0, "dark" 1, "light" 2
    // indexOf gives -1 for a name outside the list, which must be stopped before the cast to
    // ThemeMode.
    if (mode < 0)
        return ToolAnswers::fail(answer, QStringLiteral("mode 仅支持 system / dark / light"));
    if (ToolAnswers::refusedUnsavedSetting(answer))
        return;
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode(mode));
    if (ToolAnswers::unsavedSettingAfterChange(answer))
        return;
    answer(true, QStringLiteral("主题模式已设为 %1").arg(name), QJsonObject{{kMode, name}});
}

void getMicSync(McpBridge&, const QJsonObject&, Answer answer)
{
    const MicSyncController* mic = MicSyncController::instance();
    const bool enabled = mic->isEnabled();
    const bool supported = mic->isAvailable();
    // Lack of support outranks the switch in the text. The call still answers ok, and "supported"
    // and "enabled" carry both facts separately.
    const QString text = !supported ? kMicUnsupported
                         : enabled  ? QStringLiteral("麦克风同步已开启")
                                    : QStringLiteral("麦克风同步已关闭");
    answer(true, text,
           QJsonObject{{QStringLiteral("supported"), supported},
                       {kEnabled, enabled},
                       {QStringLiteral("device_name"), mic->deviceName()}});
}

// The answer reports the state the controller is in after the call: a
// backend that failed to start answers its reason, never a success.
void setMicSync(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    const QJsonValue value = arguments.value(kEnabled);
    if (!value.isBool())
        return ToolAnswers::fail(answer, kNoBool);
    MicSyncController* mic = MicSyncController::instance();
    // Tested before anything is connected or switched, so an unsupported platform leaves the
    // controller untouched.
    if (!mic->isAvailable())
        return ToolAnswers::fail(answer, kMicUnsupported);
    const bool on = value.toBool();
    QString reason;
    // Collects the reason of a failure emitted while setEnabled runs. With mic as context and both
    // on one thread the lambda is called directly, so reason is filled before setEnabled returns.
    const QMetaObject::Connection watch =
        QObject::connect(mic, &MicSyncController::failed, mic, [&reason](const QString& text) { reason = text; });
    mic->setEnabled(on);
    // The lambda holds a reference to the local reason; left connected, a later failure would
    // write to a variable that no longer exists.
    QObject::disconnect(watch);
    // The state decides, not the signal: asked for on and still off is a failure, with the
    // collected reason or, as fallback, the general text. Asked for on when it is already on
    // succeeds.
    if (mic->isEnabled() != on)
        return ToolAnswers::failWithMessage(answer, reason, QStringLiteral("麦克风同步切换失败"));
    // The device name is read after the switch, from the controller that has just been confirmed
    // as on.
    answer(true,
           on ? QStringLiteral("已开启麦克风同步，请在语音软件里选择「%1」").arg(mic->deviceName())
              : QStringLiteral("已关闭麦克风同步"),
           QJsonObject{{kEnabled, on}});
}

// Empty properties and an empty required list: the entry tells the client that the tool takes
// nothing.
void noArguments(QJsonArray& catalogue, const QString& name, const QString& description)
{
    appendTool(catalogue, name, description, {}, {});
}

} // namespace

// Positions 60 to 68 place these tools in the whole catalogue, since the registry sorts by them.
// The handler beside each entry must read the same argument key that the entry advertises, which
// the shared constants ensure.
QList<McpToolRow> AppStateTools::rows()
{
    return {
        {60, QStringLiteral("open_page"),
         [](QJsonArray& c, const QString& n) {
             // The enum comes from the list that openPage checks against, so the advertised pages
             // are the accepted ones.
             appendTool(c, n, QStringLiteral("切换主窗口页面。"), QJsonObject{{kPage, enumProperty(QStringLiteral("页面"), kPages)}},
                        QJsonArray{kPage});
         },
         &openPage},
        {61, QStringLiteral("get_audio_quality"),
         [](QJsonArray& c, const QString& n) { noArguments(c, n, QStringLiteral("获取当前播放音质偏好。")); },
         &getAudioQuality},
        {62, QStringLiteral("set_audio_quality"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("切换播放音质。"),
                        QJsonObject{{kQuality, enumProperty(QStringLiteral("音质档位"), kQualities)}}, QJsonArray{kQuality});
         },
         &setAudioQuality},
        {63, QStringLiteral("get_desktop_lyrics"),
         [](QJsonArray& c, const QString& n) { noArguments(c, n, QStringLiteral("获取桌面歌词开关状态。")); },
         &getDesktopLyrics},
        {64, QStringLiteral("set_desktop_lyrics"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("打开/关闭桌面歌词。"),
                        QJsonObject{{kEnabled, schemaProperty(QStringLiteral("boolean"), QStringLiteral("是否开启"))}},
                        QJsonArray{kEnabled});
         },
         &setDesktopLyrics},
        {65, QStringLiteral("get_theme_mode"),
         [](QJsonArray& c, const QString& n) { noArguments(c, n, QStringLiteral("获取界面主题模式。")); },
         &getThemeMode},
        {66, QStringLiteral("set_theme_mode"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("设置界面主题模式。"), QJsonObject{{kMode, enumProperty(QStringLiteral("主题"), kModes)}},
                        QJsonArray{kMode});
         },
         &setThemeMode},
        {67, QStringLiteral("get_mic_sync"),
         [](QJsonArray& c, const QString& n) {
             noArguments(c, n, QStringLiteral("获取麦克风同步（把音乐混入虚拟麦克风）状态。"));
         },
         &getMicSync},
        {68, QStringLiteral("set_mic_sync"),
         [](QJsonArray& c, const QString& n) {
             // Advertised as "boolean" and required, matching the strict isBool test in
             // setMicSync.
             appendTool(c, n, QStringLiteral("打开/关闭麦克风同步。"),
                        QJsonObject{{kEnabled, schemaProperty(QStringLiteral("boolean"), QStringLiteral("是否开启"))}},
                        QJsonArray{kEnabled});
         },
         &setMicSync},
    };
}
