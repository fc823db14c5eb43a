/*
 * Passes the downloader's cache folder through; the maintenance hooks do nothing, and no download
 * counts as too large.
 */
#include "library/LinuxTmpfsCache.h"

#include "library/MusicDownloader.h"

namespace LinuxTmpfsCache {

QString audioCacheDir()
{
    return MusicDownloader::cacheDirectory();
}

void runStartupMaintenance() {}

void evictAudioCacheExcept(const QList<QString>&) {}

void touchAudioCacheFile(const QString&) {}

bool isAudioDownloadOversize(qint64, qint64)
{
    return false;
}

} // namespace LinuxTmpfsCache
