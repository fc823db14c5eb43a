#pragma once

#include <functional>

// What closing the main window does: it hides while a tray icon can bring it
// back, and ends the program otherwise, so the window never becomes
// unreachable.
class WindowClosePolicy
{
public:
    // Whether a visible tray icon keeps the program reachable.
    std::function<bool()> trayReachable;
    // Ends the program.
    std::function<void()> quitApplication;

    // True when the close request should only hide the window; otherwise the
    // program has been asked to end.
    bool closeHidesWindow() const;
};
