#pragma once

#include "support/FakeMusicService.h"

#include <QJsonObject>
#include <QVariantMap>

// What the song-page benchmarks set up before their first round: the dark
// look, the local database, the fake service on 127.0.0.1 as the service
// address (covers answered 404, so no picture is fetched) and a signed-in
// bench user. One per process, on the GUI thread.
class BenchSongService
{
public:
    // Says on stderr what failed and returns false when the database or the
    // service does not start.
    bool start(const QVariantMap& user);
    FakeMusicService& service() { return m_service; }

    // The rounds asked for on the command line (at least 3), else `fallback`.
    static int rounds(int argc, char** argv, int fallback);
    // A service song: id, a long Chinese title ending in `suffix`, one of 700
    // artists, one of `albums` albums, a duration and the "sq" quality.
    static QJsonObject song(int id, const QString& suffix, int albums);

private:
    FakeMusicService m_service;
};
