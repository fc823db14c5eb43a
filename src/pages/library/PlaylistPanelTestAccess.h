#pragma once

#include "pages/library/PlaylistPanel.h"

#include <QString>

#include <functional>

// Puts a test's own LAN devices and room entry in place of the ones a
// PlaylistPanel reads. The program itself never uses it.
class PlaylistPanelTestAccess
{
public:
    explicit PlaylistPanelTestAccess(PlaylistPanel* panel);

    void setLanView(PlaylistPanel::LanView view);
    // The id of the room's current entry, as the drawer marks it.
    void setRoomCurrentEntry(std::function<QString()> currentEntryId);

private:
    PlaylistPanel* m_panel;
};
