#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// Every tool of every family, ordered by catalogue position. A family adds
// itself with one line in McpToolRegistry.cpp.
class McpToolRegistry
{
public:
    McpToolRegistry() = delete;

    static const QList<McpToolRow>& rows();
};
