#pragma once

class PlaylistDetailPage;

// What tests read of a PlaylistDetailPage beyond what it shows. The program
// itself never uses it.
class PlaylistDetailPageTestAccess
{
public:
    explicit PlaylistDetailPageTestAccess(const PlaylistDetailPage* page);

    // Detail, song and collected-state replies that came back, used or dropped.
    int repliesArrived() const;
    // How many times the search box's filter ran.
    int filterRuns() const;
    // A change of the shown playlist is about to be read, or being read.
    bool following() const;

private:
    const PlaylistDetailPage* m_page;
};
