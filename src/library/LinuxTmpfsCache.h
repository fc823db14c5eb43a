#pragma once

#include <QList>
#include <QString>

// Maintenance hooks of the audio cache for systems whose temporary folder
// lives in memory. Only the folder lookup does anything on this platform.
namespace LinuxTmpfsCache {

QString audioCacheDir();
void runStartupMaintenance();
void evictAudioCacheExcept(const QList<QString>& keepPaths);
void touchAudioCacheFile(const QString& path);
bool isAudioDownloadOversize(qint64 bytesReceived, qint64 bytesTotal);

} // namespace LinuxTmpfsCache
