#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class FakeMusicService;

// Real audio files for playback tests, made at run time with sox (and lame
// for MP3) into a folder the test owns.
class AudioFixtures
{
public:
    AudioFixtures() = delete;

    // A stereo 44.1 kHz sine of `seconds` at `frequencyHz` in `folder`, named
    // `baseName` plus the suffix of `format` ("wav", "flac" or "mp3").
    // Returns the path, or an empty string when the tools failed.
    static QString tone(const QString& folder, const QString& baseName, double seconds, int frequencyHz,
                        const QString& format = QStringLiteral("wav"));
    // Like tone(), but `firstHz` for `firstSeconds`, then `secondHz` for
    // `secondSeconds`: a place in the track that can be heard.
    static QString toneChange(const QString& folder, const QString& baseName, double firstSeconds, int firstHz,
                              double secondSeconds, int secondHz, const QString& format = QStringLiteral("wav"));

    // Where a test plays `path` from: the file itself, or for a stream the
    // same bytes served by `service` (with Range support) under its file name.
    static QUrl source(FakeMusicService& service, const QString& path, bool stream);

    // Amplitude of one frequency in the left channel of interleaved stereo
    // floats at `rate` (Goertzel).
    static double toneLevel(const QList<float>& stereo, double frequencyHz, int rate = 44100);
};
