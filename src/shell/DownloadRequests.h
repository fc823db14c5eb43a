#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QObject>
#include <QString>

class MusicDownloadManager;

// The window's download requests: one track or a list handed to the download
// manager, with the toasts around them and the counter of the last batch, so
// that a batch shows one completion toast when its last track is done.
class DownloadRequests : public QObject
{
    Q_OBJECT
public:
    explicit DownloadRequests(MusicDownloadManager* manager, QObject* parent = nullptr);

    void downloadMusic(const MusicInfo& track);
    void downloadAllMusic(const QList<MusicInfo>& tracks);
    // A non-empty list goes to downloadAllMusic.
    void downloadMusicBatch(const QList<MusicInfo>& tracks);

    int pendingBatchDownloads() const { return m_pendingBatchDownloads; }

Q_SIGNALS:
    // The song lists refresh their download marks.
    void downloadStateChanged();
    // type as Toast::Type (0 success, 1 error, 2 info); 3000 ms.
    void toastRequested(const QString& text, int type);

private:
    void onCompleted(int musicId);
    void onFailed(int musicId, const QString& message);

    MusicDownloadManager* m_manager;
    int m_pendingBatchDownloads = 0;
};
