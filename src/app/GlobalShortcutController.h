#pragma once

#include "app/AppShortcuts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class InAppFallbackBackend;
class QTimer;
class QWidget;
#include <QWindow>

// Turns the stored key sequences into working shortcuts and key presses into
// the five action signals. No system-wide backend exists on this platform, so
// every start installs the in-window fallback and reports, through
// bindingFailed, that global shortcuts are unavailable.
class GlobalShortcutController : public QObject
{
    Q_OBJECT
public:
    enum class Backend { None = 0, Portal = 1, WinRegister = 2, X11Grab = 3, InAppFallback = 4 };
    Q_ENUM(Backend)

    static GlobalShortcutController* instance();

    explicit GlobalShortcutController(QObject* parent = nullptr);
    ~GlobalShortcutController() override;

    // Creates the fallback backend on `host` once; binds nothing.
    void installFallback(QWidget* host);
    void setHostWindow(QWindow* window);

    void start(bool preferPortal);
    void stop();
    // stop() now, start() on the next turn of the event loop.
    void rebind(bool preferPortal);
    void performSettingsRebind();
    void prepareHostWindowForPortal();
    bool installInAppFallback();
    void tryFallbackAfterPortalFailure(const QString& reason);
    void tryFallbackAfterWinFailure(const QString& reason);
    void activateBackend(Backend backend, bool active);
    void notifyBindingFailure(const QString& reason);
    void reportPortalConfigureFailed(const QString& reason);
    void openSystemConfigureUi();
    void dispatchAction(const QString& portalId);

    QString statusText() const;
    Backend backend() const { return m_backend; }
    bool isActive() const { return m_active; }
    InAppFallbackBackend* fallbackBackend() const;
    QWindow* hostWindow() const { return m_hostWindow; }

public Q_SLOTS:
    void scheduleRebindAfterSettingsChange();

Q_SIGNALS:
    void playPauseTriggered();
    void nextTrackTriggered();
    void previousTrackTriggered();
    void micSyncTriggered();
    void desktopLyricsToggleTriggered();
    void bindingStateChanged(bool active, GlobalShortcutController::Backend backend);
    void bindingFailed(const QString& reason);

private:
    void handleFallbackAction(AppShortcuts::Action action);
    void emitAction(AppShortcuts::Action action);
    void tryFallback(const QString& reason, const char* failedKey);

    struct Private;
    std::unique_ptr<Private> d;
    QPointer<QWindow> m_hostWindow;
    Backend m_backend = Backend::None;
    bool m_active = false;
    QTimer* m_rebindTimer = nullptr;
};
