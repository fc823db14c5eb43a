#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The external playlist import tools (catalogue positions 86 to 88): preview
// a playlist of another service, start importing it into the user's online
// playlists, and report how the one import of the bridge is going. The import
// runs on the service; the bridge records what its event stream reports.
class ExternalImportTools
{
public:
    ExternalImportTools() = delete;

    static QList<McpToolRow> rows();
};
