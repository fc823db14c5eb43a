#pragma once

#include "lyrics/LyricLine.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class FakeMusicService;

// A small demo catalogue served by the fake service: a few tracks whose audio
// (16-bit PCM WAV), covers (PNG) and lyrics are generated when first asked
// for, so the standalone server needs no files. Tracks 1 to 3 are tones of a
// few seconds, quick to play through, on which client tests build; the
// standalone server adds the sung tracks 4 to 6, which last 30 to 90 seconds
// (as long as the lists show), a tune of one note per word under word-timed
// lyrics.
class FakeMusicCatalogue
{
public:
    struct Track
    {
        int id = 0;
        QString title;
        QString artist;
        QString album;
        double frequencyHz = 440.0; // the tone, or the tune's key note
        int durationSec = 4;
        // Sung in turn, one word per beat; empty: a plain tone with a
        // numbered lyric line every second.
        QStringList verses;
    };

    static constexpr int kBeatMs = 500;

    // Tracks 1 to 3.
    static QList<Track> tracks();
    // What the standalone server serves: the sung tracks, then tracks().
    static QList<Track> demoTracks();
    // The track's record as the service sends it (addresses relative to the base).
    static QJsonObject record(const Track& track);
    // The upload time the chart rows give the catalogue's track at `position`.
    static QDateTime uploadedAt(int position);
    static QByteArray sineWav(double frequencyHz, int durationMs, int sampleRate = 22050);
    // The track's audio: its tone, or its tune under the sung words.
    static QByteArray audioWav(const Track& track, int sampleRate = 22050);
    static QByteArray coverPng(int id);
    // The lines as timed: a sung track's words one beat each (a line's last
    // word two), two beats of rest between lines, all inside the track.
    static QList<LyricLine> timedLyrics(const Track& track);
    // LRC text of the lines.
    static QString lyrics(const Track& track);
    // The word-timed lines as the service's "lyricsRich" member; empty for
    // a plain tone.
    static QJsonObject richLyrics(const Track& track);
    // A user's avatar: a small PNG of one colour chosen by the id.
    static QByteArray avatarPng(int userId);
    static QColor avatarColour(int userId);

    // Adds the routes of the `catalogue`: ranking, latest, info, search, file
    // resolution, audio bytes (with Range), covers, user avatars.
    static void install(FakeMusicService& service, const QList<Track>& catalogue = tracks());
    // The audio bytes route alone ("/api/demo/audio/<id>.wav", with Range);
    // `spreadMs` above 0 trickles every body out over about that long, so a
    // download of a demo track keeps running for a while.
    static void installAudio(FakeMusicService& service, int spreadMs = 0, const QList<Track>& catalogue = tracks());
};
