/*
 * Joins a test harness and a real main window. The harness member is complete before the
 * constructor's body runs, which saves the skip setting, builds the window and only then puts the
 * window's hooks on the harness's bridge.
 */
#include "support/WindowHookedBridge.h"

#include "shell/MainWindow.h"
#include "shell/McpWindowHooks.h"
#include "shell/PageNavigator.h"
#include "support/TestWindow.h"

#include <QSettings>
#include <QTest>

WindowHookedBridge::WindowHookedBridge(const BridgeHarness::Options& options)
    : m_harness(options)
{
    // The default-player offer would open a modal dialog six seconds in.
    QSettings().setValue(QStringLiteral("defaultMusicPlayer/skipPrompt"), true);
    m_window = TestWindow::create();
    m_window->navigator()->setTimings(20, 2000);
    m_window->mcpHooks()->install(m_harness.bridge());
}

WindowHookedBridge::~WindowHookedBridge()
{
    m_window.reset();
}

bool WindowHookedBridge::pagesSettled()
{
    // False when a switch is still running after 5 s.
    return QTest::qWaitFor([this] { return !m_window->navigator()->isSwitching(); }, 5000);
}
