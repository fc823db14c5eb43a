#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The local file and history tools (catalogue positions 80 to 82): open a
// local audio or playlist file through the window's openLocalFileHook, clear
// the recent plays, and play again the track that was current when the
// program last ran through playTrackHook. open_local_file hands over only an
// absolute path that names a regular file or nothing yet: the window reads
// the file on the GUI thread, where a folder, a pipe or a device would block
// or fail.
class LocalFileTools
{
public:
    LocalFileTools() = delete;

    static QList<McpToolRow> rows();
};
