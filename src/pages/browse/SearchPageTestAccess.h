#pragma once

class SearchPage;

// What tests read of a SearchPage beyond what it shows. The program itself
// never uses it.
class SearchPageTestAccess
{
public:
    explicit SearchPageTestAccess(const SearchPage* page);

    // Replies of an older search that arrived and were dropped.
    int staleRepliesDropped() const;

private:
    const SearchPage* m_page;
};
