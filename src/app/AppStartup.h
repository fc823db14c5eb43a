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
};
