#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (a desktop session ending, Ctrl+C in a terminal)
// into a normal quit of the event loop, so the exit sequence still closes the
// database and flushes the log.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // A request has come. One that comes while start-up runs a local event loop
    // (a slow keyring) ends that loop, but the main loop does not exist yet:
    // start-up asks this before it runs the main loop and then ends at once.
    bool requested() const { return m_requested; }

private:
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
};
