#pragma once

// Start-up hook for a crash reporter. Nothing is installed on this platform.
class CrashHandler
{
public:
    CrashHandler() = delete;
    static void install();
};
