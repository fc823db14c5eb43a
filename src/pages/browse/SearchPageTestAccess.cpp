/*
 * Reads a page's private search generation through the friendship that SearchPage grants this
 * class.
 */
#include "pages/browse/SearchPageTestAccess.h"

#include "pages/browse/SearchPage.h"

SearchPageTestAccess::SearchPageTestAccess(const SearchPage* page)
    : m_page(page)
{
}

int SearchPageTestAccess::staleRepliesDropped() const
{
    return m_page->m_searches.dropped();
}
