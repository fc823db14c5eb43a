#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The download tools (catalogue positions 46 to 48, 84 and 85): list the
// downloaded and the pending tracks, queue one track or a whole online
// playlist, cancel a download and forget a download record. The download
// manager names, fetches and writes the files; the tools only queue, cancel
// and report, and never wait for a transfer. download_music decides in the
// completion of its track lookup, so a download that finished or started
// meanwhile is reported as it stands then.
class DownloadTools
{
public:
    DownloadTools() = delete;

    static QList<McpToolRow> rows();
};
