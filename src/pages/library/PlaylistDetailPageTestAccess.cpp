/*
 * Lets tests read the page's private counters and timer state without changing them. The page
 * pointer is borrowed and never checked, so it must be valid whenever a query runs.
 */
#include "pages/library/PlaylistDetailPageTestAccess.h"

#include "pages/library/PlaylistDetailPage.h"

#include <QTimer>

PlaylistDetailPageTestAccess::PlaylistDetailPageTestAccess(const PlaylistDetailPage* page)
    : m_page(page)
{
}

int PlaylistDetailPageTestAccess::repliesArrived() const
{
    return m_page->m_loads.arrived() + m_page->m_collectedState.arrived();
}

int PlaylistDetailPageTestAccess::filterRuns() const
{
    return m_page->m_filterRuns;
}

bool PlaylistDetailPageTestAccess::following() const
{
    return m_page->m_followTimer->isActive() || m_page->m_refreshInFlight;
}
