#pragma once

// glibc's malloc gives each new thread an arena of its own, up to eight per
// core, and this program runs some fifty threads (the thread pool, the media
// pipelines' streaming threads, the network, the GL driver). Every arena
// keeps what its threads freed, with a free top that a trim does not hand
// back, so the resident memory grew with the arenas in use through page opens
// and track changes (over fifty arenas, and three times the memory malloc
// had handed out). Two arenas carry the same work: the main one and one the
// other threads share.
class MallocArenas
{
public:
    static constexpr int kMaxArenas = 2;

    // Limits the arenas. Call first thing in main(), before any thread is
    // made: glibc settles its limit when the ninth arena is made. Returns
    // whether the C library took the limit (false where it is not glibc).
    static bool limit();
};
