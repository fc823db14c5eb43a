#pragma once

class MusicListPage;

// What tests read of a MusicListPage beyond what it shows. The program itself
// never uses it.
class MusicListPageTestAccess
{
public:
    explicit MusicListPageTestAccess(const MusicListPage* page);

    // List and duration replies that came back, taken or dropped.
    int repliesHandled() const;

private:
    const MusicListPage* m_page;
};
