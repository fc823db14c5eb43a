/*
 * Asks an external program for the default handler of a MIME type, or sets it. Both go through
 * run(), which blocks the calling thread until the program ends or a timeout passes.
 */
#include "app/XdgMimeRegistry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

XdgMimeRegistry::XdgMimeRegistry(QString program, int timeoutMs)
    : m_program(std::move(program))
    , m_timeoutMs(timeoutMs)
{
}

bool XdgMimeRegistry::run(const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    // With null devices the program can neither wait for input nor fill a pipe that is not read.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(m_timeoutMs))
        return false;
    // The time limit applies anew after the start, so a call can take twice m_timeoutMs, plus a
    // second for the killed process to end.
    if (!process.waitForFinished(m_timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.read(kMaxOutput);
    return true;
}

QString XdgMimeRegistry::defaultHandler(const QString& mimeType)
{
    QByteArray output;
    if (!run({QStringLiteral("query"), QStringLiteral("default"), mimeType}, &output))
        return {};
    const QString line = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    // Only a plain desktop-file name counts as an answer.
    static const QRegularExpression desktopId(QStringLiteral("^[^/\\s]+\\.desktop$"));
    return desktopId.match(line).hasMatch() ? line : QString();
}

void XdgMimeRegistry::setDefaultHandler(const QString& mimeType, const QString& desktopId)
{
    run({QStringLiteral("default"), desktopId, mimeType}, nullptr);
}

QString XdgMimeRegistry::ownHandlerId()
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, kDesktopId);
    return path.isEmpty() ? QString() : kDesktopId;
}
