#include "library/LocalMusic.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {

const QSet<QString>& supportedSuffixes()
{
    static const QSet<QString> suffixes{
        QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("m4a"),
        QStringLiteral("aac"), QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
        QStringLiteral("mp4"), QStringLiteral("wma"), QStringLiteral("mpc"), QStringLiteral("spx"),
        QStringLiteral("ra"), QStringLiteral("ram"),
        // playlists
        QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls")};
    return suffixes;
}

} // namespace

QString LocalMusic::normalizeOpenPathArgument(QString arg)
{
    arg = arg.trimmed();
    if (arg.size() > 1) {
        const QChar first = arg.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && arg.back() == first)
            arg = arg.mid(1, arg.size() - 2).trimmed();
    }
    if (!arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return arg.isEmpty() ? QString() : QDir::cleanPath(arg);

    QUrl url(arg, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        url = QUrl::fromUserInput(arg);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return QString();
    return QDir::cleanPath(url.toLocalFile());
}

bool LocalMusic::isSupportedLocalAudioFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return supportedSuffixes().contains(name.mid(dot + 1).toLower());
}
