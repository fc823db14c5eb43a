/*
 * Reads the page's private reply count as its friend; the page must outlive it.
 */
#include "pages/browse/MusicListPageTestAccess.h"

#include "pages/browse/MusicListPage.h"

MusicListPageTestAccess::MusicListPageTestAccess(const MusicListPage* page)
    : m_page(page)
{
}

int MusicListPageTestAccess::repliesHandled() const
{
    return m_page->m_loads.arrived();
}
