#pragma once

#include <QObject>

// Where the views of an online playlist hear that the service deleted it,
// whichever client asked for it (the sidebar, the assistant). GUI thread only.
class PlaylistDeletions : public QObject
{
    Q_OBJECT
public:
    static PlaylistDeletions* instance();

    // Called once the service has taken the deletion of `playlistId`.
    void announce(int playlistId) { Q_EMIT playlistDeleted(playlistId); }

Q_SIGNALS:
    void playlistDeleted(int playlistId);

private:
    PlaylistDeletions() = default;
};
