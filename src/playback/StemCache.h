#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

// The on-disk cache of one track's separated stems: a folder per track id
// under the application cache ("stem-cache/<id>") holding, per chunk, a JSON
// manifest and the vocals and accompaniment files, plus the whole-song pair.
// Files are kept as served; a file is reused while it is non-empty and less
// than 180 days old. Chunk indexes and counts read from manifests are taken
// only within 0..kMaxChunks - 1, so "index + 1" and the readiness check stay
// small. GUI thread only.
class StemCache
{
public:
    static constexpr int kMaxChunks = 10000;
    static constexpr qint64 kFreshForMs = 15552000000LL; // 180 days
    static constexpr qint64 kMaxManifestBytes = 64 * 1024;

    // The root folder: the application cache's "stem-cache".
    static QString defaultRoot();

    StemCache() = default;
    StemCache(const QString& root, int musicId) : m_root(root), m_musicId(musicId) {}

    int musicId() const { return m_musicId; }
    QString musicCacheDir() const;
    QString chunkManifestPath(int index) const;
    QString chunkVocalsPath(int index) const;
    QString chunkAccompanimentPath(int index) const;
    QString fullTrackPath(bool vocals) const;

    // A regular, non-empty file modified less than 180 days before `now`
    // (or with no known modification time).
    static bool isFreshCacheFile(const QString& path, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Both files of a chunk, or of the whole song, are usable.
    bool chunkFilesUsable(int index) const;
    bool fullTracksUsable() const;

    // A chunk index or count taken from outside: within 0..kMaxChunks - 1.
    static bool isValidIndex(qint64 index) { return index >= 0 && index < kMaxChunks; }
    // A count from outside: 0 when missing or outside 0..kMaxChunks - 1.
    static int boundedCount(const QVariant& value);

    // Writes the manifest of a ready chunk (sorted compact JSON) through a save
    // file; false when it could not be written.
    bool saveChunkManifest(int index, const QVariantMap& record, int totalChunks) const;

    struct Restored
    {
        QMap<int, QVariantMap> readyChunks; // record per index, "index" set
        int totalChunks = 0;
    };
    // The chunks whose manifest is sound and whose files are usable.
    Restored loadCachedStems() const;

    // Deletes a chunk's manifest and both files, or the whole-song pair.
    void removeChunk(int index) const;
    void removeFullTracks() const;

private:
    QString m_root;
    int m_musicId = 0;
};
