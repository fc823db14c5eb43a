#pragma once

#include <QtGlobal>

#include <functional>

class AmllLyricsView;
class AmllLyricsViewPrivate;

// The inside of an AmllLyricsView for tests and benchmarks: its state (line
// targets, springs, active flags, blur, caches), its clock and its frames.
// The program itself never uses it.
class AmllLyricsViewTestAccess
{
public:
    explicit AmllLyricsViewTestAccess(AmllLyricsView* view);

    AmllLyricsViewPrivate* state() const;

    // Puts a monotonic clock in milliseconds in place of the real one and lets
    // frames run only through tick(); the frame timer still starts and stops.
    void useClock(std::function<qint64()> clock);
    // One frame tick, now.
    void tick();
    bool frameTimerActive() const;
    // Runs a layout rebuild that a resize asked for, if one is waiting.
    void flushLayout();
    bool layoutPending() const;
    int layoutRebuilds() const;
    // Lines that hold a sharp or blurred image.
    int imageLineCount() const;

private:
    AmllLyricsView* m_view;
};
