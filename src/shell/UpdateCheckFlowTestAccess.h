#pragma once

#include <functional>

class UpdateChecker;
class UpdateCheckFlow;
class UpdateDialog;

// Lets a test point an UpdateCheckFlow's checkers at its own hosts and take
// the place of the modal dialog. The program itself never uses it.
class UpdateCheckFlowTestAccess
{
public:
    explicit UpdateCheckFlowTestAccess(UpdateCheckFlow* flow);

    // Runs on every checker right after it is made (hosts, timings).
    void setPrepareChecker(std::function<void(UpdateChecker*)> prepare);
    // Shows the dialog in place of running it modally.
    void setShowDialog(std::function<void(UpdateDialog*)> show);

private:
    UpdateCheckFlow* m_flow;
};
