#pragma once

// The program's start-up and shutdown, called by main().
class AppStartup
{
public:
    AppStartup() = delete;
    static int run(int argc, char** argv);
};
