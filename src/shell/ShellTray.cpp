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
    m_icon->setToolTip(QStringLiteral("Vesk星谣计划"));

    const auto addAction = [this, window](const QString& text, void (ShellTray::*signal)()) {
        auto* action = new QAction(text, window);
        connect(action, &QAction::triggered, this, signal);
        m_menu->addAction(action);
        return action;
    };
    addAction(QStringLiteral("上一首"), &ShellTray::previousRequested);
    addAction(QStringLiteral("播放/暂停"), &ShellTray::playPauseRequested);
    addAction(QStringLiteral("下一首"), &ShellTray::nextRequested);
    auto* micSync = new QAction(I18n::instance()->tr(QStringLiteral("micSyncSection")), window);
    micSync->setCheckable(true);
    micSync->setChecked(MicSyncController::instance()->isEnabled());
    connect(micSync, &QAction::triggered, MicSyncController::instance(), [] { MicSyncController::instance()->toggle(); });
    connect(MicSyncController::instance(), &MicSyncController::enabledChanged, micSync, &QAction::setChecked);
    m_menu->addAction(micSync);
    m_menu->addSeparator();
    addAction(QStringLiteral("显示主窗口"), &ShellTray::showRequested);
    m_menu->addSeparator();
    addAction(QStringLiteral("退出"), &ShellTray::quitRequested);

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
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}
