#pragma once

// Whether this client has started a browser sign-on whose hand-over has not
// come back yet. The main window accepts a sign-on hand-over only while one
// is pending, so a link that someone else made cannot sign the user in.
class PendingSsoSignOn
{
public:
    PendingSsoSignOn() = delete;

    // Set once the browser opened the sign-on page.
    static void mark();
    static bool isPending();
    // True when one was pending; it is not pending afterwards.
    static bool take();
    static void clear();
};
