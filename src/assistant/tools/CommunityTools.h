#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The comment, notification, upload and playlist-search tools (catalogue
// positions 72 to 76): search the service's playlists, list the user's
// uploaded tracks, post and delete comments and mark notifications read.
// The two list tools answer fixed failure texts; the comment and
// notification tools pass the service's message on.
class CommunityTools
{
public:
    CommunityTools() = delete;

    static QList<McpToolRow> rows();
};
