#pragma once

#include "support/BridgeHarness.h"

#include <memory>

class MainWindow;

// A BridgeHarness whose hooks are the real main window's: the window is
// built after the harness (so it talks to the harness's fake service and
// sees its cleared settings), with the default-player offer switched off
// and quick page fades, and the window's hook collaborator is installed on
// the harness's bridge. The window goes before the harness.
class WindowHookedBridge
{
public:
    explicit WindowHookedBridge(const BridgeHarness::Options& options = {});
    ~WindowHookedBridge();

    BridgeHarness& harness() { return m_harness; }
    MainWindow& window() { return *m_window; }
    // Waits until no page fade runs.
    bool pagesSettled();

private:
    BridgeHarness m_harness;
    std::unique_ptr<MainWindow> m_window;
};
