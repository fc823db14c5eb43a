/*
 * Holds the one shared announcer, built on the first instance() call.
 */
#include "service/PlaylistDeletions.h"

PlaylistDeletions* PlaylistDeletions::instance()
{
    static PlaylistDeletions deletions;
    return &deletions;
}
