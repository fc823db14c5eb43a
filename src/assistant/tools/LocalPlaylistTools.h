#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The local playlist tools (catalogue positions 53 to 59, and 83 for
// update_local_playlist): list, read, create, rename, delete and play the
// playlists of the program's own database, and add or remove their tracks.
// Each database call is one synchronous statement on the GUI thread. Adding
// looks the track up first (McpBridge::resolveTrack) and stores it when the
// lookup completes, checking then that the playlist still exists; removing
// checks the same. No login, service client or window hook of their own.
class LocalPlaylistTools
{
public:
    LocalPlaylistTools() = delete;

    static QList<McpToolRow> rows();
};
