#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The online playlist reading and playing tools (catalogue positions 34 to
// 37 and 43): the user's own and collected playlists, one playlist's details
// and tracks, and playing a whole playlist from its first track. Records pass
// to the assistant with the service's own keys; every failed service call
// gives the tool's fixed text.
class OnlinePlaylistTools
{
public:
    OnlinePlaylistTools() = delete;

    static QList<McpToolRow> rows();
};
