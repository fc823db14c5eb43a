/*
 * Connects the global shortcut controller to the player's actions, to microphone sync and to
 * toasts in the window. setup() makes the connections at once but leaves starting the controller
 * to the event loop, so whatever the start reports finds its receivers in place. Binding failures
 * arrive in reportBinding(), which decides between a one-time notice and the given reason.
 */
#include "shell/KeyboardShortcutBinder.h"

#include "app/AppSettings.h"
#include "app/AppShortcuts.h"
#include "app/GlobalShortcutController.h"
#include "i18n/I18n.h"
#include "playback/MicSyncController.h"
#include "shell/Toast.h"

#include <QTimer>
#include <QWidget>

KeyboardShortcutBinder::KeyboardShortcutBinder(QWidget* window, PlayerEngine* engine, const Actions& actions)
    : QObject(window)
    , m_window(window)
    , m_engine(engine)
    , m_actions(actions)
{
}

// Call once, with a valid window: a second call would connect everything again, and one key press
// would then run its action twice.
void KeyboardShortcutBinder::setup()
{
    auto* controller = GlobalShortcutController::instance();
    auto* micSync = MicSyncController::instance();
    micSync->setPlayerEngine(m_engine);
    controller->setHostWindow(m_window->windowHandle());

    // Each slot holds its own copy of the action, so changing m_actions later does not reach
    // connections already made. An empty action is skipped, as calling an empty std::function
    // throws.
    const auto run = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    connect(controller, &GlobalShortcutController::playPauseTriggered, this, run(m_actions.playPause));
    connect(controller, &GlobalShortcutController::nextTrackTriggered, this, run(m_actions.next));
    connect(controller, &GlobalShortcutController::previousTrackTriggered, this, run(m_actions.previous));
    connect(controller, &GlobalShortcutController::micSyncTriggered, micSync, &MicSyncController::toggle);
    connect(controller, &GlobalShortcutController::desktopLyricsToggleTriggered, this,
            run(m_actions.toggleDesktopLyrics));
    // The toast follows the state change, not the shortcut, so a change made in another way is
    // announced too.
    connect(micSync, &MicSyncController::enabledChanged, this, [this](bool enabled) {
        if (enabled)
            Toast::show(m_window,
                        I18n::text("micSyncEnabled").arg(MicSyncController::instance()->deviceName()),
                        Toast::Success, 5200);
        else
            Toast::show(m_window, I18n::text("micSyncDisabled"), Toast::Info, 3000);
    });
    connect(micSync, &MicSyncController::failed, this,
            [this](const QString& reason) { Toast::show(m_window, reason, Toast::Error, 5200); });
    connect(AppShortcuts::instance(), &AppShortcuts::shortcutsChanged, controller,
            &GlobalShortcutController::scheduleRebindAfterSettingsChange);
    connect(controller, &GlobalShortcutController::bindingFailed, this, &KeyboardShortcutBinder::reportBinding);

    // windowHandle() is null until the window has its native window, so the handle is set again
    // here, just before the start. With m_window as context, the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, m_window, [this] {
        auto* shortcuts = GlobalShortcutController::instance();
        shortcuts->setHostWindow(m_window->windowHandle());
        shortcuts->start(false);
    });
}

void KeyboardShortcutBinder::reportBinding(const QString& reason)
{
    // Bound in the window, the shortcuts work: that is said once, in plain
    // words and with where they are set, rather than as a failure at every
    // start. Only a binding that left no shortcut at all is a failure.
    auto* shortcuts = GlobalShortcutController::instance();
    if (shortcuts->isActive() && shortcuts->backend() == GlobalShortcutController::Backend::InAppFallback) {
        AppSettings settings;
        if (settings.value(QLatin1String(kInWindowNoticeKey)).toBool())
            return;
        // Stored in the settings, so later starts stay silent as well; a key never written reads
        // as false. A binding that fails outside this fallback never gets here and is shown each
        // time.
        settings.setValue(QLatin1String(kInWindowNoticeKey), true);
        Toast::show(m_window,
                    I18n::text("shortcutInWindowNotice").arg(I18n::text("settings"), I18n::text("shortcuts")),
                    Toast::Info, 6000);
        return;
    }
    Toast::show(m_window, reason, Toast::Info, 4500);
}

// The connections from setup() are left alone, so this can be called repeatedly.
void KeyboardShortcutBinder::reload()
{
    GlobalShortcutController::instance()->rebind(false);
}
