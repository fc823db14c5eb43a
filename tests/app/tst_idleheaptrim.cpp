#include "app/IdleHeapTrim.h"

#include "support/BenchFigures.h"
#include "support/Sanitizers.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <vector>

// The trim after work that freed much: requests made close together become
// one trim once things are quiet, and the trim gives the freed memory back.
class TestIdleHeapTrim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsFoldIntoOneTrimOnceQuiet()
    {
        // A quiet time that no pause of this process between the requests
        // comes near; it is cut short once they are all in.
        IdleHeapTrim trim;
        trim.setQuietMs(600000);
        QSignalSpy trimmed(&trim, &IdleHeapTrim::trimmed);
        for (int i = 0; i < 5; ++i) {
            trim.request();
            QCoreApplication::processEvents();
            QVERIFY(trim.isPending());
        }
        QCOMPARE(trimmed.count(), 0);
        trim.setQuietMs(0);
        QVERIFY(trimmed.wait(10000));
        // Nothing is left to trim later: one trim for the five requests.
        QVERIFY(!trim.isPending());
        QCOMPARE(trimmed.count(), 1);
    }

    // 96 MiB in blocks small enough for malloc's own heap, all freed but the
    // last (so that the heap's top cannot simply shrink): the memory stays
    // resident until the trim hands it back.
    void aTrimGivesFreedMemoryBack()
    {
        if (Sanitizers::kAddress)
            QSKIP("AddressSanitizer replaces glibc's malloc: its heap is not the one trimmed here");
        constexpr size_t kBlock = 32 * 1024;
        constexpr int kBlocks = 96 * 32;
        std::vector<char*> blocks;
        blocks.reserve(kBlocks);
        for (int i = 0; i < kBlocks; ++i) {
            auto* block = static_cast<char*>(std::malloc(kBlock));
            QVERIFY(block);
            for (size_t at = 0; at < kBlock; at += 4096)
                block[at] = char(i);
            blocks.push_back(block);
        }
        for (int i = 0; i + 1 < kBlocks; ++i)
            std::free(blocks[size_t(i)]);
        const double before = BenchFigures::residentMiB();

        IdleHeapTrim trim;
        trim.setQuietMs(0);
        QSignalSpy trimmed(&trim, &IdleHeapTrim::trimmed);
        trim.request();
        QVERIFY(trimmed.wait(10000));
        const double after = BenchFigures::residentMiB();
        std::free(blocks.back());
        QVERIFY2(before - after > 48, qPrintable(QStringLiteral("%1 -> %2 MiB").arg(before).arg(after)));
    }
};

QTEST_GUILESS_MAIN(TestIdleHeapTrim)
#include "tst_idleheaptrim.moc"
