#include "account/PendingSsoSignOn.h"

namespace {

// GUI thread only, like every caller.
bool g_pending = false;

} // namespace

void PendingSsoSignOn::mark()
{
    g_pending = true;
}

bool PendingSsoSignOn::isPending()
{
    return g_pending;
}

bool PendingSsoSignOn::take()
{
    const bool was = g_pending;
    g_pending = false;
    return was;
}

void PendingSsoSignOn::clear()
{
    g_pending = false;
}
