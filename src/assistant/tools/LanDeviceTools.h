#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The LAN device tools (catalogue positions 69 to 71): the same account's
// clients that the LAN device manager has found, the choice of the device
// whose play queue is mirrored, and that mirror. They read the manager as it
// is, never start or stop it, and always answer ok at once.
class LanDeviceTools
{
public:
    LanDeviceTools() = delete;

    static QList<McpToolRow> rows();
};
