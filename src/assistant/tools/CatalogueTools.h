#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The catalogue tools (catalogue positions 18 to 28): search tracks and
// artists, play a track by id or a search result, read the ranking, the
// latest tracks, the daily picks, the recommended playlists, a track's
// details, lyrics and comments. Argument errors win over a missing service
// client or play hook; each service failure has its one fixed text (only the
// comments pass the service's own message on).
class CatalogueTools
{
public:
    CatalogueTools() = delete;

    static QList<McpToolRow> rows();
};
