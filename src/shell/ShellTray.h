#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

// The tray icon with its small transport menu. Built only when the system has
// a tray; its actions become signals for the main window.
class ShellTray : public QObject
{
    Q_OBJECT
public:
    // Null when the system has no tray.
    static ShellTray* create(QWidget* window);

    QSystemTrayIcon* icon() const { return m_icon; }
    // The icon is shown, so the window can be brought back through it.
    bool isReachable() const;
    void retranslate();

Q_SIGNALS:
    void previousRequested();
    void playPauseRequested();
    void nextRequested();
    void showRequested();
    void quitRequested();
    void messageClicked();

private:
    explicit ShellTray(QWidget* window);

    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    // The menu's actions with their text keys.
    QList<QPair<QAction*, const char*>> m_texts;
};
