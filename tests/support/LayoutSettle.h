#pragma once

class QWidget;

// For geometry checks: lets the layouts under a widget run before anything is
// measured. A widget that has just appeared (a reply's rows, a shown panel)
// has its place only after its layout request was handled, which on a busy
// machine may come a few turns of the event loop later.
class LayoutSettle
{
public:
    LayoutSettle() = delete;

    // Handles pending layout requests and turns of the event loop until
    // `root` and every widget under it keep the same geometry and visibility
    // over one whole turn. False when they still move after `timeoutMs`.
    static bool wait(QWidget* root, int timeoutMs = 10000);
};
