/*
 * Lets a test drive a lyrics view by hand: each call forwards to the view's private state, and
 * only the view pointer is kept, so the view must outlive this object.
 */
#include "lyrics/AmllLyricsViewTestAccess.h"

#include "lyrics/AmllLyricsView.h"
#include "lyrics/AmllLyricsViewPrivate.h"

#include <QTimer>

AmllLyricsViewTestAccess::AmllLyricsViewTestAccess(AmllLyricsView* view)
    : m_view(view)
{
}

AmllLyricsViewPrivate* AmllLyricsViewTestAccess::state() const
{
    return m_view->d.get();
}

void AmllLyricsViewTestAccess::useClock(std::function<qint64()> clock)
{
    state()->clock = std::move(clock);
    state()->manualFrames = true;
    // Read after the swap, so that the stored frame time starts on the new clock's scale.
    state()->frameClockMs = state()->now();
}

void AmllLyricsViewTestAccess::tick()
{
    state()->frameTick();
}

bool AmllLyricsViewTestAccess::frameTimerActive() const
{
    return state()->frameTimer->isActive();
}

void AmllLyricsViewTestAccess::flushLayout()
{
    state()->flushLayout();
}

bool AmllLyricsViewTestAccess::layoutPending() const
{
    return state()->layoutPending;
}

int AmllLyricsViewTestAccess::layoutRebuilds() const
{
    return state()->layoutRebuilds;
}

int AmllLyricsViewTestAccess::imageLineCount() const
{
    return state()->imageLineCount();
}
