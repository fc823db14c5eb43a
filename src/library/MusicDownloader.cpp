/*
 * Fetches one audio body at a time into a private cache folder and reports the outcome through
 * signals. An address the resolver recognises is first turned into a playable one; startDownload()
 * then drops the current transfer, answers from the cache when the target already exists, or
 * streams the reply into a ".part" file beside it. Bytes reach that file through writeAvailable(),
 * both while data arrives and once more at the end. Only a body that passes the closing checks is
 * renamed to its final name, so startDownload() takes the mere existence of that name as proof of
 * a complete file. The reply, part file, target path and byte count all describe the one current
 * transfer.
 */
#include "library/MusicDownloader.h"

#include "app/AppLog.h"
#include "app/SafeFile.h"
#include "service/MusicUrlResolver.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {

// The only keys that may appear in a cache file name; normalizedQuality() rejects anything else.
const QStringList& qualityKeys()
{
    static const QStringList keys = {QStringLiteral("standard"), QStringLiteral("hq"), QStringLiteral("sq"),
                                     QStringLiteral("hires"), QStringLiteral("dolby")};
    return keys;
}

} // namespace

MusicDownloader* MusicDownloader::instance()
{
    static std::unique_ptr<MusicDownloader> s(new MusicDownloader);
    return s.get();
}

MusicDownloader::MusicDownloader(QObject* parent)
    : QObject(parent)
{
    // Redirects are followed, but not from https down to http.
    m_manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

MusicDownloader::~MusicDownloader()
{
    cancel();
}

// Returns an empty string when the folder cannot be made ready, so each caller tests for that
// before building a path.
QString MusicDownloader::cacheDirectory()
{
    // In the user's own cache folder, never a shared temporary folder that
    // another user could create first or read.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/vadezavaz-avido");
    if (!SafeFile::ensurePrivateDir(path)) {
        qWarning().noquote() << "[MusicDownloader] 缓存目录不可用:" << path;
        return QString();
    }
    return path;
}

// Trims and lower-cases before the lookup: " SQ " gives "sq", an empty text falls back to "hq",
// and an unknown key such as "best" gives an empty string, which callers treat as a refusal.
QString MusicDownloader::normalizedQuality(const QString& quality)
{
    const QString key = quality.trimmed().toLower();
    if (key.isEmpty())
        return QStringLiteral("hq");
    return qualityKeys().contains(key) ? key : QString();
}

// Builds the name without checking that the file exists: id 42 with "SQ" gives "<folder>/42-sq".
// Empty when the quality is unknown or the folder is unavailable.
QString MusicDownloader::cachedAudioFilePath(int musicId, const QString& quality)
{
    const QString key = normalizedQuality(quality);
    if (key.isEmpty())
        return QString();
    const QString folder = cacheDirectory();
    if (folder.isEmpty())
        return QString();
    return QStringLiteral("%1/%2-%3").arg(folder).arg(musicId).arg(key);
}

void MusicDownloader::purgeCachedAudio(int musicId)
{
    if (musicId < 1)
        return;
    const QString folder = cacheDirectory();
    if (folder.isEmpty())
        return;
    // The anchor and the dash keep other ids out: for 42 this matches "42-sq" and "42-hq.part",
    // but not "142-sq" or "420-sq".
    const QRegularExpression pattern(
        QStringLiteral("^%1-.*$").arg(QRegularExpression::escape(QString::number(musicId))));
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        if (pattern.match(name).hasMatch())
            dir.remove(name);
    }
}

void MusicDownloader::purgeLegacyMd5CacheFiles()
{
    const QString folder = cacheDirectory();
    if (folder.isEmpty())
        return;
    // Matches names of exactly 32 lower-case hex digits, once a ".part" ending is cut off. Names
    // with an id and a quality contain a dash and never match, but the files startDownload() names
    // by address hash for ids below 1 do.
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{32}$"));
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        QString name = it.fileName();
        if (name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive))
            name.chop(5);
        if (digest.match(name).hasMatch())
            QFile::remove(path);
    }
}

void MusicDownloader::download(const QUrl& url, int musicId, const QString& quality)
{
    if (!MusicUrlResolver::isMusicFileApiUrl(url)) {
        startDownload(url, musicId, quality);
        return;
    }
    MusicUrlResolver::instance()->resolve(
        url, this, [this, musicId, quality](bool ok, const QUrl& playable, int, const QString& message) {
            if (ok)
                startDownload(playable, musicId, quality);
            else
                emit downloadError(message.isEmpty() ? QStringLiteral("播放地址解析失败") : message);
        });
}

void MusicDownloader::startDownload(const QUrl& url, int musicId, const QString& quality)
{
    // Must come first: it releases the old reply and part file before the members are reused for
    // the new target.
    cancel();
    m_bufferReady = false;
    m_written = 0;
    m_writeFailed = false;
    m_quality = normalizedQuality(quality);
    // Without a valid id the name comes from the address instead, so an unknown quality is no
    // obstacle there.
    if (m_quality.isEmpty() && musicId >= 1) {
        // Another quality's file must never stand in for this one.
        emit downloadError(QStringLiteral("未知的音质，不缓存"));
        return;
    }

    const QString folder = cacheDirectory();
    if (folder.isEmpty()) {
        emit downloadError(QStringLiteral("无法创建临时文件"));
        return;
    }
    if (musicId >= 1) {
        m_targetPath = cachedAudioFilePath(musicId, m_quality);
    } else {
        // The digest only serves as a file name: the same address maps to the same cache file.
        m_targetPath = folder + QLatin1Char('/')
            + QString::fromLatin1(
                QCryptographicHash::hash(url.toEncoded(QUrl::FullyEncoded), QCryptographicHash::Md5).toHex());
    }
    if (QFile::exists(m_targetPath)) {
        // A cache hit is reported before this call returns, so receivers must be connected
        // beforehand.
        emit downloadFinished(m_targetPath);
        return;
    }

    const QString partPath = m_targetPath + QStringLiteral(".part");
    // Each transfer starts from byte zero. Removing the leftover also matters for access rights,
    // since the permissions passed to open() apply only when the file is created.
    QFile::remove(partPath);
    m_partFile = new QFile(partPath, this);
    if (!m_partFile->open(QIODevice::WriteOnly, SafeFile::kUserOnly)) {
        emit downloadError(QStringLiteral("无法创建临时文件"));
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_reply = m_manager.get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &MusicDownloader::onDownloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &MusicDownloader::onReplyFinished);
    connect(m_reply, &QIODevice::readyRead, this, &MusicDownloader::onReadyRead);
}

// Moves everything the reply holds into the part file. Returns false only for a failed or short
// write; having nothing to write counts as success.
bool MusicDownloader::writeAvailable(QNetworkReply* reply)
{
    // An HTTP error body is never audio.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
        // The body is drained and dropped without marking a write failure; the reply's own error
        // is reported when it finishes.
        reply->readAll();
        return true;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty())
        return true;
    if (!m_partFile || !m_partFile->isOpen() || m_partFile->write(bytes) != bytes.size()) {
        m_writeFailed = true;
        return false;
    }
    m_written += bytes.size();
    return true;
}

void MusicDownloader::failTransfer(const QString& message)
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        // abort() emits finished() at once, so the reply is detached and m_reply cleared first;
        // otherwise onReplyFinished() would run and report a second outcome.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_partFile)
        m_partFile->close();
    emit downloadError(message);
}

void MusicDownloader::onReadyRead()
{
    if (!m_reply || !m_partFile)
        return;
    if (!writeAvailable(m_reply))
        failTransfer(QStringLiteral("写入缓存文件失败"));
}

void MusicDownloader::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!m_reply || !m_partFile)
        return;
    emit downloadProgress(bytesReceived, bytesTotal);
    // Fires once per transfer, at 30 percent: with 10,000,000 bytes announced, from 3,000,000 on.
    // An unknown total is not positive, so then it never fires. The path handed out is the ".part"
    // name, which disappears once the final rename succeeds.
    if (bytesTotal > 0 && !m_bufferReady && double(bytesReceived) / double(bytesTotal) >= 0.3) {
        const QString partPath = m_targetPath + QStringLiteral(".part");
        if (QFile::exists(partPath)) {
            m_bufferReady = true;
            emit bufferReady(partPath);
        }
    }
}

void MusicDownloader::onReplyFinished()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        emit downloadError(reply->errorString());
        return; // the ".part" file keeps what arrived
    }
    const QString partPath = m_targetPath + QStringLiteral(".part");
    // Bytes may still be waiting in the reply after the last readyRead, so they are written before
    // the size is judged.
    bool written = m_partFile && m_partFile->isOpen() && writeAvailable(reply);
    if (m_partFile) {
        // flush() stands first so that it runs even after a failed write. Buffered bytes must
        // reach the file before its size is compared with m_written.
        written = m_partFile->flush() && written;
        m_partFile->close();
        delete m_partFile;
        m_partFile = nullptr;
    }
    // A missing header reads as 0, which skips the length comparison. With 5000 announced and 4096
    // written, the transfer fails as incomplete.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    QString failure;
    if (!written || m_writeFailed)
        failure = QStringLiteral("写入缓存文件失败");
    else if (!QFile::exists(partPath))
        failure = QStringLiteral("缓存临时文件丢失");
    else if (m_written == 0 || QFileInfo(partPath).size() != m_written)
        failure = QStringLiteral("下载内容为空或不完整");
    else if (announced > 0 && announced != m_written)
        failure = QStringLiteral("下载内容为空或不完整");
    if (!failure.isEmpty()) {
        emit downloadError(failure);
        return;
    }
    // One atomic step from the complete ".part" file to the final name
    // (replacing an older copy).
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0) {
        emit downloadError(QStringLiteral("写入完整缓存失败"));
        return;
    }
    emit downloadFinished(m_targetPath);
}

// Ends the transfer without any signal and can be called when nothing is running. The ".part" file
// stays on disk and m_targetPath keeps its value.
void MusicDownloader::cancel()
{
    qDebug() << "[MusicDownloader] cancel called";
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_partFile) {
        if (m_partFile->isOpen())
            m_partFile->close();
        delete m_partFile;
        m_partFile = nullptr;
    }
    m_bufferReady = false;
}

// Unlike cancel(), this also deletes the partial file and reports an error. The removal follows
// cancel() because that closes the file, and some platforms refuse to delete an open one.
void MusicDownloader::abortOversizeDownload()
{
    const QString partPath = m_targetPath.isEmpty() ? QString() : m_targetPath + QStringLiteral(".part");
    cancel();
    if (!partPath.isEmpty())
        QFile::remove(partPath);
    emit downloadError(QStringLiteral("下载已取消"));
}
