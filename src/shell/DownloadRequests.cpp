/*
 * Passes download requests to the manager and turns its answers and signals into toasts.
 * m_pendingBatchDownloads links the two sides: downloadAllMusic sets it, and each completion or
 * failure counts it down, so a batch does not report each finished track.
 */
#include "shell/DownloadRequests.h"

#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"

DownloadRequests::DownloadRequests(MusicDownloadManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(m_manager, &MusicDownloadManager::downloadsChanged, this, &DownloadRequests::downloadStateChanged);
    connect(m_manager, &MusicDownloadManager::downloadCompleted, this, &DownloadRequests::onCompleted);
    connect(m_manager, &MusicDownloadManager::downloadFailed, this, &DownloadRequests::onFailed);
}

void DownloadRequests::downloadMusic(const MusicInfo& track)
{
    // Tracks without a positive id and tracks that already have a local path are ignored without a
    // toast.
    if (track.id < 1 || !track.localPath.isEmpty())
        return;
    if (m_manager->isDownloaded(track.id))
        emit toastRequested(I18n::text("alreadyDownloaded"), 2);
    else if (m_manager->downloadMusic(track))
        emit toastRequested(I18n::text("downloadStarted"), 0);
    else if (m_manager->isPending(track.id))
        emit toastRequested(I18n::text("downloadingStatus"), 2);
}

void DownloadRequests::downloadAllMusic(const QList<MusicInfo>& tracks)
{
    const int count = m_manager->enqueueAll(tracks);
    if (count > 0) {
        m_pendingBatchDownloads = count;
        emit toastRequested(I18n::count("batchDownloadStarted", count), 0);
        return;
    }
    bool anyPending = false;
    // Nothing new was queued; a single pending track is enough to report a running download.
    for (const MusicInfo& track : tracks)
        anyPending = anyPending || m_manager->isPending(track.id);
    emit toastRequested(I18n::text(anyPending ? "downloadingStatus" : "allSongsDownloaded"), 2);
}

void DownloadRequests::downloadMusicBatch(const QList<MusicInfo>& tracks)
{
    // downloadAllMusic ends in a toast on either branch, so an empty list is stopped here.
    if (!tracks.isEmpty())
        downloadAllMusic(tracks);
}

void DownloadRequests::onCompleted(int)
{
    emit downloadStateChanged();
    if (m_pendingBatchDownloads <= 0) {
        emit toastRequested(I18n::text("downloadComplete"), 0);
        return;
    }
    // For a batch of 3 the count goes 2, 1, 0, and only the third completion shows the toast.
    if (--m_pendingBatchDownloads == 0)
        emit toastRequested(I18n::text("downloadComplete"), 0);
}

void DownloadRequests::onFailed(int, const QString& message)
{
    emit downloadStateChanged();
    // A failed track counts as done too; otherwise the count would not reach 0 and the batch's
    // closing toast would be missing.
    if (m_pendingBatchDownloads > 0)
        --m_pendingBatchDownloads;
    emit toastRequested(QStringLiteral("%1: %2").arg(I18n::text("downloadFailed"), message), 1);
}
