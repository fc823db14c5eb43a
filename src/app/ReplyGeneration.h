#pragma once

#include <QtGlobal>

// Tells replies of the current request round from late ones. A request takes
// the round's ticket when it goes out (next() starts a new round, current()
// joins the one running); its reply asks admit() or isCurrent() whether that
// round is still the one shown. Starting a round makes every earlier ticket
// stale. admit() also counts the replies it saw and the stale ones it turned
// away. GUI thread only, like the pages that own one.
class ReplyGeneration
{
public:
    using Ticket = quint64;

    // Starts a new round and returns its ticket.
    Ticket next();
    // The ticket of the round running now.
    Ticket current() const { return m_current; }
    bool isCurrent(Ticket ticket) const { return ticket == m_current; }
    // isCurrent() for a reply that just arrived; counts it, and counts it as
    // dropped when it is stale.
    bool admit(Ticket ticket);

    // Replies passed to admit(), current or stale.
    int arrived() const { return m_arrived; }
    // Stale replies admit() turned away.
    int dropped() const { return m_dropped; }

private:
    Ticket m_current = 0;
    int m_arrived = 0;
    int m_dropped = 0;
};
