/*
 * Sends the songs of a batch one at a time and reports by toasts. start() checks the input and
 * calls step(0); each answer counts a success or a failure and calls step() for the next index,
 * until the index reaches total(). A failed song does not stop the run.
 */
#include "pages/library/PlaylistBatchAdd.h"

#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"

#include <QDebug>

QList<MusicInfo> PlaylistBatchAdd::onlineSongs(const QList<MusicInfo>& songs)
{
    QList<MusicInfo> online;
    for (const MusicInfo& song : songs) {
        // Songs with an id below 1 are left out, so total() and the toasts count just what is
        // sent.
        if (song.id >= 1)
            online.append(song);
    }
    return online;
}

PlaylistBatchAdd::PlaylistBatchAdd(ApiClient* client, int playlistId, const QList<MusicInfo>& songs,
                                   QWidget* toastParent, QWidget* window)
    : QObject(client)
    , m_client(client)
    , m_playlistId(playlistId)
    , m_songs(onlineSongs(songs))
    , m_toastParent(toastParent)
    , m_window(window)
{
}

bool PlaylistBatchAdd::start()
{
    // A second call during a run is refused, as two chains would share the same counters.
    if (m_running || !m_client || m_songs.isEmpty() || m_playlistId < 1)
        return false;
    m_running = true;
    m_added = 0;
    m_failed = 0;
    qDebug() << "[AddToPlaylist] batch of" << m_songs.size() << "songs into playlist" << m_playlistId;
    showBatchProgress(0, total());
    step(0);
    return true;
}

void PlaylistBatchAdd::step(int index)
{
    // With three songs the indexes 0, 1 and 2 send and step(3) ends the run. deleteLater() lets
    // the receivers of finished() still read this object.
    if (index >= total()) {
        m_running = false;
        reportBatchResult(m_added, m_failed);
        Q_EMIT finished(m_added, m_failed);
        deleteLater();
        return;
    }
    if (!m_client) {
        // The client went away: its answers are dropped, so is the run.
        m_running = false;
        deleteLater();
        return;
    }
    // The answer may arrive after this object is gone, so it reaches it only through the guard.
    const QPointer<PlaylistBatchAdd> guard(this);
    m_client->addMusicToPlaylist(m_playlistId, m_songs.at(index).id, [guard, index](bool ok, const QString&) {
        if (!guard)
            return;
        if (ok)
            ++guard->m_added;
        else
            ++guard->m_failed;
        guard->showBatchProgress(index + 1, guard->total());
        Q_EMIT guard->progressed(index + 1, guard->total());
        guard->step(index + 1);
    });
}

QWidget* PlaylistBatchAdd::toastParent() const
{
    // Both pointers clear themselves when their widget is destroyed; with neither left, the run
    // goes on without toasts.
    if (m_toastParent)
        return m_toastParent;
    return m_window;
}

void PlaylistBatchAdd::showBatchProgress(int done, int total)
{
    QWidget* parent = toastParent();
    if (!parent)
        return;
    if (done < 1)
        Toast::show(parent, I18n::count("batchAddingToPlaylist", total),
                    Toast::Info, kStartToastMs);
    else
        Toast::show(parent, I18n::text("batchAddProgress").arg(done).arg(total), Toast::Info, kProgressToastMs);
}

void PlaylistBatchAdd::reportBatchResult(int added, int failed)
{
    QWidget* parent = toastParent();
    if (!parent)
        return;
    // Of three songs, 3 added is a success, 2 added and 1 failed a partial result, and 3 failed an
    // error.
    if (failed == 0)
        Toast::show(parent, I18n::text("batchDone").arg(added), Toast::Success, kSummaryToastMs);
    else if (added > 0)
        Toast::show(parent, I18n::text("batchPartialDone").arg(added).arg(failed), Toast::Info, kSummaryToastMs);
    else
        Toast::show(parent, I18n::text("batchFailed").arg(failed), Toast::Error, kSummaryToastMs);
}
