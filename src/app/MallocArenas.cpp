/*
 * Caps glibc's malloc arenas through mallopt, which returns 1 on success.
 */
#include "app/MallocArenas.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool MallocArenas::limit()
{
#if defined(__GLIBC__)
    return mallopt(M_ARENA_MAX, kMaxArenas) == 1;
#else
    return false;
#endif
}
