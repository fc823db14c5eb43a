#pragma once

#include <QString>
#include <QStringList>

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

    // Runs a fixture tool (sox, metaflac, mid3v2...) and waits for it; false,
    // with a warning, when it could not run or did not exit with 0.
    static bool runTool(const QString& program, const QStringList& arguments);
};
