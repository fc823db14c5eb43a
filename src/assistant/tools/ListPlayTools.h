#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The artist-page and play-a-list tools (catalogue positions 96 to 100):
// the window's artist page through its hook, and four of the service's
// ready-made lists (ranking, latest, daily recommendations, favourites)
// played whole from their first track, keeping only entries with an id.
class ListPlayTools
{
public:
    ListPlayTools() = delete;

    static QList<McpToolRow> rows();
};
