#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The account, notification and recent-play tools (catalogue positions 49 to
// 52): who is signed in (asking the service only when there is a session),
// the membership held by the session, the user's notifications and the
// recent plays of the local database. A service reply that arrives after the
// session changed answers with the tool's failure text, never with the
// previous account's data.
class AccountTools
{
public:
    AccountTools() = delete;

    static QList<McpToolRow> rows();
};
