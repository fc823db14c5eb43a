#pragma once

#include <memory>

class FakeMusicService;
class MainWindow;

// Builds the main window for a test. The window's settings page re-checks a
// non-default music source in the background (the fake service is one) and
// that check would reach GitHub's real hosts: here it never fires on its own
// and any check that does run asks a closed loopback port instead.
class TestWindow
{
public:
    TestWindow() = delete;

    // The set-up a window test makes once, before its first window: the
    // playlist database, the music service pointed at `service` (listening
    // already), and no default-player offer (a modal dialog six seconds in).
    // False when the database cannot open.
    static bool prepare(const FakeMusicService& service);

    static std::unique_ptr<MainWindow> create();
    // The same for a window the test built itself.
    static void keepChecksOffline(MainWindow& window);
};
