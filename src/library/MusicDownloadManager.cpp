/*
 * Downloads songs one at a time from a queue. startNext() takes the first item and brings its
 * audio from the cache or the network into a part file; completeFromPart() picks the name and asks
 * for lyrics, finalizeDownload() moves the file into place and records it, and finishCurrent()
 * reports the outcome and schedules the next item. The current item, the active flag and the part
 * file belong to that one item. Each start, end and cancellation of an item advances m_attempt,
 * and the address and lyrics answers are dropped when their number no longer matches.
 */
#include "library/MusicDownloadManager.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/SafeFile.h"
#include "i18n/I18n.h"
#include "library/LibraryWriteReason.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "service/ApiClient.h"
#include "service/ApiReply.h"
#include "service/MusicUrlResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

MusicDownloadManager* g_instance = nullptr;

// Mode 0644, used for the lyrics files: the owner writes, everyone may read.
constexpr QFileDevice::Permissions kUserFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Moves `from` over `to` in one step: an earlier file at `to` stays whole
// until the new one replaces it.
bool replaceFile(const QString& from, const QString& to)
{
    // Unlike QFile::rename(), this replaces an existing target. Both paths lie in the download
    // folder, as a rename cannot cross file systems.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

MusicDownloadManager* MusicDownloadManager::instance()
{
    if (!g_instance) {
        g_instance = new MusicDownloadManager;
        // Nothing of this run is under way yet: every "<id>.part" is left over.
        g_instance->removeStalePartFiles();
        // Gone with the application object, while the network stack still stands.
        qAddPostRoutine([] {
            delete g_instance;
            g_instance = nullptr;
        });
    }
    return g_instance;
}

MusicDownloadManager::MusicDownloadManager(QObject* parent)
    : QObject(parent)
    , m_manager(new VeskNetworkAccessManager(this))
{
    // Redirects may not lead from https to plain http.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Each sign of data starts the timer anew, so it fires only after a full timeout of silence,
    // however long the whole transfer takes.
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &MusicDownloadManager::onStalled);
}

MusicDownloadManager::~MusicDownloadManager()
{
    // Leaves no partial file behind and no reply that could call into a destroyed object.
    abortCurrentTransfer();
}

void MusicDownloadManager::setApiClient(ApiClient* client)
{
    m_apiClient = client;
}

QString MusicDownloadManager::downloadDir() const
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/VezoRivev");
    // Done at each call, so a folder deleted while the program runs comes back with the next use.
    QDir().mkpath(dir);
    return dir;
}

bool MusicDownloadManager::isDownloaded(int musicId) const
{
    const QString path = PlaylistDatabase::instance()->getDownloadFilePath(musicId);
    // The record alone is not enough: a song whose file was deleted counts as missing and can be
    // downloaded again.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool MusicDownloadManager::isPending(int musicId) const
{
    if (musicId <= 0)
        return false;
    // startNext() takes an item out of the queue when it becomes current, so both places have to
    // be checked.
    if (m_active && m_current.id == musicId)
        return true;
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [musicId](const MusicInfo& m) { return m.id == musicId; });
}

bool MusicDownloadManager::hasPendingDownloads() const
{
    return (m_active && m_current.id > 0) || !m_queue.isEmpty();
}

QList<MusicInfo> MusicDownloadManager::pendingDownloads() const
{
    QList<MusicInfo> result;
    // finalizeDownload() announces the new record while the item is still current. Without this
    // check a listener would see the song as pending and as downloaded at the same time.
    if (m_active && m_current.id > 0 && !isDownloaded(m_current.id))
        result.append(m_current);
    for (const MusicInfo& m : m_queue) {
        if (!isDownloaded(m.id))
            result.append(m);
    }
    return result;
}

bool MusicDownloadManager::isActiveDownload(int musicId) const
{
    return m_active && m_current.id == musicId;
}

qint64 MusicDownloadManager::progressReceived(int musicId) const
{
    return isActiveDownload(musicId) ? m_bytesReceived : 0;
}

qint64 MusicDownloadManager::progressTotal(int musicId) const
{
    return isActiveDownload(musicId) ? m_bytesTotal : 0;
}

QString MusicDownloadManager::failureReason(int musicId) const
{
    // At most one entry per id exists, because finishCurrent() forgets the earlier failure before
    // it adds a new one.
    for (const Failure& failure : m_failed) {
        if (failure.music.id == musicId)
            return failure.reason;
    }
    return QString();
}

bool MusicDownloadManager::forgetFailure(int musicId)
{
    // True when an entry was dropped, which tells cancelDownload() that there is a change to
    // announce.
    return m_failed.removeIf([musicId](const Failure& f) { return f.music.id == musicId; }) > 0;
}

QString MusicDownloadManager::partPath(int musicId) const
{
    return downloadDir() + QLatin1Char('/') + QString::number(musicId) + QStringLiteral(".part");
}

void MusicDownloadManager::removeStalePartFiles()
{
    // Only names that partPath() can produce are removed: "123.part" matches, "notes.part" belongs
    // to someone else and stays. Links and the file of the running transfer stay as well.
    static const QRegularExpression own(QStringLiteral("^[0-9]+\\.part$"));
    const QDir dir(downloadDir());
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (!own.match(entry.fileName()).hasMatch() || entry.isSymLink() || path == m_tempPath)
            continue;
        if (!QFile::remove(path))
            qWarning() << "[MusicDownloadManager] cannot remove a stale partial file:" << path;
    }
}

bool MusicDownloadManager::downloadMusic(const MusicInfo& music)
{
    // A song with a local path already lies on the disk, and ids below 1 do not belong to the
    // service's songs.
    if (music.id <= 0 || !music.localPath.isEmpty())
        return false;
    // False means "not queued", not "failed": for a song that is already there, the completion
    // signal goes out before the return.
    if (isDownloaded(music.id)) {
        forgetFailure(music.id);
        Q_EMIT downloadCompleted(music.id);
        Q_EMIT downloadsChanged();
        return false;
    }
    if (isPending(music.id))
        return false;
    forgetFailure(music.id);
    m_queue.append(music);
    Q_EMIT downloadsChanged();
    // On the next turn: the caller hears that the item was queued before
    // anything of its outcome, even when a cached copy finishes at once.
    if (!m_active)
        scheduleNext();
    return true;
}

int MusicDownloadManager::enqueueAll(const QList<MusicInfo>& list)
{
    if (list.isEmpty())
        return 0;
    // Holds every id that is pending and grows with each one queued, so a repeated song enters
    // once. With 7 pending, the list 5, 5, 7 queues a single 5 and returns 1.
    QSet<int> skip;
    if (m_active && m_current.id > 0)
        skip.insert(m_current.id);
    for (const MusicInfo& m : std::as_const(m_queue))
        skip.insert(m.id);
    // Collected once up front, so that a long list costs one database read instead of one for each
    // song.
    QSet<int> downloaded;
    for (const MusicInfo& record : PlaylistDatabase::instance()->getDownloads()) {
        if (!record.localPath.isEmpty() && QFileInfo(record.localPath).isFile())
            downloaded.insert(record.id);
    }

    int queued = 0;
    for (const MusicInfo& m : list) {
        if (m.id < 1 || !m.localPath.isEmpty() || downloaded.contains(m.id) || skip.contains(m.id))
            continue;
        skip.insert(m.id);
        forgetFailure(m.id);
        m_queue.append(m);
        ++queued;
    }
    // One signal covers the whole batch.
    if (queued > 0) {
        Q_EMIT downloadsChanged();
        if (!m_active)
            scheduleNext();
    }
    return queued;
}

void MusicDownloadManager::cancelDownload(int musicId)
{
    if (musicId < 1)
        return;
    // An id is never failed and pending at once, since queuing it forgets the failure. Dropping
    // the failure is therefore all there is to do, and no cancellation is announced.
    if (forgetFailure(musicId)) {
        Q_EMIT downloadsChanged();
        return;
    }
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).id == musicId) {
            m_queue.removeAt(i);
            Q_EMIT downloadCancelled(musicId);
            Q_EMIT downloadsChanged();
            return;
        }
    }
    if (!isActiveDownload(musicId))
        return;
    // The transfer is stopped and the state cleared before the signals go out, so listeners find
    // the item gone. The new attempt number makes a late answer from the address resolver fall
    // through.
    abortCurrentTransfer();
    m_current = MusicInfo();
    m_active = false;
    ++m_attempt;
    Q_EMIT downloadCancelled(musicId);
    Q_EMIT downloadsChanged();
    scheduleNext();
}

void MusicDownloadManager::cancelCurrent()
{
    // Unlike cancelDownload(), this sends no signal and schedules nothing; the queue stays as it
    // is.
    if (!m_active)
        return;
    abortCurrentTransfer();
    m_current = MusicInfo();
    m_active = false;
    ++m_attempt;
}

void MusicDownloadManager::scheduleNext()
{
    // Through the event loop: a long run of cached items never deepens the stack.
    if (m_nextScheduled)
        return;
    // Keeps at most one queued call to startNext(), however many places ask for the next item.
    m_nextScheduled = true;
    QMetaObject::invokeMethod(this, &MusicDownloadManager::startNext, Qt::QueuedConnection);
}

void MusicDownloadManager::startNext()
{
    // Reset before any work, because an item that ends at once schedules its successor from within
    // this call.
    m_nextScheduled = false;
    if (m_active)
        return;
    if (m_queue.isEmpty()) {
        m_current = MusicInfo();
        return;
    }
    // Set before the signal below, so that a listener adding a song finds the manager busy and
    // does not schedule another start.
    m_active = true;
    m_current = m_queue.takeFirst();
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    // Remembered across the signal: if this is attempt 7 and a listener cancels the item,
    // m_attempt is 8 afterwards and the work below must not begin.
    const quint64 attempt = ++m_attempt;
    Q_EMIT downloadsChanged();
    if (attempt != m_attempt)
        return; // a listener cancelled it

    // The song may have been recorded since it was queued, so the check is made again.
    if (isDownloaded(m_current.id)) {
        finishCurrent(true, QString());
        return;
    }
    const QString cachePath = MusicDownloader::cachedAudioFilePath(m_current.id, QStringLiteral("hq"));
    const QFileInfo cache(cachePath);
    // An empty cache file counts as no copy, and the song comes from the network.
    if (!cachePath.isEmpty() && cache.isFile() && cache.size() > 0)
        copyCachedToDownload(cachePath);
    else
        startNetworkDownload();
}

void MusicDownloadManager::copyCachedToDownload(const QString& cachePath)
{
    const QString temp = partPath(m_current.id);
    // QFile::copy() refuses to overwrite, so a leftover would make the copy fail.
    QFile::remove(temp);
    // Comparing the sizes catches a copy that came out short.
    if (!QFile::copy(cachePath, temp) || QFileInfo(temp).size() != QFileInfo(cachePath).size()) {
        QFile::remove(temp);
        finishCurrent(false, I18n::text("downloadCopyFailed"));
        return;
    }
    // From here on a cancellation finds the part file and removes it.
    m_tempPath = temp;
    completeFromPart(temp, QString());
}

void MusicDownloadManager::startNetworkDownload()
{
    const QUrl url(QStringLiteral("%1/api/music/file/%2").arg(QString::fromUtf8(Theme::kApiBase)).arg(m_current.id));
    // The service's own file address has to be turned into a playable one first; another address
    // is used directly.
    if (!MusicUrlResolver::isMusicFileApiUrl(url)) {
        startNetworkDownloadResolved(url);
        return;
    }
    // The answer may come after the item was cancelled or another one has started; the captured
    // number tells them apart.
    const quint64 attempt = m_attempt;
    MusicUrlResolver::instance()->resolve(
        url, this, [this, attempt](bool ok, const QUrl& playable, int, const QString& error) {
            if (attempt != m_attempt || !m_active)
                return; // cancelled or finished meanwhile
            if (ok)
                startNetworkDownloadResolved(playable);
            else
                finishCurrent(false,
                              error.isEmpty() ? I18n::text("playUrlResolveFailed") : error);
        });
}

void MusicDownloadManager::startNetworkDownloadResolved(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The resolved address comes from outside this class, so anything but http or https ends the
    // item before a file is created.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        finishCurrent(false, I18n::text("playUrlResolveFailed"));
        return;
    }
    m_tempPath = partPath(m_current.id);
    QFile::remove(m_tempPath);
    m_tempFile = new QFile(m_tempPath, this);
    if (!m_tempFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete std::exchange(m_tempFile, nullptr);
        m_tempPath.clear();
        finishCurrent(false, I18n::text("downloadCreateFileFailed"));
        return;
    }
    m_bytesWritten = 0;
    m_writeFailed = false;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &MusicDownloadManager::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &MusicDownloadManager::onNetworkProgress);
    connect(m_reply, &QNetworkReply::finished, this, &MusicDownloadManager::onNetworkFinished);
    // Started with the request, so a server that never answers at all counts as stalled too.
    m_stallTimer.start(m_stallTimeoutMs);
}

bool MusicDownloadManager::writeAvailable(QNetworkReply* reply)
{
    // Returns false without setting m_writeFailed: onReadyRead() treats only a false with that
    // flag set as a failed write.
    if (!reply || !m_tempFile || !m_tempFile->isOpen())
        return false;
    while (reply->bytesAvailable() > 0) {
        // Pieces of at most 256 KiB keep the extra memory small, whatever amount the reply has
        // buffered.
        const QByteArray chunk = reply->read(256 * 1024);
        if (chunk.isEmpty())
            break;
        // A short write counts as a failure as well, as on a full disk.
        if (m_tempFile->write(chunk) != chunk.size()) {
            m_writeFailed = true;
            return false;
        }
        m_bytesWritten += chunk.size();
    }
    return true;
}

void MusicDownloadManager::onReadyRead()
{
    m_stallTimer.start(m_stallTimeoutMs);
    if (!writeAvailable(m_reply) && m_writeFailed) {
        // Logged before the abort, which deletes the file object and clears the path.
        qWarning() << "[MusicDownloadManager] write failed:" << m_tempPath << m_tempFile->errorString();
        abortCurrentTransfer();
        finishCurrent(false, I18n::text("downloadWriteFailed"));
        return;
    }
    // The reply's progress reports are rate-limited; what has been written counts too.
    m_bytesReceived = qMax(m_bytesReceived, m_bytesWritten);
}

void MusicDownloadManager::onNetworkProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    m_stallTimer.start(m_stallTimeoutMs);
    if (m_current.id <= 0)
        return;
    // The total is -1 while the server has announced no length. It is passed on unchanged, so
    // listeners have to expect it.
    m_bytesReceived = bytesReceived;
    m_bytesTotal = bytesTotal;
    Q_EMIT downloadProgress(m_current.id, bytesReceived, bytesTotal);
}

void MusicDownloadManager::onStalled()
{
    // Only the audio transfer is watched here; the lyrics request carries a timeout of its own.
    if (!m_reply)
        return;
    qWarning() << "[MusicDownloadManager] transfer stalled:" << m_current.id << AppLog::msText(m_stallTimeoutMs);
    abortCurrentTransfer();
    finishCurrent(false, I18n::text("downloadStalled"));
}

void MusicDownloadManager::onNetworkFinished()
{
    if (!m_reply)
        return; // abandoned
    // Taken out of the member first, so nothing below can abort a reply that has ended. Its
    // deletion waits for the event loop, since the reply is still sending this signal.
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();
    m_stallTimer.stop();

    // Copes with a missing file object or path, so every failure below can use it whatever has
    // been set up.
    auto dropTemp = [this] {
        if (m_tempFile) {
            m_tempFile->close();
            delete std::exchange(m_tempFile, nullptr);
        }
        if (!m_tempPath.isEmpty())
            QFile::remove(std::exchange(m_tempPath, QString()));
    };

    if (reply->error() != QNetworkReply::NoError) {
        const QString text = failureText(reply);
        dropTemp();
        finishCurrent(false, text);
        return;
    }
    if (!m_tempFile || !m_tempFile->isOpen()) {
        dropTemp();
        finishCurrent(false, I18n::text("downloadWriteFailed"));
        return;
    }
    // The reply may still hold bytes that no readyRead delivered. Flushing pushes buffered data
    // out now, so that a full disk shows up before the file is taken as complete.
    const bool written = writeAvailable(reply) && m_tempFile->flush();
    m_tempFile->close();
    const bool closed = m_tempFile->error() == QFileDevice::NoError;
    if (!written || !closed) {
        dropTemp();
        finishCurrent(false, I18n::text("downloadWriteFailed"));
        return;
    }
    bool lengthKnown = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    const bool encoded = reply->hasRawHeader("Content-Encoding");
    // With a content encoding the announced length counts the packed bytes, not the written ones,
    // and cannot be compared. Without one, 5000000 announced and 4200000 written is an incomplete
    // download. An empty body fails in either case.
    if (m_bytesWritten == 0 || (lengthKnown && !encoded && announced != m_bytesWritten)) {
        dropTemp();
        finishCurrent(false, I18n::instance()->tr(m_bytesWritten == 0 ? QStringLiteral("downloadEmpty")
                                                                      : QStringLiteral("downloadIncomplete")));
        return;
    }
    // Only the file object goes. The path stays set, so a cancellation during the lyrics request
    // still removes the part file.
    delete std::exchange(m_tempFile, nullptr);

    const QString hint = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    completeFromPart(m_tempPath, hint);
}

QString MusicDownloadManager::failureText(QNetworkReply* reply) const
{
    // The reply's own text names the address, which may carry a signature.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is 0 when no HTTP answer arrived, and below 400 when the connection broke after a
    // good one; both are network trouble, not a refusal by the server.
    if (status < 400) {
        // Nor are Qt's own words in the interface's language.
        switch (reply->error()) {
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return I18n::text("downloadIncomplete");
        default:
            return I18n::text("networkErrorRetry");
        }
    }
    // The server chooses this phrase, so its length is limited. Status 404 gives "404 Not Found",
    // or just "404" when the phrase is empty.
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().left(80).trimmed();
    return I18n::text("downloadHttpError")
        .arg(phrase.isEmpty() ? QString::number(status) : QStringLiteral("%1 %2").arg(status).arg(phrase));
}

void MusicDownloadManager::completeFromPart(const QString& part, const QString& hint)
{
    const QString extension = detectAudioExtension(part, hint);
    // The same audio saved by an earlier attempt that the library could not
    // list is taken up again instead of being written a second time.
    QString finalPath = unlistedCopy(m_current, extension, part);
    // The base is the path without the dot and extension, so a copy found as "A - B.flac" loses
    // five characters and its lyrics go to "A - B.lrc".
    const QString base = finalPath.isEmpty()
        ? downloadDir() + QLatin1Char('/') + targetBaseName(m_current, extension)
        : finalPath.chopped(extension.size() + 1);
    if (finalPath.isEmpty())
        finalPath = base + QLatin1Char('.') + extension;
    // Without a client the lyrics are left out and the audio is finished at once.
    if (!m_apiClient) {
        finishFromPart(part, finalPath);
        return;
    }
    // The track record carries the lyrics.
    const QUrl url(
        QStringLiteral("%1/api/music/info/%2").arg(QString::fromUtf8(Theme::kApiBase)).arg(m_current.id));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The stall timer has stopped by now, so the request needs its own limit or a silent server
    // would hold up the queue.
    request.setTransferTimeout(m_stallTimeoutMs);
    QNetworkReply* reply = m_manager->get(request);
    m_lyricsReply = reply;
    const quint64 attempt = m_attempt;
    const QString lyricsPath = base + QStringLiteral(".lrc");
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt, part, finalPath, lyricsPath] {
        reply->deleteLater();
        // An answer counts only if it is still the awaited one and the item has not changed;
        // otherwise the captured paths belong to an item that is over.
        if (reply != m_lyricsReply || attempt != m_attempt)
            return;
        m_lyricsReply = nullptr;
        ApiReply answer(reply);
        const ApiReply::Outcome outcome = answer.plainOutcome();
        const QJsonValue lyrics =
            outcome.root.value(QLatin1String("data")).toObject().value(QLatin1String("lyrics"));
        if (!outcome.ok) {
            // The audio is whole: it is kept, without lyrics.
            qWarning() << "[MusicDownloadManager] lyrics not fetched:" << m_current.id << outcome.message;
        } else if (lyrics.isString() && !lyrics.toString().trimmed().isEmpty()) {
            QString error;
            // The lyrics are written before the audio moves. A failed fetch is tolerated, but a
            // failed write ends the item: the audio has to go into the same folder.
            if (!SafeFile::write(lyricsPath, lyrics.toString().toUtf8(), kUserFile, &error)) {
                qWarning() << "[MusicDownloadManager] cannot save lyrics:" << lyricsPath << error;
                QFile::remove(part);
                m_tempPath.clear();
                finishCurrent(false, I18n::text("downloadSaveFailed"));
                return;
            }
        }
        finishFromPart(part, finalPath);
    });
}

void MusicDownloadManager::finishFromPart(const QString& part, const QString& finalPath)
{
    QString error;
    const bool ok = finalizeDownload(m_current, part, finalPath, &error);
    // After a failed move this deletes the part file. When only the recording failed, the file
    // already bears its final name and is not touched here.
    if (!ok)
        QFile::remove(part);
    m_tempPath.clear();
    finishCurrent(ok, error);
}

namespace {

// Both are regular files with the same bytes.
bool sameContent(const QString& a, const QString& b)
{
    const QFileInfo ia(a);
    const QFileInfo ib(b);
    // Files of different size are told apart without reading them. A link at the first path is
    // refused, because the caller would take it over as its own file.
    if (!ia.isFile() || ia.isSymLink() || !ib.isFile() || ia.size() != ib.size())
        return false;
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 65536;
    while (!fa.atEnd()) {
        const QByteArray chunk = fa.read(kChunk);
        // An empty read before the end is a read error and counts as a difference.
        if (chunk.isEmpty() || chunk != fb.read(kChunk))
            return false;
    }
    return true;
}

} // namespace

QString MusicDownloadManager::unlistedCopy(const MusicInfo& music, const QString& extension, const QString& part) const
{
    const QString name = sanitizeFileName(QStringLiteral("%1 - %2").arg(music.artist, music.title));
    const QString dir = QDir(downloadDir()).absolutePath();
    // Files recorded for other songs are out of bounds even when their bytes are the same, or two
    // records would share one file.
    QSet<QString> othersFiles;
    for (const MusicInfo& record : PlaylistDatabase::instance()->getDownloads()) {
        if (record.id != music.id)
            othersFiles.insert(record.localPath);
    }
    // Tries the two names targetBaseName() can give, such as "A - B.mp3" and "A - B (42).mp3" for
    // id 42.
    for (const QString& suffix : {QString(), QStringLiteral(" (%1)").arg(music.id)}) {
        const QString path = dir + QLatin1Char('/') + fitFileName(name, suffix, extension) + QLatin1Char('.') + extension;
        if (!othersFiles.contains(path) && sameContent(path, part))
            return path;
    }
    return QString();
}

QString MusicDownloadManager::targetBaseName(const MusicInfo& music, const QString& extension) const
{
    const QString name = sanitizeFileName(QStringLiteral("%1 - %2").arg(music.artist, music.title));
    const QString plain = fitFileName(name, QString(), extension);
    const QString withId = fitFileName(name, QStringLiteral(" (%1)").arg(music.id), extension);
    // A name that belongs to another track's download, or to a file that is
    // not this track's download, gets this track's id: two tracks with the
    // same artist and title never share a file, and no one else's file is replaced.
    const QString dir = QDir(downloadDir()).absolutePath();
    const QString plainPath = dir + QLatin1Char('/') + plain + QLatin1Char('.') + extension;
    // A song whose own record names this file keeps the plain name and replaces its earlier
    // download.
    if (QFileInfo::exists(plainPath) && PlaylistDatabase::instance()->getDownloadFilePath(music.id) != plainPath)
        return withId;
    for (const MusicInfo& record : PlaylistDatabase::instance()->getDownloads()) {
        const QFileInfo file(record.localPath);
        // The extension is left out of the comparison on purpose: another song's "A - B.flac"
        // turns this one into "A - B (42).mp3", since both would otherwise write "A - B.lrc".
        // Recorded files count even if they are gone from the disk.
        if (record.id != music.id && file.completeBaseName() == plain && file.absolutePath() == dir)
            return withId;
    }
    return plain;
}

bool MusicDownloadManager::finalizeDownload(const MusicInfo& music, const QString& sourcePath,
                                            const QString& finalPath, QString* error)
{
    if (sourcePath != finalPath && !replaceFile(sourcePath, finalPath)) {
        qWarning() << "[MusicDownloadManager] cannot move the download into place:" << finalPath;
        *error = I18n::text("downloadSaveFailed");
        return false;
    }
    // A download is done once it is listed. The file stays where it is, and
    // the next attempt finds it there (unlistedCopy).
    PlaylistDatabase* library = PlaylistDatabase::instance();
    if (!library->recordDownload(music, finalPath)) {
        *error = I18n::text("downloadNotListed").arg(QDir::toNativeSeparators(finalPath), LibraryWriteReason::text(library));
        return false;
    }
    Q_EMIT downloadsChanged();
    return true;
}

void MusicDownloadManager::finishCurrent(bool ok, const QString& message)
{
    // All state is cleared before the signals, so a listener that asks finds the item no longer
    // pending and may queue it again.
    const MusicInfo music = std::exchange(m_current, MusicInfo());
    const int id = music.id;
    m_active = false;
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    ++m_attempt;
    m_stallTimer.stop();
    if (ok) {
        Q_EMIT downloadCompleted(id);
    } else if (id > 0) {
        forgetFailure(id);
        // Newest first, so shrinking the list drops the oldest failures.
        m_failed.prepend({music, message});
        if (m_failed.size() > kMaxFailedKept)
            m_failed.resize(kMaxFailedKept);
        Q_EMIT downloadFailed(id, message);
    }
    Q_EMIT downloadsChanged();
    // Called on success and failure alike, so one bad item never stops the queue.
    scheduleNext();
}

void MusicDownloadManager::abortCurrentTransfer()
{
    m_stallTimer.stop();
    // The members are emptied before the replies are aborted, so no handler can find a reply that
    // is being torn down.
    for (QNetworkReply* reply : {std::exchange(m_reply, nullptr), std::exchange(m_lyricsReply, nullptr)}) {
        if (!reply)
            continue;
        // Must come before abort(), which emits finished() at once: onNetworkFinished() would
        // otherwise report a cancelled download as failed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_tempFile) {
        m_tempFile->close();
        delete std::exchange(m_tempFile, nullptr);
    }
    if (!m_tempPath.isEmpty())
        QFile::remove(std::exchange(m_tempPath, QString()));
    m_bytesReceived = 0;
    m_bytesTotal = 0;
}

QString MusicDownloadManager::detectAudioExtension(const QString& filePath, const QString& hint)
{
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly)) {
        // The first bytes decide when the file can be read; the content type is consulted only
        // when it cannot be opened.
        const QByteArray head = file.read(16);
        if (head.startsWith("fLaC"))
            return QStringLiteral("flac");
        // RIFF is a container for several formats, so the type at bytes 8 to 11 has to say WAVE as
        // well.
        if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
            return QStringLiteral("wav");
        if (head.startsWith("OggS"))
            return QStringLiteral("ogg");
        return QStringLiteral("mp3");
    }
    const QString h = hint.toLower();
    if (h.contains(QLatin1String("flac")))
        return QStringLiteral("flac");
    if (h.contains(QLatin1String("wav")))
        return QStringLiteral("wav");
    if (h.contains(QLatin1String("ogg")))
        return QStringLiteral("ogg");
    if (h.contains(QLatin1String("aac")))
        return QStringLiteral("aac");
    if (h.contains(QLatin1String("m4a")) || h.contains(QLatin1String("mp4")))
        return QStringLiteral("m4a");
    return QStringLiteral("mp3");
}

QString MusicDownloadManager::downloadFileName(const MusicInfo& music, const QString& extension)
{
    const QString name = sanitizeFileName(QStringLiteral("%1 - %2").arg(music.artist, music.title));
    return fitFileName(name, QString(), extension) + QLatin1Char('.') + extension;
}

QString MusicDownloadManager::fitFileName(const QString& name, const QString& suffix, const QString& extension)
{
    // File systems count a name in bytes. The cut leaves room for the longer
    // of ".<ext>" and the lyrics file's name while it is written (".lrc" in
    // a temporary ".<name>.XXXXXX"), so the track and its lyrics share a name.
    const qsizetype tail = std::max<qsizetype>(1 + extension.toUtf8().size(), 4 + 8);
    // With the extension "mp3" the tail is 12, the larger of 4 and 12. For the suffix " (42)",
    // five bytes long, the name may use kMaxFileNameBytes - 17 bytes.
    const qsizetype budget = kMaxFileNameBytes - suffix.toUtf8().size() - tail;
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        // A character stored as two UTF-16 units is measured and kept as one: with three bytes
        // left, a four-byte emoji is dropped whole instead of leaving half of it.
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype bytes = QStringView(name).mid(end, units).toUtf8().size();
        if (used + bytes > budget)
            break;
        used += bytes;
        end += units;
    }
    // The suffix goes on after the cut, so the id survives however long the name is.
    return name.left(end) + suffix;
}

QString MusicDownloadManager::sanitizeFileName(const QString& name)
{
    // Path separators, characters that some file systems reserve and control characters each
    // become an underscore: "a/b: c?" turns into "a_b_ c_", so a title cannot lead into another
    // folder.
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f\\x7f]"));
    return SafeFile::withoutBidiControls(name).replace(unsafe, QStringLiteral("_"));
}
