/*
 * Hands out tickets from one rising counter, so a new round outdates the earlier ones.
 */
#include "app/ReplyGeneration.h"

ReplyGeneration::Ticket ReplyGeneration::next()
{
    return ++m_current;
}

bool ReplyGeneration::admit(Ticket ticket)
{
    ++m_arrived;
    if (isCurrent(ticket))
        return true;
    ++m_dropped;
    return false;
}
