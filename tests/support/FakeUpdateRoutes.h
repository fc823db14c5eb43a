#pragma once

class FakeMusicService;

// Demo routes of the update check and the music-source verification: the
// version feed "/version" (the running version, so the demo offers no update)
// and the source manifest "/api/music/source".
class FakeUpdateRoutes
{
public:
    FakeUpdateRoutes() = delete;

    static void install(FakeMusicService& service);
};
