#pragma once

#include <QPointer>

class DesktopLrc;
class PlayerBar;
class PlayerPage;
class QWidget;

// The program-wide desktop-lyrics switch: stores the choice, checks the
// buttons of the player bar and the now-playing page and shows or hides the
// desktop lyrics window.
class DesktopLyricsSwitch
{
public:
    explicit DesktopLyricsSwitch(QWidget* toastWindow);

    void setViews(PlayerBar* bar, PlayerPage* page, DesktopLrc* lyrics);

    // The stored choice, "desktopLyrics" (default off).
    static bool storedEnabled();
    // Stores and applies `enabled`; confirms with a toast when asked.
    void apply(bool enabled, bool showToast);

private:
    QWidget* m_toastWindow;
    QPointer<PlayerBar> m_bar;
    QPointer<PlayerPage> m_page;
    QPointer<DesktopLrc> m_lyrics;
};
