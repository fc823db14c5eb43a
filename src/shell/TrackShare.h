#pragma once

#include "service/MusicInfo.h"

#include <QString>

// The text the player bar's share button puts on the clipboard: a header,
// the track's title, artist and album, a promotion line and the track's
// address (the local file's URL, or the service's detail page).
class TrackShare
{
public:
    TrackShare() = delete;

    static QString text(const MusicInfo& track);
};
