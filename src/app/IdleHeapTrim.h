#pragma once

#include <QObject>
#include <QTimer>

// Hands the heap's free memory back to the system once the program has been
// quiet for a moment after work that frees much of what it built (the
// now-playing page put away, a track change). glibc keeps what was freed in
// its arenas, scattered between blocks still in use, and over hours of use
// that reads as growth although nothing leaks. Requests within the quiet time
// fold into one trim, which runs on a pool thread so that the window never
// waits for it. GUI thread only.
class IdleHeapTrim : public QObject
{
    Q_OBJECT
public:
    static constexpr int kQuietMs = 3000;

    static IdleHeapTrim* instance();

    explicit IdleHeapTrim(QObject* parent = nullptr);

    // Something freed much: trims once kQuietMs pass without another request.
    void request();
    bool isPending() const { return m_quiet.isActive(); }
    // For tests.
    void setQuietMs(int ms) { m_quiet.setInterval(ms); }

Q_SIGNALS:
    // A trim ended.
    void trimmed();

private:
    void trim();

    QTimer m_quiet;
    bool m_running = false;
    bool m_again = false;
};
