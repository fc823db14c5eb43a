/*
 * Scans the command line for a sign-on link, a listen-together link or a playable local file. The
 * scanners start at index 1 to skip the program name, test the arguments in order and stop at the
 * first match. DeepLink decides what counts as a link; LocalMusic and the file system decide what
 * counts as a file.
 */
#include "app/CommandLineRequests.h"

#include "app/DeepLink.h"
#include "library/LocalMusic.h"

#include <QFileInfo>

QUrl findSsoUrlArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QUrl url = DeepLink::parse(QString::fromUtf8(argv[i]));
        if (DeepLink::isSsoLink(url, false))
            return url;
    }
    return QUrl();
}

QUrl findTogetherUrlArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QUrl url = DeepLink::parse(QString::fromUtf8(argv[i]));
        if (DeepLink::isTogetherLink(url, true))
            return url;
    }
    return QUrl();
}

QString findOpenFileArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        const QString path = LocalMusic::normalizeOpenPathArgument(arg);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue;
        QString resolved = info.canonicalFilePath();
        // canonicalFilePath() is empty when the file has vanished since the check above.
        if (resolved.isEmpty())
            resolved = info.absoluteFilePath();
        // For a symbolic link the resolved target is tested, not the link.
        if (LocalMusic::isSupportedLocalAudioFile(resolved))
            return resolved;
    }
    return QString();
}
