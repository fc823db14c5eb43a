#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The playback tools (catalogue positions 0 to 10): read the state and the
// current track, play, pause, toggle, stop, skip, seek, set the volume and
// the play mode. Inside a listen-together room the transport, seek and mode
// act on the room; the volume stays local; skipping goes through the hooks.
// Every handler answers before it returns.
class PlaybackTools
{
public:
    PlaybackTools() = delete;

    static QList<McpToolRow> rows();
};
