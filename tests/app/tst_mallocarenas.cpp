#include "app/MallocArenas.h"

#include "support/AnonymousMemory.h"
#include "support/Sanitizers.h"

#include <QTest>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

// The allocator's arenas stay few however many threads allocate at once.
class TestMallocArenas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
#if !defined(__GLIBC__)
        QSKIP("malloc arenas are glibc's");
#endif
        if (Sanitizers::kAddress)
            QSKIP("AddressSanitizer replaces glibc's malloc: there are no arenas of its own to count");
        // As the program does first thing.
        QVERIFY(MallocArenas::limit());
    }

    // Twelve threads that allocate while all are alive would each make an
    // arena of their own (glibc allows eight per core).
    void manyThreadsShareTheArenas()
    {
        constexpr int kThreads = 12;
        std::latch allocated(kThreads);
        std::latch done(1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&allocated, &done] {
                void* block = std::malloc(64 * 1024);
                allocated.count_down();
                done.wait();
                std::free(block);
            });
        }
        allocated.wait();
        const int arenas = AnonymousMemory::now().arenaCount;
        done.count_down();
        for (std::thread& thread : threads)
            thread.join();
        QVERIFY2(arenas <= MallocArenas::kMaxArenas, qPrintable(QStringLiteral("%1 arenas").arg(arenas)));
    }
};

QTEST_GUILESS_MAIN(TestMallocArenas)
#include "tst_mallocarenas.moc"
