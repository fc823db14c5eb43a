#pragma once

class QElapsedTimer;

// The program's start-up and shutdown, called by main().
class AppStartup
{
public:
    AppStartup() = delete;
    static int run(int argc, char** argv);

private:
    // "[Startup] <step> 累计 <ms>": milliseconds since the clock started.
    static void logStartupStep(const QElapsedTimer& clock, const char* step);
    // Settings and data folders 0700 and the settings file 0600, also where an
    // earlier version or a hand edit left them readable by others.
    static void makeOwnFilesPrivate();
};
