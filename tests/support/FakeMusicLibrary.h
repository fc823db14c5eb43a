#pragma once

class FakeMusicService;

// The signed-in side of the demo catalogue, kept in memory per session token:
// favourite tracks, own and collected online playlists (one shared demo
// playlist to start with), daily and playlist recommendations, playlist and
// artist search, uploaded tracks, and the search route for both one query and
// a list of title/artist items. A request without a token is answered 401
// where the user's data is concerned.
class FakeMusicLibrary
{
public:
    // Adds the routes; call after FakeMusicCatalogue::install, whose search
    // route this one replaces.
    static void install(FakeMusicService& service);
};
