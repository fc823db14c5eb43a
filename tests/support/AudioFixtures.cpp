#include "AudioFixtures.h"

#include <QFile>
#include <QProcess>

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("fixture tool %s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

bool AudioFixtures::runTool(const QString& program, const QStringList& arguments)
{
    return run(program, arguments);
}

QString AudioFixtures::tone(const QString& folder, const QString& baseName, double seconds, int frequencyHz,
                            const QString& format)
{
    const QString path = folder + QLatin1Char('/') + baseName + QLatin1Char('.') + format;
    if (QFile::exists(path))
        return path;
    const QStringList synth = {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                               QStringLiteral("-c"), QStringLiteral("2"),  QStringLiteral("-b"),
                               QStringLiteral("16")};
    const QStringList effect = {QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                QString::number(frequencyHz), QStringLiteral("vol"), QStringLiteral("0.8")};
    if (format == QLatin1String("mp3")) {
        const QString wav = folder + QLatin1Char('/') + baseName + QStringLiteral(".src.wav");
        if (!run(QStringLiteral("sox"), synth + QStringList{wav} + effect)
            || !run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav, path}))
            return QString();
        QFile::remove(wav);
        return path;
    }
    if (!run(QStringLiteral("sox"), synth + QStringList{path} + effect))
        return QString();
    return path;
}
