/*
 * Writes straight into a PlaylistPanel's private members through a pointer it neither owns nor
 * checks, so the panel must outlive it.
 */
#include "pages/library/PlaylistPanelTestAccess.h"

PlaylistPanelTestAccess::PlaylistPanelTestAccess(PlaylistPanel* panel)
    : m_panel(panel)
{
}

void PlaylistPanelTestAccess::setLanView(PlaylistPanel::LanView view)
{
    m_panel->m_lanView = std::move(view);
}

void PlaylistPanelTestAccess::setRoomCurrentEntry(std::function<QString()> currentEntryId)
{
    m_panel->m_roomCurrentEntry = std::move(currentEntryId);
}
