#pragma once

#include <memory>

class MainWindow;

// Builds the main window for a test. The window's settings page re-checks a
// non-default music source in the background (the fake service is one) and
// that check would reach GitHub's real hosts: here it never fires on its own
// and any check that does run asks a closed loopback port instead.
class TestWindow
{
public:
    TestWindow() = delete;

    static std::unique_ptr<MainWindow> create();
    // The same for a window the test built itself.
    static void keepChecksOffline(MainWindow& window);
};
