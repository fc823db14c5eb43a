#pragma once

class FavoritesPage;

// What tests read of a FavoritesPage beyond what it shows. The program itself
// never uses it.
class FavoritesPageTestAccess
{
public:
    explicit FavoritesPageTestAccess(const FavoritesPage* page);

    // Favourites replies that came back, used or dropped.
    int repliesArrived() const;

private:
    const FavoritesPage* m_page;
};
