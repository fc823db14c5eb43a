/*
 * Turns a path from the user into a playable file and a track record. Paths are cleaned first,
 * then resolved: playlists yield their first usable entry, audio files stand for themselves. The
 * record starts from the file name and is improved by whatever tags a short media probe delivers,
 * while an embedded cover is saved as a PNG and referred to by address. Nothing is kept between
 * calls except the constant suffix sets and the cover files on disk.
 */
#include "library/LocalMusic.h"

#include "app/SafeFile.h"
#include "library/CoverCache.h"
#include "library/MusicDownloader.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {

// Playlist files are read only this far, and longer lines than any path are skipped.
constexpr qint64 kMaxPlaylistBytes = 4 * 1024 * 1024;
constexpr qsizetype kMaxPlaylistLineChars = 8192;

// Lower case and without the dot, because each lookup lowers the suffix first. A type added here
// is accepted at once as a file to open and as a playlist entry.
const QSet<QString>& audioSuffixes()
{
    static const QSet<QString> suffixes{
        QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("m4a"),
        QStringLiteral("aac"), QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
        QStringLiteral("mp4"), QStringLiteral("wma"), QStringLiteral("mpc"), QStringLiteral("spx"),
        QStringLiteral("ra"), QStringLiteral("ram")};
    return suffixes;
}

const QSet<QString>& playlistSuffixes()
{
    static const QSet<QString> suffixes{QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls")};
    return suffixes;
}

bool startsWithFileScheme(const QString& text)
{
    return text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// The cleaned local path a "file:" address names, or empty.
QString localPathFromFileUrl(const QString& text)
{
    // An address that breaks the strict rules, such as one with an unescaped blank, gets a second
    // chance through the tolerant parser.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        url = QUrl::fromUserInput(text);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return QString();
    return QDir::cleanPath(url.toLocalFile());
}

// An existing regular audio file (not a playlist): the entry to play.
bool isAcceptedEntry(const QString& candidate)
{
    const QFileInfo info(candidate);
    if (!info.exists() || !info.isFile())
        return false;
    const QString suffix = info.suffix().toLower();
    // A playlist named inside a playlist is refused, so resolving never recurses and two lists
    // naming each other cannot loop.
    return !playlistSuffixes().contains(suffix) && audioSuffixes().contains(suffix);
}

// A playlist entry as a cleaned absolute path; relative entries lie beside the list.
QString entryPath(const QString& entry, const QFileInfo& playlist)
{
    if (startsWithFileScheme(entry))
        return localPathFromFileUrl(entry);
    // For the list /music/x.m3u the entry "songs/a.mp3" becomes /music/songs/a.mp3; the program's
    // working directory plays no part.
    if (QDir::isRelativePath(entry))
        return QDir::cleanPath(playlist.absoluteDir().filePath(entry));
    return QDir::cleanPath(QFileInfo(entry).absoluteFilePath());
}

// The playlist's lines, bounded in bytes and in line length.
QStringList playlistLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A longer file is cut at the limit, so its last line may be half a path; it then has to pass
    // the same existence check as the others.
    QString text = QString::fromUtf8(file.read(kMaxPlaylistBytes));
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    QStringList lines;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.isEmpty() && line.size() <= kMaxPlaylistLineChars)
            lines.append(line.toString());
    }
    return lines;
}

// Entries are tried in list order until one exists. A web address is taken for a relative path
// here and normally drops out because no such file lies beside the list.
QString firstM3uEntry(const QString& path)
{
    const QFileInfo playlist(path);
    for (const QString& line : playlistLines(path)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString candidate = entryPath(line, playlist);
        if (!candidate.isEmpty() && isAcceptedEntry(candidate))
            return candidate;
    }
    return QString();
}

QString firstPlsEntry(const QString& path)
{
    const QFileInfo playlist(path);
    for (const QString& line : playlistLines(path)) {
        // Six characters is the shortest line with a key and its equals sign, "File1=". The number
        // is not read: the order of the lines decides, not the order of the keys.
        if (line.size() < 6 || !line.startsWith(QLatin1String("File"), Qt::CaseInsensitive))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The key needs at least one character after "File": "File1=a.mp3" has a key of five and
        // passes, "File=a.mp3" has four and is skipped.
        if (eq < 0 || line.left(eq).trimmed().size() < 5)
            continue;
        const QString value = line.mid(eq + 1).trimmed();
        if (value.isEmpty() || value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            continue;
        const QString candidate = entryPath(value, playlist);
        if (!candidate.isEmpty() && isAcceptedEntry(candidate))
            return candidate;
    }
    return QString();
}

// A tag as text; list-valued tags (several artists) are joined.
QString tagText(const QMediaMetaData& meta, QMediaMetaData::Key key)
{
    const QVariant value = meta.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).trimmed();
    return value.toString().trimmed();
}

QVariant coverValue(const QMediaMetaData& meta)
{
    // The full cover art wins; the thumbnail serves only when there is none.
    const QVariant cover = meta.value(QMediaMetaData::CoverArtImage);
    if (cover.isValid() && !cover.isNull())
        return cover;
    return meta.value(QMediaMetaData::ThumbnailImage);
}

bool hasCover(const QMediaMetaData& meta)
{
    const QVariant cover = coverValue(meta);
    return cover.isValid() && !cover.isNull();
}

// Empty when there is no cache folder or the private one cannot be set up; cacheEmbeddedCover()
// then saves nothing.
QString embeddedCoverDir()
{
    const QString root = MusicDownloader::cacheDirectory();
    if (root.isEmpty())
        return QString();
    const QString dir = root + QStringLiteral("/embedded-covers");
    return SafeFile::ensurePrivateDir(dir) ? dir : QString();
}

} // namespace

QString LocalMusic::normalizeOpenPathArgument(QString arg)
{
    arg = arg.trimmed();
    // At least two characters are needed, or a lone quote would match itself as both ends. Blanks
    // inside the quotes go too: "' a.mp3 '" becomes "a.mp3".
    if (arg.size() > 1) {
        const QChar first = arg.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && arg.back() == first)
            arg = arg.mid(1, arg.size() - 2).trimmed();
    }
    if (!startsWithFileScheme(arg))
        return arg.isEmpty() ? QString() : QDir::cleanPath(arg);
    return localPathFromFileUrl(arg);
}

bool LocalMusic::isSupportedLocalAudioFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    return audioSuffixes().contains(suffix) || playlistSuffixes().contains(suffix);
}

bool LocalMusic::isPlayableAudioSuffix(const QString& suffix)
{
    return audioSuffixes().contains(suffix.toLower());
}

QString LocalMusic::resolveToPlayableLocalPath(const QString& path)
{
    // A folder, a missing file or a pipe ends here with an empty result, before anything is
    // opened.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return QString();
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8"))
        return firstM3uEntry(path);
    if (suffix == QLatin1String("pls"))
        return firstPlsEntry(path);
    return isSupportedLocalAudioFile(path) ? path : QString();
}

int LocalMusic::stableLocalTrackId(const QString& path)
{
    // The explicit seed 0 keeps the per-process hash seed out, and the mask leaves 31 bits so that
    // negating cannot overflow. A masked 5 gives -5, while 0 and 1 both give -1. Negative ids stay
    // apart from the positive ones the download code accepts; two paths can still share an id.
    const auto kept = int(qHash(QStringView(path), size_t(0)) & 0x7fffffffu);
    return kept <= 1 ? -1 : -kept;
}

QString LocalMusic::cacheEmbeddedCover(const QImage& image, const QString& path)
{
    if (image.isNull())
        return QString();
    const QString dir = embeddedCoverDir();
    if (dir.isEmpty())
        return QString();
    // The name is a digest of the track's path, not of the picture, so one path keeps one file.
    const QString file = dir + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".png");
    // Covers are shown at most CoverCache::kMaxSide a side, and its reader
    // refuses far larger pictures: the file is written at that size. One
    // written larger (its header tells) is written again.
    const QSize saved = QFile::exists(file) ? QImageReader(file).size() : QSize();
    // No valid size means a missing or unreadable file. A saved 1400x700 picture is replaced, one
    // of 960x480 stays. A new 1920x1080 image is written as 960x540.
    if (!saved.isValid() || qMax(saved.width(), saved.height()) > CoverCache::kMaxSide) {
        const QImage shown = qMax(image.width(), image.height()) > CoverCache::kMaxSide
            ? image.scaled(CoverCache::kMaxSide, CoverCache::kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
        QByteArray png;
        QBuffer buffer(&png);
        // The picture is encoded in memory first, so a failed encoding leaves the file on disk
        // untouched.
        if (shown.isNull() || !buffer.open(QIODevice::WriteOnly) || !shown.save(&buffer, "PNG")
            || !SafeFile::write(file, png, SafeFile::kUserOnly))
            return QString();
    }
    return QUrl::fromLocalFile(file).toString();
}

QImage LocalMusic::embeddedCoverForFile(const QString& path, QMediaMetaData* metaData, int timeoutMs)
{
    if (!metaData)
        return QImage();

    // Without an audio output the multimedia backend here never gets as far
    // as the tags: it reports invalid media. A muted output that never plays
    // is enough for the tags and the cover to arrive before loading ends.
    QMediaPlayer player;
    QAudioOutput output;
    output.setMuted(true);
    output.setVolume(0);
    player.setAudioOutput(&output);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool done = false;
    auto finish = [&] {
        done = true;
        loop.quit();
    };
    // The loop is the context of these connections and is declared after the player, so it is
    // destroyed first: signals from the dying player cannot reach lambdas whose captured locals
    // are gone.
    QObject::connect(&timer, &QTimer::timeout, &loop, finish);
    QObject::connect(&player, &QMediaPlayer::metaDataChanged, &loop, [&] {
        *metaData = player.metaData();
        // Tags without a cover do not end the wait, since a later change may still bring the
        // picture.
        if (hasCover(*metaData))
            finish();
    });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia)
            finish();
    });

    player.setSource(QUrl::fromLocalFile(path));
    // Loading may end inside setSource(), before the loop runs. Quitting a loop that has not
    // started has no effect, so exec() must then be skipped or it would wait for the timeout.
    const auto status = player.mediaStatus();
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia)
        done = true;
    if (!done) {
        // Running out of time is no error: the tags that have arrived by then are used.
        timer.start(timeoutMs);
        loop.exec();
    }
    *metaData = player.metaData();

    const QVariant cover = coverValue(*metaData);
    if (cover.canConvert<QImage>()) {
        const QImage image = cover.value<QImage>();
        // A null result does not settle it; the pixmap form is tried next.
        if (!image.isNull())
            return image;
    }
    if (cover.canConvert<QPixmap>())
        return cover.value<QPixmap>().toImage();
    return QImage();
}

MusicInfo LocalMusic::nameOnlyInfo(const QString& path)
{
    MusicInfo info;
    const QString base = QFileInfo(path).completeBaseName().trimmed();
    const qsizetype sep = base.indexOf(QLatin1String(" - "));
    // Both sides must hold text, and only the first separator splits: "One - Two - Three.mp3"
    // gives the artist "One" and the title "Two - Three".
    if (sep > 0 && sep + 3 < base.size()) {
        info.artist = base.left(sep).trimmed();
        info.title = base.mid(sep + 3).trimmed();
    } else {
        info.title = base;
    }
    return info;
}

MusicInfo LocalMusic::probeAndBuildInfo(const QString& path, int timeoutMs)
{
    MusicInfo info;
    const QFileInfo file(path);
    // The canonical path follows links, so a track reached through a link gets the same id and
    // cover file as the original. It is empty for a missing file, hence the fallback.
    QString p = file.canonicalFilePath();
    if (p.isEmpty())
        p = file.absoluteFilePath();
    if (p.isEmpty())
        return info;

    // The file name fills the record first; the tags below replace a field only when they hold
    // text, so an untagged file still has a title.
    info = nameOnlyInfo(p);
    info.localPath = p;
    info.id = stableLocalTrackId(p);

    QMediaMetaData meta;
    const QImage cover = embeddedCoverForFile(p, &meta, timeoutMs);
    if (const QString title = tagText(meta, QMediaMetaData::Title); !title.isEmpty())
        info.title = title;
    // The backend here reports a track's artist as the contributing artist;
    // other backends use the author.
    for (const auto key : {QMediaMetaData::Author, QMediaMetaData::ContributingArtist, QMediaMetaData::AlbumArtist}) {
        if (const QString artist = tagText(meta, key); !artist.isEmpty()) {
            info.artist = artist;
            break;
        }
    }
    if (const QString album = tagText(meta, QMediaMetaData::AlbumTitle); !album.isEmpty())
        info.album = album;
    info.coverUrl = cacheEmbeddedCover(cover, p);
    return info;
}
