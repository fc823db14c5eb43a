#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The favourite-track tools (catalogue positions 29 to 33): list the signed-in
// user's favourites, ask whether a track is one, add, remove or toggle it.
// Whether a track is a favourite comes from the main window's cache through
// isFavoriteHook, which lags behind a change until the window has reloaded
// it; changes go through McpBridge::applyFavorite. The tools leave the login
// to the service client and the service.
class FavoriteTools
{
public:
    FavoriteTools() = delete;

    static QList<McpToolRow> rows();
};
