#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Start-up timing for benchmarks: when the environment variable
// VESK_REPORT_FIRST_PAINT is set, the first paint that reaches the main window
// prints one line to stderr,
//   "first paint at <N> ms since process start (monotonic <M> ms)"
// where N counts from the kernel's start time of the process (10 ms steps)
// and M is the CLOCK_MONOTONIC reading, for a launcher that noted the clock
// itself. Without the variable nothing is installed.
class FirstPaintReport : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kVariable = "VESK_REPORT_FIRST_PAINT";

    // Watches `window` when the variable is set; the filter lives on `app`.
    static void installIfAsked(QObject* app, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintReport(QObject* app, QWidget* window);

    QPointer<QWidget> m_window;
    bool m_done = false;
};
