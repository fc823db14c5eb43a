/*
 * Puts an icon with a menu into the system tray and passes what the user picks on as signals.
 * create() is the way in and builds nothing without a tray. The microphone entry is the exception:
 * it talks to its controller directly, in both directions. Each action is listed in m_texts with
 * its text key, from which retranslate() sets the labels.
 */
#include "shell/ShellTray.h"

#include "i18n/I18n.h"
#include "playback/MicSyncController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

ShellTray* ShellTray::create(QWidget* window)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return new ShellTray(window);
}

ShellTray::ShellTray(QWidget* window)
    : QObject(window)
    , m_icon(new QSystemTrayIcon(window))
    , m_menu(new QMenu(window))
{
    QIcon icon(QStringLiteral(":/icons/app.png"));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    m_icon->setIcon(icon);

    const auto addAction = [this, window](const char* key, void (ShellTray::*signal)()) {
        auto* action = new QAction(window);
        connect(action, &QAction::triggered, this, signal);
        m_menu->addAction(action);
        // The pointer itself is stored, so a key must outlive the menu, as the string literals
        // passed below do.
        m_texts.append({action, key});
        return action;
    };
    addAction("previous", &ShellTray::previousRequested);
    addAction("shortcutPlayPause", &ShellTray::playPauseRequested);
    addAction("next", &ShellTray::nextRequested);
    auto* micSync = new QAction(window);
    m_texts.append({micSync, "micSyncSection"});
    micSync->setCheckable(true);
    micSync->setChecked(MicSyncController::instance()->isEnabled());
    // triggered comes from the user's choice and not from setChecked, so the controller's answer
    // through enabledChanged updates the check mark without toggling again.
    connect(micSync, &QAction::triggered, MicSyncController::instance(), [] { MicSyncController::instance()->toggle(); });
    connect(MicSyncController::instance(), &MicSyncController::enabledChanged, micSync, &QAction::setChecked);
    m_menu->addAction(micSync);
    m_menu->addSeparator();
    addAction("trayShowMainWindow", &ShellTray::showRequested);
    m_menu->addSeparator();
    addAction("exitApp", &ShellTray::quitRequested);
    // The actions were made without text; this first call labels them.
    retranslate();

    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            emit showRequested();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &ShellTray::messageClicked);
    m_icon->show();
}

bool ShellTray::isReachable() const
{
    // The tray is asked anew on each call, as it can disappear after the icon was created.
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void ShellTray::retranslate()
{
    const I18n* i18n = I18n::instance();
    m_icon->setToolTip(i18n->tr(QStringLiteral("trayToolTip")));
    for (const auto& [action, key] : std::as_const(m_texts))
        action->setText(i18n->tr(QLatin1String(key)));
}
