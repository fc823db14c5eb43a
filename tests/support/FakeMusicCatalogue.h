#pragma once

#include <QByteArray>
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

    // Adds the catalogue's routes: ranking, latest, info, search, file
    // resolution, audio bytes (with Range), covers.
    static void install(FakeMusicService& service);
};
