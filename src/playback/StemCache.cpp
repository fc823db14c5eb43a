/*
 * Turns a track id and chunk index into file paths and judges from the disk alone which stems can
 * be reused. Saving and restoring meet in the manifest: saveChunkManifest writes one without
 * checking for the audio, and loadCachedStems later scans for manifests and keeps a chunk only if
 * both its audio files pass the freshness test. The object holds just the root and the id, so
 * every answer reflects the disk at the time of the call.
 */
#include "playback/StemCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

// Pads to at least three digits: 7 gives "007", while 1234 stays "1234".
QString numbered(const char* pattern, int index)
{
    return QString::fromLatin1(pattern).arg(index, 3, 10, QLatin1Char('0'));
}

} // namespace

QString StemCache::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/stem-cache");
}

QString StemCache::musicCacheDir() const
{
    return m_root + QLatin1Char('/') + QString::number(m_musicId);
}

QString StemCache::chunkManifestPath(int index) const
{
    return musicCacheDir() + numbered("/chunk-%1.json", index);
}

QString StemCache::chunkVocalsPath(int index) const
{
    return musicCacheDir() + numbered("/vocals-chunk-%1.mp3", index);
}

QString StemCache::chunkAccompanimentPath(int index) const
{
    return musicCacheDir() + numbered("/accompaniment-chunk-%1.mp3", index);
}

QString StemCache::fullTrackPath(bool vocals) const
{
    return musicCacheDir() + (vocals ? QStringLiteral("/full-vocals.mp3") : QStringLiteral("/full-accompaniment.mp3"));
}

bool StemCache::isFreshCacheFile(const QString& path, const QDateTime& now)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < 1)
        return false;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return true;
    // The limit is exclusive, and a modification time later than `now` gives a negative age, which
    // counts as fresh.
    return modified.msecsTo(now) < kFreshForMs;
}

bool StemCache::chunkFilesUsable(int index) const
{
    return isFreshCacheFile(chunkVocalsPath(index)) && isFreshCacheFile(chunkAccompanimentPath(index));
}

bool StemCache::fullTracksUsable() const
{
    return isFreshCacheFile(fullTrackPath(true)) && isFreshCacheFile(fullTrackPath(false));
}

int StemCache::boundedCount(const QVariant& value)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    // A value that doesn't convert fails `ok`; 10000 converts but is out of range, so both give 0.
    return ok && isValidIndex(n) ? int(n) : 0;
}

bool StemCache::saveChunkManifest(int index, const QVariantMap& record, int totalChunks) const
{
    // Keys missing from the record become empty strings or 0. Without both times the range is 0 to
    // 0, which loadCachedStems rejects.
    const QJsonObject manifest{
        {QStringLiteral("accompanimentUrl"), record.value(QStringLiteral("accompanimentUrl")).toString()},
        {QStringLiteral("endSec"), record.value(QStringLiteral("endSec")).toDouble()},
        {QStringLiteral("index"), index},
        {QStringLiteral("startSec"), record.value(QStringLiteral("startSec")).toDouble()},
        {QStringLiteral("totalChunks"),
         std::max(boundedCount(record.value(QStringLiteral("totalChunks"))), totalChunks)},
        {QStringLiteral("vocalsUrl"), record.value(QStringLiteral("vocalsUrl")).toString()},
    };
    // QSaveFile doesn't create folders; if this fails, the open below fails too and reports it.
    QDir().mkpath(musicCacheDir());
    QSaveFile file(chunkManifestPath(index));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // Only the commit replaces the manifest, so a failed write leaves the previous one intact.
    return file.commit();
}

StemCache::Restored StemCache::loadCachedStems() const
{
    Restored restored;
    const QDir dir(musicCacheDir());
    if (!dir.exists())
        return restored;
    const QStringList names =
        dir.entryList({QStringLiteral("chunk-*.json")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (file.size() > kMaxManifestBytes || !file.open(QIODevice::ReadOnly))
            continue;
        // Malformed JSON yields an empty object, which the index check then skips.
        const QJsonObject manifest = QJsonDocument::fromJson(file.read(kMaxManifestBytes)).object();
        const QJsonValue indexValue = manifest.value(QLatin1String("index"));
        if (!indexValue.isDouble())
            continue;
        const double rawIndex = indexValue.toDouble();
        // The sign is tested on the double because -0.5 truncates to 0 and would pass as a valid
        // index.
        if (!std::isfinite(rawIndex) || !isValidIndex(qint64(rawIndex)) || rawIndex < 0)
            continue;
        const int index = int(rawIndex);
        const double startSec = manifest.value(QLatin1String("startSec")).toDouble();
        const double endSec = manifest.value(QLatin1String("endSec")).toDouble();
        if (!(startSec < endSec) || !chunkFilesUsable(index))
            continue;
        QVariantMap record = manifest.toVariantMap();
        record.insert(QStringLiteral("index"), index);
        // The key comes from the JSON, not the file name; if two manifests share an index, the
        // later name wins.
        restored.readyChunks.insert(index, record);
        restored.totalChunks =
            std::max(restored.totalChunks, boundedCount(manifest.value(QLatin1String("totalChunks")).toVariant()));
    }
    // With three ready chunks and no usable stored total, the result is 3.
    restored.totalChunks = std::max(restored.totalChunks, int(restored.readyChunks.size()));
    return restored;
}

void StemCache::removeChunk(int index) const
{
    // Restoring starts from manifests, so once this one is gone, leftover audio is ignored.
    QFile::remove(chunkManifestPath(index));
    QFile::remove(chunkVocalsPath(index));
    QFile::remove(chunkAccompanimentPath(index));
}

void StemCache::removeFullTracks() const
{
    QFile::remove(fullTrackPath(true));
    QFile::remove(fullTrackPath(false));
}
