/*
 * Both open() overloads check their input, dismiss the dialog in place and pass a newly built one
 * to adopt(). That records the dialog and connects its signals before showing it, so a close that
 * comes early still reaches dialogClosed().
 */
#include "pages/library/AddToPlaylistOpener.h"

#include "pages/library/AddToPlaylistDialog.h"
#include "pages/library/PlaylistBatchAdd.h"

AddToPlaylistOpener::AddToPlaylistOpener(QObject* parent)
    : QObject(parent)
{
}

AddToPlaylistDialog* AddToPlaylistOpener::open(const MusicInfo& song, ApiClient* client, QWidget* host)
{
    if (!host)
        return nullptr;
    closeCurrent();
    return adopt(new AddToPlaylistDialog(song, client, host), host);
}

AddToPlaylistDialog* AddToPlaylistOpener::open(const QList<MusicInfo>& songs, ApiClient* client, QWidget* host)
{
    if (!host || songs.isEmpty())
        return nullptr;
    closeCurrent();
    return adopt(new AddToPlaylistDialog(songs, client, host), host);
}

void AddToPlaylistOpener::closeCurrent()
{
    if (AddToPlaylistDialog* previous = m_current) {
        // Cleared before dismiss(), so the closed() it emits no longer matches in dialogClosed().
        // That call still picks up a batch the old dialog left sending.
        m_current = nullptr;
        previous->dismiss();
    }
}

AddToPlaylistDialog* AddToPlaylistOpener::adopt(AddToPlaylistDialog* dialog, QWidget* host)
{
    m_current = dialog;
    connect(dialog, &AddToPlaylistDialog::playlistsChanged, this, &AddToPlaylistOpener::playlistsChanged);
    connect(dialog, &AddToPlaylistDialog::closed, this, [this, dialog] { dialogClosed(dialog); });
    dialog->openOn(host);
    dialog->raise();
    return dialog;
}

void AddToPlaylistOpener::dialogClosed(AddToPlaylistDialog* dialog)
{
    // Only the dialog that is still the current one is forgotten.
    if (m_current == dialog)
        m_current = nullptr;
    // A batch that outlives its dialog still asks for the sidebar's reload.
    if (PlaylistBatchAdd* batch = dialog->runningBatch()) {
        // Connected to the batch itself, not the dialog, which deletes itself after closing. The
        // unique connection keeps a repeated call from relaying finished() twice.
        connect(batch, &PlaylistBatchAdd::finished, this, &AddToPlaylistOpener::playlistsChanged,
                Qt::UniqueConnection);
    }
}
