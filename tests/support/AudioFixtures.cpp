/*
 * Makes test tones with sox and lame, offers them to a player as a file or over HTTP, and measures
 * how strongly a frequency sounds in decoded samples. tone() and toneChange() build a sox effect
 * chain and leave the file work to synthesize(), which reuses a file that is already there and
 * reports failure as an empty path. A test passes that path to source() and can check the played
 * samples with toneLevel().
 */
#include "AudioFixtures.h"

#include "FakeMusicService.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <numbers>

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() also returns false when the program could not start. After a timeout the
    // QProcess destructor kills the tool.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("fixture tool %s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Writes `path` from sox's synth effects (one chain per part), through lame for MP3.
QString synthesize(const QString& path, const QStringList& effects, const QString& format)
{
    // An existing file is taken as it is, whatever tone it holds, so different tones in one folder
    // need different base names.
    if (QFile::exists(path))
        return path;
    const QStringList synth = {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                               QStringLiteral("-c"), QStringLiteral("2"),  QStringLiteral("-b"),
                               QStringLiteral("16")};
    if (format == QLatin1String("mp3")) {
        // The suffix is added to the full name, so "a.mp3" goes through "a.mp3.src.wav" and cannot
        // overwrite a fixture called "a.wav".
        const QString wav = path + QStringLiteral(".src.wav");
        if (!run(QStringLiteral("sox"), synth + QStringList{wav} + effects)
            || !run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav, path}))
            return QString();
        QFile::remove(wav);
        return path;
    }
    // sox picks the file type from the suffix of the path, so WAV and FLAC need no option of their
    // own.
    if (!run(QStringLiteral("sox"), synth + QStringList{path} + effects))
        return QString();
    return path;
}

// sine(2, 440) gives "synth 2 sine 440 vol 0.8", so toneLevel() should find about 0.8 in the
// unaltered samples.
QStringList sine(double seconds, int frequencyHz)
{
    return {QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"), QString::number(frequencyHz),
            QStringLiteral("vol"), QStringLiteral("0.8")};
}

} // namespace

QString AudioFixtures::tone(const QString& folder, const QString& baseName, double seconds, int frequencyHz,
                            const QString& format)
{
    return synthesize(folder + QLatin1Char('/') + baseName + QLatin1Char('.') + format, sine(seconds, frequencyHz), format);
}

QString AudioFixtures::toneChange(const QString& folder, const QString& baseName, double firstSeconds, int firstHz,
                                  double secondSeconds, int secondHz, const QString& format)
{
    // A lone ":" starts a new sox effect chain, whose output is appended to that of the first.
    return synthesize(folder + QLatin1Char('/') + baseName + QLatin1Char('.') + format,
                      sine(firstSeconds, firstHz) + QStringList{QStringLiteral(":")} + sine(secondSeconds, secondHz),
                      format);
}

QUrl AudioFixtures::source(FakeMusicService& service, const QString& path, bool stream)
{
    if (!stream)
        return QUrl::fromLocalFile(path);
    const QFileInfo file(path);
    const QString suffix = file.suffix().toLower();
    const QByteArray type = suffix == QLatin1String("mp3")    ? QByteArray("audio/mpeg")
                            : suffix == QLatin1String("flac") ? QByteArray("audio/flac")
                                                              : QByteArray("audio/wav");
    // The route is the bare file name, so files of the same name from different folders would
    // claim the same route on one service.
    const QString route = QLatin1Char('/') + file.fileName();
    service.on("GET", route, FakeResponse::bytes(TestFiles::read(path), type));
    return service.url(route);
}

// Correlates the left channel with a cosine and a sine, which makes the result independent of
// phase. A sine of amplitude A sums to about A x frames / 2, so 0.8 over 1000 frames gives 400,
// and 2 x 400 / 1000 returns 0.8.
double AudioFixtures::toneLevel(const QList<float>& stereo, double frequencyHz, int rate)
{
    const qsizetype frames = stereo.size() / 2;
    // Guards both divisions below against zero.
    if (frames < 1 || rate < 1)
        return 0.0;
    const double w = 2.0 * std::numbers::pi * frequencyHz / rate;
    double re = 0, im = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        re += stereo.at(i * 2) * std::cos(w * double(i));
        im += stereo.at(i * 2) * std::sin(w * double(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(frames);
}
