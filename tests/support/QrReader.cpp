/*
 * Saves the picture as a PNG in a temporary folder, runs zbarimg on it and returns what it
 * printed.
 */
#include "support/QrReader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

QString QrReader::zbarimg()
{
    return QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
}

QByteArray QrReader::decode(const QImage& image)
{
    const QString program = zbarimg();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (program.isEmpty() || !dir.isValid() || !image.save(path, "PNG"))
        return {};
    QProcess zbar;
    zbar.start(program, {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(20000))
        return {};
    QByteArray read = zbar.readAllStandardOutput();
    // Removes every trailing line feed, so a payload that itself ends in line feeds comes back
    // without them.
    while (read.endsWith('\n'))
        read.chop(1);
    return read;
}
