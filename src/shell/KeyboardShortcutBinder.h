#pragma once

#include <QObject>

#include <functional>

class PlayerEngine;
class QWidget;

// Binds the user's keyboard shortcuts to the window's transport and lyrics
// actions (global where the platform allows, application-wide in the window
// otherwise) and reports microphone-sync and binding outcomes as toasts.
class KeyboardShortcutBinder : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> playPause;
        std::function<void()> next;
        std::function<void()> previous;
        std::function<void()> toggleDesktopLyrics;
    };

    KeyboardShortcutBinder(QWidget* window, PlayerEngine* engine, const Actions& actions);

    // Connects the shortcut signals and binds on the next turn of the loop.
    void setup();
    // Unbinds now and binds again on the next turn of the loop.
    void reload();

    // The settings key that remembers the in-window notice was shown.
    static constexpr const char* kInWindowNoticeKey = "shortcuts/inWindowNoticeShown";

private:
    void reportBinding(const QString& reason);

    QWidget* m_window;
    PlayerEngine* m_engine;
    Actions m_actions;
};
