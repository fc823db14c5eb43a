#pragma once

#include <QString>

// The three things the play road asks of the window that owns it. Everything
// the road tells the window (now-playing display, loading, toasts...) comes
// out as signals of PlaybackController; only these answers flow the other way.
class PlaybackHost
{
public:
    virtual ~PlaybackHost() = default;

    // The track id the player bar shows (PlayerBar::currentMusicId); 0 when
    // none. Late answers that only update labels are matched against it.
    virtual int shownMusicId() const = 0;
    // The quality key the user chose (PlayerBar::selectedAudioQuality).
    virtual QString selectedAudioQuality() const = 0;
    // Whether the favourites cache holds the id.
    virtual bool isFavoriteMusic(int musicId) const = 0;
};
