#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The account, pricing, update and playlist-page tools (catalogue positions
// 92 to 95): signing out (the service is told, the local session ends
// whatever it answers), the membership plans as the service sends them, and
// the window's update check and playlist page through its hooks.
class AccountActionTools
{
public:
    AccountActionTools() = delete;

    static QList<McpToolRow> rows();
};
