#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AddToPlaylistDialog;
class ApiClient;
class PlaylistBatchAdd;
class QWidget;

// The window's one add-to-playlist overlay: opening a new one first closes the
// open one at once. A dialog is forgotten only on its own closed(), so the
// closing of a replaced dialog never makes the opener forget the new one.
// playlistsChanged() relays every dialog's, and that of a batch still sending
// after its dialog closed, so the sidebar can reload.
class AddToPlaylistOpener : public QObject
{
    Q_OBJECT
public:
    explicit AddToPlaylistOpener(QObject* parent = nullptr);

    // Builds the dialog over `host` with the window's client, opens and raises
    // it. Null for a null host, and for an empty list.
    AddToPlaylistDialog* open(const MusicInfo& song, ApiClient* client, QWidget* host);
    AddToPlaylistDialog* open(const QList<MusicInfo>& songs, ApiClient* client, QWidget* host);

    // The open dialog, or null.
    AddToPlaylistDialog* current() const { return m_current; }

Q_SIGNALS:
    void playlistsChanged();

private:
    AddToPlaylistDialog* adopt(AddToPlaylistDialog* dialog, QWidget* host);
    void closeCurrent();
    void dialogClosed(AddToPlaylistDialog* dialog);

    QPointer<AddToPlaylistDialog> m_current;
};
