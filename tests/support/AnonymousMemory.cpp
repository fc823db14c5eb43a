/*
 * Sorts the process's resident memory that has no file behind it into heap, arenas, thread stacks
 * and the rest, and sets malloc's own counters beside it. now() walks the list from readMappings()
 * once and judges a mapping by its address, permissions and direct neighbours, so the list must
 * keep the address order of smaps. The mappings and the malloc counters are read one after the
 * other, so they can differ slightly.
 */
#include "support/AnonymousMemory.h"

#include <QFile>
#include <QList>

#include <malloc.h>

#include <cstdio>

namespace {

constexpr quint64 kArenaReserve = 64ull * 1024 * 1024;

// `end` is the first address past the mapping, so two mappings touch when the end of one equals
// the start of the next.
struct Mapping
{
    quint64 start = 0;
    quint64 end = 0;
    QByteArray perms;
    QByteArray path;
    double rssKiB = 0;
};

QList<Mapping> readMappings()
{
    QList<Mapping> mappings;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return mappings;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Detail lines such as "Rss:  12 kB" start with a capital letter, while a header line
        // starts with a lower-case hexadecimal address. Details belong to the last header read.
        if (line.at(0) >= 'A' && line.at(0) <= 'Z') {
            if (!mappings.isEmpty() && line.startsWith("Rss:"))
                mappings.last().rssKiB = line.mid(4).trimmed().split(' ').value(0).toDouble();
            continue;
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        Mapping mapping;
        mapping.start = range.value(0).toULongLong(nullptr, 16);
        mapping.end = range.value(1).toULongLong(nullptr, 16);
        mapping.perms = fields.value(1);
        // An anonymous mapping has only five fields, so value(5) gives an empty path.
        mapping.path = fields.value(5);
        mappings << mapping;
    }
    return mappings;
}

int mallocArenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out)
        return 0;
    malloc_info(0, out);
    // Closing the stream flushes it and settles `text` and `size`, so it must come before they are
    // read. The buffer then belongs to the caller, hence the free().
    std::fclose(out);
    const int count = QByteArray(text, qsizetype(size)).count("<heap nr=");
    std::free(text);
    return count;
}

} // namespace

AnonymousMemory AnonymousMemory::now()
{
    AnonymousMemory memory;
    const QList<Mapping> mappings = readMappings();
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        const Mapping& mapping = mappings.at(i);
        const bool brk = mapping.path == "[heap]";
        // Named regions such as "[stack]" are skipped along with files, so the main thread's stack
        // is not counted.
        if (!mapping.path.isEmpty() && !brk)
            continue;
        const double mib = mapping.rssKiB / 1024.0;
        memory.total += mib;
        if (brk) {
            memory.brkHeap += mib;
            continue;
        }
        if (!mapping.perms.startsWith("rw"))
            continue; // reserved, never touched
        // A grown heap shows as two mappings: for example 1 MiB read-write at a 64 MiB boundary,
        // then 63 MiB inaccessible, together exactly the reserve. A fully grown one has no second
        // part.
        const bool arenaStart = mapping.start % kArenaReserve == 0
            && (mapping.end - mapping.start == kArenaReserve
                || (i + 1 < mappings.size() && mappings.at(i + 1).start == mapping.end
                    && mappings.at(i + 1).perms.startsWith("---")
                    && mappings.at(i + 1).end - mapping.start == kArenaReserve));
        const bool guarded = i > 0 && mappings.at(i - 1).end == mapping.start
            && mappings.at(i - 1).perms.startsWith("---") && mappings.at(i - 1).path.isEmpty();
        // The arena test goes first, since an arena can also lie directly above an inaccessible
        // mapping and would then count as a stack.
        if (arenaStart) {
            memory.arenas += mib;
        } else if (guarded) {
            memory.stacks += mib;
            ++memory.stackCount;
        } else {
            memory.other += mib;
        }
    }
    const struct mallinfo2 info = mallinfo2();
    memory.mallocInUse = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    memory.mallocFree = double(info.fordblks) / (1024.0 * 1024.0);
    memory.arenaCount = mallocArenaCount();
    return memory;
}

QString AnonymousMemory::describe() const
{
    // Each arg() fills the lowest number still open, so the calls must stay in the order %1 to %9.
    return QStringLiteral("%1 MiB (heap %2, arenas %3 in %4, stacks %5 in %6, other %7; malloc in use %8, free %9)")
        .arg(total, 0, 'f', 1)
        .arg(brkHeap, 0, 'f', 1)
        .arg(arenas, 0, 'f', 1)
        .arg(arenaCount)
        .arg(stacks, 0, 'f', 1)
        .arg(stackCount)
        .arg(other, 0, 'f', 1)
        .arg(mallocInUse, 0, 'f', 1)
        .arg(mallocFree, 0, 'f', 1);
}
