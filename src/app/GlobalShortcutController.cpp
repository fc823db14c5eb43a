/*
 * Routes shortcut presses to the action signals and tracks which backend is bound. The calls have
 * an order: installFallback() must supply a host before start(), because without a backend start()
 * can only report failure. start() goes through tryFallback(), which installs the key sequences
 * and records the backend. A press then comes back through handleFallbackAction() into
 * emitAction(), where dispatchAction() also ends for actions named by a portal id.
 */
#include "app/GlobalShortcutController.h"

#include "app/InAppFallbackBackend.h"
#include "i18n/I18n.h"

#include <QTimer>
#include <QWidget>
#include <QWindow>

struct GlobalShortcutController::Private
{
    // Owned by its host widget, which may be gone before the controller.
    QPointer<InAppFallbackBackend> fallback;
};

GlobalShortcutController* GlobalShortcutController::instance()
{
    static std::unique_ptr<GlobalShortcutController> s(new GlobalShortcutController);
    return s.get();
}

GlobalShortcutController::GlobalShortcutController(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
    , m_rebindTimer(new QTimer(this))
{
    m_rebindTimer->setSingleShot(true);
    m_rebindTimer->setInterval(400);
    connect(m_rebindTimer, &QTimer::timeout, this, &GlobalShortcutController::performSettingsRebind);
}

GlobalShortcutController::~GlobalShortcutController() = default;

InAppFallbackBackend* GlobalShortcutController::fallbackBackend() const
{
    return d->fallback.data();
}

void GlobalShortcutController::installFallback(QWidget* host)
{
    // The first host wins while its backend lives. Once that host is destroyed the QPointer reads
    // null, and a new host can be installed.
    if (!host || d->fallback)
        return;
    d->fallback = new InAppFallbackBackend(host);
}

void GlobalShortcutController::setHostWindow(QWindow* window)
{
    m_hostWindow = window;
}

void GlobalShortcutController::start(bool preferPortal)
{
    Q_UNUSED(preferPortal); // no portal backend on this platform
    tryFallbackAfterPortalFailure(I18n::text("shortcutGlobalUnavailable"));
}

void GlobalShortcutController::stop()
{
    // The backend object survives with no shortcuts, so a later start() can fill it again.
    if (d->fallback)
        d->fallback->clear();
    m_backend = Backend::None;
    m_active = false;
}

void GlobalShortcutController::rebind(bool preferPortal)
{
    stop();
    // Passing this as context drops the queued start if the controller is destroyed first. Several
    // calls in one turn queue several starts, but each install clears the previous set, so one set
    // remains.
    QTimer::singleShot(0, this, [this, preferPortal] { start(preferPortal); });
}

void GlobalShortcutController::scheduleRebindAfterSettingsChange()
{
    rebind(false);
}

// Stops and starts within the same call, unlike rebind(), after bringing the host window forward.
void GlobalShortcutController::performSettingsRebind()
{
    stop();
    prepareHostWindowForPortal();
    start(false);
}

void GlobalShortcutController::prepareHostWindowForPortal()
{
    if (!m_hostWindow)
        return;
    // Called for its effect: winId() makes Qt create the native window if there is none yet.
    m_hostWindow->winId();
    m_hostWindow->raise();
    m_hostWindow->requestActivate();
}

// Unlike tryFallback(), emits no bindingFailed. When it returns false, the recorded backend and
// active flag stay as they were.
bool GlobalShortcutController::installInAppFallback()
{
    if (!d->fallback)
        return false;
    d->fallback->install([this](AppShortcuts::Action action) { handleFallbackAction(action); });
    if (d->fallback->isEmpty())
        return false;
    activateBackend(Backend::InAppFallback, true);
    return true;
}

void GlobalShortcutController::tryFallbackAfterPortalFailure(const QString& reason)
{
    tryFallback(reason, "shortcutGlobalPortalFailed");
}

void GlobalShortcutController::tryFallbackAfterWinFailure(const QString& reason)
{
    tryFallback(reason, "shortcutGlobalWinFailed");
}

// Installing reads the current sequences anew. With at least one shortcut bound, listeners get
// bindingStateChanged first and then bindingFailed, its text built from failedKey with the reason
// put in. With none bound, the state is reset and the bare reason is sent.
void GlobalShortcutController::tryFallback(const QString& reason, const char* failedKey)
{
    if (d->fallback)
        d->fallback->install([this](AppShortcuts::Action action) { handleFallbackAction(action); });
    if (d->fallback && !d->fallback->isEmpty()) {
        activateBackend(Backend::InAppFallback, true);
        Q_EMIT bindingFailed(I18n::text(failedKey).arg(reason));
        return;
    }
    m_backend = Backend::None;
    m_active = false;
    Q_EMIT bindingFailed(reason);
}

void GlobalShortcutController::activateBackend(Backend backend, bool active)
{
    m_backend = backend;
    m_active = active;
    Q_EMIT bindingStateChanged(active, backend);
}

void GlobalShortcutController::notifyBindingFailure(const QString& reason)
{
    Q_EMIT bindingFailed(reason);
}

void GlobalShortcutController::reportPortalConfigureFailed(const QString& reason)
{
    Q_EMIT bindingFailed(I18n::text("shortcutGlobalConfigureFailed").arg(reason));
}

void GlobalShortcutController::openSystemConfigureUi()
{
    // No system shortcut settings to open on this platform.
}

QString GlobalShortcutController::statusText() const
{
    switch (m_backend) {
    case Backend::InAppFallback: return I18n::text("shortcutGlobalFallbackActive");
    case Backend::WinRegister: return I18n::text("shortcutGlobalWinActive");
    case Backend::Portal: return I18n::text("shortcutGlobalPortalActive");
    // These two share the inactive text below; naming them instead of using a default lets the
    // compiler warn when an enumerator is added.
    case Backend::None:
    case Backend::X11Grab: break;
    }
    return I18n::text("shortcutGlobalInactive");
}

void GlobalShortcutController::dispatchAction(const QString& portalId)
{
    const AppShortcuts::Action action = AppShortcuts::actionFromPortalId(portalId);
    qInfo().noquote() << QStringLiteral("[Hotkey] 触发 %1").arg(AppShortcuts::actionLabel(action));
    emitAction(action);
}

void GlobalShortcutController::handleFallbackAction(AppShortcuts::Action action)
{
    qInfo().noquote() << QStringLiteral("[Hotkey] 应用内快捷键触发 %1").arg(AppShortcuts::actionLabel(action));
    emitAction(action);
}

void GlobalShortcutController::emitAction(AppShortcuts::Action action)
{
    switch (action) {
    case AppShortcuts::PlayPause: Q_EMIT playPauseTriggered(); break;
    case AppShortcuts::NextTrack: Q_EMIT nextTrackTriggered(); break;
    case AppShortcuts::PreviousTrack: Q_EMIT previousTrackTriggered(); break;
    case AppShortcuts::MicSync: Q_EMIT micSyncTriggered(); break;
    case AppShortcuts::ToggleDesktopLyrics: Q_EMIT desktopLyricsToggleTriggered(); break;
    // The count is not an action, so it emits nothing.
    case AppShortcuts::ActionCount: break;
    }
}
