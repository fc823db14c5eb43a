#pragma once

#include <QtGlobal>

// Whether this client has started a browser sign-on whose hand-over has not
// come back yet. The main window accepts a sign-on hand-over only while one
// is pending, so a link that someone else made cannot sign the user in.
// The mark survives a restart (the browser may come back to a new instance)
// and expires kExpiryMs after it was set. It holds only the time of the mark.
class PendingSsoSignOn
{
public:
    PendingSsoSignOn() = delete;

    static constexpr qint64 kExpiryMs = 15 * 60 * 1000;

    // Set once the browser opened the sign-on page.
    static void mark();
    static bool isPending();
    // True when one was pending; it is not pending afterwards.
    static bool take();
    static void clear();
    // For tests: when the mark was set (ms since the epoch).
    static void markAt(qint64 epochMs);
};
