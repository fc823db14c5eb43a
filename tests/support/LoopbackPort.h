#pragma once

#include <QtGlobal>

// Ports on 127.0.0.1 for a server a test or benchmark starts itself.
class LoopbackPort
{
public:
    LoopbackPort() = delete;

    // A port nobody listens on right now (the system's pick); 0 when none
    // could be had. Another process may take it before it is used.
    static quint16 unused();
};
