// The application-state tools: argument checks before missing hooks on a
// bare bridge, then the real main window's hooks (page, audio quality,
// desktop lyrics), the theme manager and the microphone-sync controller,
// whose test backend stands in for a platform that supports it.

#include "app/SettingsGuard.h"
#include "app/ThemeManager.h"
#include "assistant/McpBridge.h"
#include "pages/browse/HomePage.h"
#include "playback/MicSyncController.h"
#include "playback/PlayerEngine.h"
#include "playback/platform/VeskMicSyncBackend.h"
#include "lyrics/DesktopLrc.h"
#include "player/PlayerBar.h"
#include "account/SettingsPage.h"
#include "shell/MainWindow.h"
#include "support/BridgeHarness.h"
#include "support/FileSizeLimit.h"
#include "support/WindowHookedBridge.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

namespace {

// These refusal texts are compared whole, so the wording and the order of the names listed in them
// are part of what the tests fix. Several tests share them, and a changed text in a tool has to be
// changed here too.
const QString kOnlyPages = QStringLiteral("page 仅支持 home/favorites/recent/downloads/hot/latest/daily/settings");
const QString kOnlyQualities = QStringLiteral("quality 仅支持 standard / hq / sq / hires / dolby");
const QString kNoBool = QStringLiteral("缺少布尔参数 enabled");
const QString kUnsupported = QStringLiteral("当前平台不支持麦克风同步");

} // namespace

// The tests work on process-wide objects: the settings guard, the theme manager, the
// microphone-sync controller and the default QSettings file. A change made by one row would
// therefore be seen by the next, and cleanup() undoes what the rows leave in the three singletons.
// The bridge harness is built anew inside each test, so hooks, engine and answers do not carry
// over.
class TestAppStateTools : public QObject
{
    Q_OBJECT

    static void restoreMic()
    {
        // The platform's own pair of functions goes back in before the switch-off, so the
        // controller no longer holds a test's lambdas when it is disabled.
        MicSyncController* mic = MicSyncController::instance();
        mic->setBackendForTesting(&veskMicSyncBackendAvailable, &veskMicSyncBackendStart);
        mic->setEnabled(false);
    }

private Q_SLOTS:
    // Qt Test runs this after each test function and after each data row, even when a failed
    // QVERIFY or QCOMPARE has returned early from it. Undoing shared state here rather than at the
    // end of a test is what keeps one failure from spreading to later rows.
    void cleanup()
    {
        SettingsGuard::instance()->reset();
        restoreMic();
        // settingToolsRefuseWhileSettingsCannotBeSaved() relies on this: it expects System after a
        // refusal without setting that mode itself, while its last call in the theme row leaves
        // Dark behind.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::System);
    }

    // Without hooks: a bad argument is reported before the missing hook.
    void argumentsBeforeHooks_data()
    {
        // Arguments are kept as raw JSON text so that a row can hold a value of the wrong type,
        // such as a number where a boolean belongs.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        // This row and the next one prove the order together. Neither has a page hook, yet
        // "search" is refused for its value and only the valid "hot" gets as far as the text about
        // the hook.
        QTest::newRow("page, unknown") << "open_page" << QByteArray(R"({"page":"search"})") << kOnlyPages;
        QTest::newRow("page, no hook") << "open_page" << QByteArray(R"({"page":"hot"})") << "当前未接入页面切换回调";
        QTest::newRow("quality get, no hook") << "get_audio_quality" << QByteArray("{}") << "音质信息不可用";
        QTest::newRow("quality, unknown") << "set_audio_quality" << QByteArray(R"({"quality":"ultra"})") << kOnlyQualities;
        QTest::newRow("quality, no hook") << "set_audio_quality" << QByteArray(R"({"quality":"sq"})")
                                          << "当前未接入音质切换回调";
        QTest::newRow("lyrics get, no hook") << "get_desktop_lyrics" << QByteArray("{}") << "桌面歌词状态不可用";
        // The text "true" is not taken for a boolean. The refusal is the same as for an absent
        // argument, and it comes before the check for the hook that the next lyrics row reaches.
        QTest::newRow("lyrics, text") << "set_desktop_lyrics" << QByteArray(R"({"enabled":"true"})") << kNoBool;
        QTest::newRow("lyrics, no hook") << "set_desktop_lyrics" << QByteArray(R"({"enabled":false})")
                                         << "当前未接入桌面歌词回调";
        QTest::newRow("theme, unknown") << "set_theme_mode" << QByteArray(R"({"mode":"sepia"})")
                                        << "mode 仅支持 system / dark / light";
        // The type is checked before the platform: 1 is refused as no boolean although the
        // platform would refuse the call as well, as the two rows below show. Those refuse
        // switching off just like switching on.
        QTest::newRow("mic, number") << "set_mic_sync" << QByteArray(R"({"enabled":1})") << kNoBool;
        QTest::newRow("mic, unsupported") << "set_mic_sync" << QByteArray(R"({"enabled":true})") << kUnsupported;
        QTest::newRow("mic off, unsupported") << "set_mic_sync" << QByteArray(R"({"enabled":false})") << kUnsupported;
    }

    void argumentsBeforeHooks()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.service = false});
        const BridgeHarness::Answer a = h.call(tool, args(arguments));
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        // A refusal carries its text only; the structured part must be an empty object, not one
        // with partial fields.
        QCOMPARE(a.structured, QJsonObject());
    }

    void openPage_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("settingsShown");
        // Page names are trimmed but keep their case: " settings " is found, while "Settings" and
        // "HOME" are refused. A number and an absent page get the same refusal as an unknown name.
        QTest::newRow("settings with blanks") << QByteArray(R"({"page":" settings "})") << true << true;
        QTest::newRow("Settings") << QByteArray(R"({"page":"Settings"})") << false << false;
        QTest::newRow("HOME") << QByteArray(R"({"page":"HOME"})") << false << false;
        QTest::newRow("number") << QByteArray(R"({"page":1})") << false << false;
        QTest::newRow("absent") << QByteArray("{}") << false << false;
    }

    void openPage()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(bool, settingsShown);
        WindowHookedBridge w;
        const BridgeHarness::Answer a = w.harness().call(QStringLiteral("open_page"), args(arguments));
        QCOMPARE(a.ok, ok);
        // The structured answer holds the trimmed name, so " settings " comes back as "settings".
        if (ok) {
            QCOMPARE(a.text, QStringLiteral("已切换到 settings 页面"));
            QCOMPARE(a.structured, args(R"({"page":"settings"})"));
        } else {
            QCOMPARE(a.text, kOnlyPages);
            QCOMPARE(a.structured, QJsonObject());
        }
        // The switch must have come to rest before the stack is asked for its current widget, or
        // the comparison could meet it halfway.
        QVERIFY(w.pagesSettled());
        // The casts give both branches the common type that the conditional operator needs, as the
        // two pages are different classes. A refused call expects the home page because that is
        // where the window starts.
        QWidget* expected = settingsShown ? static_cast<QWidget*>(w.window().settingsPage())
                                          : static_cast<QWidget*>(w.window().homePage());
        QCOMPARE(w.window().pageStack()->currentWidget(), expected);
    }

    void audioQuality()
    {
        WindowHookedBridge w;
        BridgeHarness& h = w.harness();
        // JSON arrays compare in order, so the list of available qualities must come back in
        // exactly this sequence.
        const QJsonArray all{QStringLiteral("standard"), QStringLiteral("hq"), QStringLiteral("sq"), QStringLiteral("hires"),
                             QStringLiteral("dolby")};
        // Unlike page names, quality names are also matched without regard to case. " HiRes "
        // becomes "hires" in the text, in the structured answer and in the player bar's selection.
        BridgeHarness::Answer a = h.call(QStringLiteral("set_audio_quality"), args(R"({"quality":" HiRes "})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("播放音质已切换为 hires"));
        QCOMPARE(a.structured, args(R"({"quality":"hires"})"));
        QCOMPARE(w.window().playerBar()->selectedAudioQuality(), QStringLiteral("hires"));

        a = h.call(QStringLiteral("get_audio_quality"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("当前音质偏好：hires"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("quality"), QStringLiteral("hires")}, {QStringLiteral("available"), all}}));

        // A key the tool does not know never reaches the bar.
        a = h.call(QStringLiteral("set_audio_quality"), args(R"({"quality":"lossless"})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, kOnlyQualities);
        // The bar still holds the value from the first call, which shows that the refusal came
        // before any change.
        QCOMPARE(w.window().playerBar()->selectedAudioQuality(), QStringLiteral("hires"));
    }

    void desktopLyrics()
    {
        WindowHookedBridge w;
        BridgeHarness& h = w.harness();
        // Asking first, before any change, pins the starting state: the lyrics are off in a new
        // window. The later steps build on it.
        BridgeHarness::Answer a = h.call(QStringLiteral("get_desktop_lyrics"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("桌面歌词已关闭"));
        QCOMPARE(a.structured, args(R"({"enabled":false})"));

        // A wrong type must leave both places alone, the stored key and the lyrics window. Looking
        // at the answer alone would miss a tool that complains but still switches.
        for (const QByteArray& bad : {QByteArray(R"({"enabled":"true"})"), QByteArray(R"({"enabled":1})")}) {
            a = h.call(QStringLiteral("set_desktop_lyrics"), args(bad));
            QVERIFY(!a.ok);
            QCOMPARE(a.text, kNoBool);
            QCOMPARE(QSettings().value(QStringLiteral("desktopLyrics")).toBool(), false);
            QVERIFY(!w.window().desktopLyrics()->isVisible());
        }

        a = h.call(QStringLiteral("set_desktop_lyrics"), args(R"({"enabled":true})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已开启桌面歌词"));
        QCOMPARE(a.structured, args(R"({"enabled":true})"));
        // Another QSettings object on the same file sees a change in this process at once, so this
        // proves that the value was set, not that it has reached the disk.
        // settingToolsAnswerWhatTheFileHolds() deals with the file.
        QCOMPARE(QSettings().value(QStringLiteral("desktopLyrics")).toBool(), true);
        a = h.call(QStringLiteral("get_desktop_lyrics"));
        QCOMPARE(a.text, QStringLiteral("桌面歌词已开启"));

        a = h.call(QStringLiteral("set_desktop_lyrics"), args(R"({"enabled":false})"));
        QCOMPARE(a.text, QStringLiteral("已关闭桌面歌词"));
        QCOMPARE(QSettings().value(QStringLiteral("desktopLyrics")).toBool(), false);
    }

    void themeMode()
    {
        BridgeHarness h({.service = false});
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        // Starting from System makes the later step to Dark a real change. The spy is created only
        // after this call, so a signal from it is not counted.
        theme->setMode(Theme::ThemeMode::System);
        BridgeHarness::Answer a = h.call(QStringLiteral("get_theme_mode"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("当前主题模式：system"));
        QCOMPARE(a.structured, args(R"({"mode":"system"})"));

        QSignalSpy changed(theme, &Theme::ThemeManager::themeChanged);
        // Round 0 goes from System to Dark and brings the count to 1. Round 1 asks for Dark again:
        // the answer is the same success, but the count stays at 1.
        for (int round = 0; round < 2; ++round) {
            a = h.call(QStringLiteral("set_theme_mode"), args(R"({"mode":"  Dark "})"));
            QVERIFY(a.ok);
            QCOMPARE(a.text, QStringLiteral("主题模式已设为 dark"));
            QCOMPARE(a.structured, args(R"({"mode":"dark"})"));
            QCOMPARE(theme->currentMode(), Theme::ThemeMode::Dark);
            QCOMPARE(changed.count(), 1); // the repeat emits nothing
        }
        a = h.call(QStringLiteral("get_theme_mode"));
        QCOMPARE(a.structured, args(R"({"mode":"dark"})"));
    }

    // While the settings cannot be saved, a tool that changes one refuses
    // with the reason and the folder and changes nothing; with room again
    // the same call works.
    void settingToolsRefuseWhileSettingsCannotBeSaved_data()
    {
        // All four rows carry valid arguments, so the refusal can come only from the settings that
        // cannot be saved.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("theme") << "set_theme_mode" << QByteArray(R"({"mode":"dark"})");
        QTest::newRow("volume") << "set_volume" << QByteArray(R"({"volume":80})");
        QTest::newRow("quality") << "set_audio_quality" << QByteArray(R"({"quality":"sq"})");
        QTest::newRow("desktop lyrics") << "set_desktop_lyrics" << QByteArray(R"({"enabled":true})");
    }

    void settingToolsRefuseWhileSettingsCannotBeSaved()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        // Engine and hooks are both present because the second call has to succeed: the volume
        // needs an engine, and quality and lyrics are refused when their hook is absent.
        BridgeHarness h({.engine = true, .service = false, .hooks = true});
        // 0.3 differs from the 80 percent that the volume row asks for, so a change that slipped
        // through before the refusal would show.
        h.engine()->setVolume(0.3f);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
        BridgeHarness::Answer a;
        {
            // The limit of 0 bytes lasts as long as this object, and the closing brace lifts it
            // before the repeated call below. Checking active() matters because without a working
            // limit the row would prove nothing.
            FileSizeLimit full(0);
            QVERIFY(full.active());
            a = h.call(tool, args(arguments));
        }
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("设置无法保存：%1 所在的磁盘已满，未做更改").arg(folder));
        QCOMPARE(theme->currentMode(), Theme::ThemeMode::System);
        QCOMPARE(h.engine()->volume(), 0.3f);
        // On a failure the message names the hooks that ran, which tells which tool went ahead
        // despite the refusal.
        QVERIFY2(h.hookCalls.isEmpty(), qPrintable(h.hooksCalled().join(QLatin1Char(' '))));

        // The identical call now goes through, so the refusal depended on the disk and left no
        // lasting block behind.
        a = h.call(tool, args(arguments));
        QVERIFY2(a.ok, qPrintable(a.text));
    }

    // A setting a tool changed is answered as done only once it is in the
    // file: the volume is saved before the answer (the engine alone saves it
    // a moment later), and a save that fails after the check found room is
    // answered as not saved.
    void settingToolsAnswerWhatTheFileHolds_data()
    {
        // The stored column is compared only in the row that saves; the rows with a failing disk
        // compare the file with the value it had before the call.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("diskFails");
        QTest::newRow("volume") << "set_volume" << QByteArray(R"({"volume":80})") << "player/volume" << 80 << false;
        QTest::newRow("volume, disk fails") << "set_volume" << QByteArray(R"({"volume":80})") << "player/volume" << 80 << true;
        QTest::newRow("theme, disk fails") << "set_theme_mode" << QByteArray(R"({"mode":"dark"})") << "themeMode" << 1 << true;
    }

    void settingToolsAnswerWhatTheFileHolds()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, key);
        QFETCH(int, stored);
        QFETCH(bool, diskFails);
        BridgeHarness h({.engine = true, .service = false, .hooks = true});
        const QString file = QSettings().fileName();
        // Read before the call, since a failed save must leave exactly this value in the file,
        // which may also be an invalid QVariant if the key was never written.
        const QVariant before = QSettings().value(key);
        // The limit is created inside the guard's beforeWrite hook, so the earlier check still
        // finds room and only the write itself fails. The pointer lives outside the hook because
        // the limit has to outlast the hook's return and cover that write.
        std::unique_ptr<FileSizeLimit> full;
        if (diskFails)
            SettingsGuard::instance()->beforeWrite = [&full] { full = std::make_unique<FileSizeLimit>(0); };
        const BridgeHarness::Answer a = h.call(tool, args(arguments));
        full.reset();
        // The hook holds a reference to the local pointer above, so it has to go before this
        // function returns. It is cleared ahead of the checks because a failed one returns at
        // once.
        SettingsGuard::instance()->beforeWrite = nullptr;
        // The file is opened by its path as INI, so the test needs the default settings to be kept
        // in that syntax.
        const QSettings disk(file, QSettings::IniFormat);
        if (diskFails) {
            QVERIFY(!a.ok);
            QCOMPARE(a.text, QStringLiteral("设置未能保存：%1 所在的磁盘已满，更改仅在本次运行中有效")
                                 .arg(QFileInfo(file).absolutePath()));
            QCOMPARE(disk.value(key), before);
        } else {
            QVERIFY2(a.ok, qPrintable(a.text));
            QCOMPARE(disk.value(key).toInt(), stored);
        }
    }

    // Asking is answered as a success even where the platform lacks support, with supported set to
    // false and the device name still given. Only set_mic_sync treats the same state as a refusal.
    void micSyncUnsupported()
    {
        BridgeHarness h({.service = false});
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_mic_sync"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, kUnsupported);
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("supported"), false},
                                            {QStringLiteral("enabled"), false},
                                            {QStringLiteral("device_name"), MicSyncController::instance()->deviceName()}}));
    }

    // Through the controller's test backend: a start that fails answers its
    // reason (never the success text), one that works answers with the device.
    void micSyncSupported_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fails with a reason") << false << "虚拟麦克风驱动未安装";
        QTest::newRow("starts") << true << "";
    }

    void micSyncSupported()
    {
        QFETCH(bool, starts);
        QFETCH(QString, reason);
        BridgeHarness h({.service = false});
        MicSyncController* mic = MicSyncController::instance();
        // Both values are captured by copy because the controller keeps these functions until
        // cleanup() replaces them, which is after the locals here are gone. The error pointer may
        // be null, so it is tested before the reason is written.
        mic->setBackendForTesting([] { return true; }, [starts, reason](QString* error) {
            if (error)
                *error = reason;
            return starts;
        });
        BridgeHarness::Answer a = h.call(QStringLiteral("set_mic_sync"), args(R"({"enabled":true})"));
        QCOMPARE(a.ok, starts);
        if (starts) {
            QCOMPARE(a.text, QStringLiteral("已开启麦克风同步，请在语音软件里选择「%1」").arg(mic->deviceName()));
            QCOMPARE(a.structured, args(R"({"enabled":true})"));
        } else {
            QCOMPARE(a.text, reason);
            QCOMPARE(a.structured, QJsonObject());
        }
        // A failed start must not leave the switch on: with starts false the state is supported
        // but not enabled, and the question itself still succeeds.
        a = h.call(QStringLiteral("get_mic_sync"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, starts ? QStringLiteral("麦克风同步已开启") : QStringLiteral("麦克风同步已关闭"));
        QCOMPARE(a.structured.value(QStringLiteral("supported")).toBool(), true);
        QCOMPARE(a.structured.value(QStringLiteral("enabled")).toBool(), starts);

        // This runs in both rows, so switching off is also answered as done when the start had
        // failed and nothing was on.
        a = h.call(QStringLiteral("set_mic_sync"), args(R"({"enabled":false})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已关闭麦克风同步"));
        QVERIFY(!mic->isEnabled());
    }
};

// The windows need a full QApplication, which this macro creates when Qt Widgets is linked. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAppStateTools)
#include "tst_appstatetools.moc"
