#pragma once

#include <QString>

// Where this process's resident anonymous memory lies, read from
// /proc/self/smaps (mappings without a file, and the brk heap), beside what
// malloc says of its own arenas:
//  - brkHeap: the main arena's [heap];
//  - arenas: the heaps of malloc's other arenas (one per thread that
//    allocated while the others were busy; each reserved as 64 MiB at a
//    64 MiB boundary and grown in place);
//  - stacks: thread stacks (a read-write mapping directly above its
//    inaccessible guard page);
//  - other: everything else without a file (malloc's large blocks, which it
//    maps one by one, and what libraries map themselves).
// Sizes in MiB.
struct AnonymousMemory
{
    double total = 0;
    double brkHeap = 0;
    double arenas = 0;
    double stacks = 0;
    double other = 0;
    int arenaCount = 0; // malloc's arenas, the main one included
    int stackCount = 0;
    double mallocInUse = 0; // handed out by malloc, its own large blocks included
    double mallocFree = 0; // free inside the arenas (resident or not)

    static AnonymousMemory now();
    // One line: "total (heap h, arenas a in n, stacks s in m, other o; malloc in use u, free f)".
    QString describe() const;
};
