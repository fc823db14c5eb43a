#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The batch tools (catalogue positions 77 to 79): match a list of titles and
// artists to the service's tracks, and add many tracks to the favourites or
// to a playlist in one call. The service client does the batching and
// answers once; a failure passes its message on (else the tool's own text).
class BatchTools
{
public:
    BatchTools() = delete;

    static QList<McpToolRow> rows();
};
