#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

class FakeMusicService;

// A small demo catalogue served by the fake service: a few tracks whose audio
// (sine tones as 16-bit PCM WAV), covers (PNG) and lyrics (LRC) are generated
// at start, so the standalone server needs no files.
class FakeMusicCatalogue
{
public:
    struct Track
    {
        int id = 0;
        QString title;
        QString artist;
        QString album;
        double frequencyHz = 440.0;
        int durationSec = 4;
    };

    static QList<Track> tracks();
    // The track's record as the service sends it (addresses relative to the base).
    static QJsonObject record(const Track& track);
    static QByteArray sineWav(double frequencyHz, int durationMs, int sampleRate = 22050);
    static QByteArray coverPng(int id);
    static QString lyrics(const Track& track);
    // A user's avatar: a small PNG of one colour chosen by the id.
    static QByteArray avatarPng(int userId);
    static QColor avatarColour(int userId);

    // Adds the catalogue's routes: ranking, latest, info, search, file
    // resolution, audio bytes (with Range), covers, user avatars.
    static void install(FakeMusicService& service);
    // The audio bytes route alone ("/api/demo/audio/<id>.wav", with Range);
    // `spreadMs` above 0 trickles every body out over about that long, so a
    // download of a demo track keeps running for a while.
    static void installAudio(FakeMusicService& service, int spreadMs = 0);
};
