/*
 * Reads a private counter of the page, which FavoritesPage allows by naming this class a friend.
 */
#include "pages/library/FavoritesPageTestAccess.h"

#include "pages/library/FavoritesPage.h"

FavoritesPageTestAccess::FavoritesPageTestAccess(const FavoritesPage* page)
    : m_page(page)
{
}

int FavoritesPageTestAccess::repliesArrived() const
{
    return m_page->m_loads.arrived();
}
