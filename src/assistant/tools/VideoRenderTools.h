#pragma once

#include "assistant/McpToolRow.h"

#include <QList>
#include <QString>

// The share-video render tools (catalogue positions 89 to 91): submit a
// render job, ask for its state, and save the finished video. The render,
// its quota and its watermark rules are the service's. A saved video goes
// only into the user's download folder, and never over an existing file.
class VideoRenderTools
{
public:
    VideoRenderTools() = delete;

    static QList<McpToolRow> rows();

    // Where `savePath` (trimmed; empty for the default name) of job `jobId`
    // goes inside `folder`: an absolute path, or empty with `error` set.
    static QString confinedPath(const QString& folder, const QString& jobId, const QString& savePath,
                                QString& error);
};
