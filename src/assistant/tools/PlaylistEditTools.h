#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The online playlist editing tools (catalogue positions 38 to 42, 44 and
// 45): create, update and delete a playlist, add and remove its tracks, and
// collect or drop another user's playlist. Each sends one request and passes
// a refusal's message on (else its own text); none calls a window hook.
class PlaylistEditTools
{
public:
    PlaylistEditTools() = delete;

    static QList<McpToolRow> rows();
};
