#pragma once

#include "assistant/McpToolRow.h"

#include <QList>

// The application-state tools (catalogue positions 60 to 68): the main
// window's page, the audio-quality preference and the desktop lyrics through
// the window's hooks, the theme mode on the theme manager and microphone sync
// on its controller. Arguments are checked before a missing hook is reported;
// every answer comes before the handler returns.
class AppStateTools
{
public:
    AppStateTools() = delete;

    static QList<McpToolRow> rows();
};
