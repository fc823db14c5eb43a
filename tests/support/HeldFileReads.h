#pragma once

#include <QString>

#include <memory>

// Holds the reader threads' reads of chosen files, as a share that has gone
// to sleep would, until the test releases them (or a generous limit passes,
// so a fault never hangs the suite). A read asked for on the GUI thread is
// never held: it is counted, so a test can tell that a read ran there.
class HeldFileReads
{
public:
    explicit HeldFileReads(int holdLimitMs = 60000);
    // Releases every held read and takes the hook away.
    ~HeldFileReads();

    // Reads of `path` wait from now on.
    void hold(const QString& path);
    void release(const QString& path);
    // Reads of `path` waiting now.
    int waiting(const QString& path) const;
    // Reads asked for on the GUI thread.
    int onGuiThread() const;

    // Waits until every read on the reader threads has ended and its result
    // reached the GUI thread (held reads too: release them first).
    static bool answerAll(int timeoutMs = 60000);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
