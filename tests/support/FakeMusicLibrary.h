#pragma once

#include "support/FakeMusicCatalogue.h"

class FakeMusicService;

// The signed-in side of the demo catalogue, kept in memory per session token:
// favourite tracks, own and collected online playlists (one shared demo
// playlist to start with; the list of own ones carries the account's
// membership, as the service sends it), daily and playlist recommendations, playlist and
// artist search, uploaded tracks, and the search route for both one query and
// a list of title/artist items. A request without a token is answered 401
// where the user's data is concerned.
class FakeMusicLibrary
{
public:
    // Adds the routes over the tracks of `catalogue`; call after
    // FakeMusicCatalogue::install, whose search route this one replaces.
    static void install(FakeMusicService& service,
                        const QList<FakeMusicCatalogue::Track>& catalogue = FakeMusicCatalogue::tracks());
};
