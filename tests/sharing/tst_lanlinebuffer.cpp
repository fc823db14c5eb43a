/*
 * Feeds chunks of bytes to a line buffer capped at 8 and compares the lines that come out, plus
 * the overflow state, with a table of expected results. Each row lists its chunks as separate
 * reads, so a line may be split or several may arrive together.
 */
#include "sharing/LanLineBuffer.h"

#include <QtTest>

class TestLanLineBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesAndTheCap_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<bool>("overflow");
        QTest::newRow("two lines in one read") << QByteArrayList{"a\nb\n"} << QByteArrayList{"a", "b"} << false;
        QTest::newRow("a line over three reads") << QByteArrayList{"ab", "c", "d\ne"} << QByteArrayList{"abcd"} << false;
        QTest::newRow("white space and CR removed") << QByteArrayList{"  {}\r\n"} << QByteArrayList{"{}"} << false;
        QTest::newRow("exactly the cap") << QByteArrayList{"12345678\n"} << QByteArrayList{"12345678"} << false;
        // Nine bytes with no newline already overflow, so the cap applies to a line that is still
        // being collected.
        QTest::newRow("one over the cap, unended") << QByteArrayList{"123456789"} << QByteArrayList{} << true;
        QTest::newRow("one over the cap across reads") << QByteArrayList{"12345", "6789"} << QByteArrayList{} << true;
        // Even the complete "ok" is not handed out here, because the overflow occurs in the same
        // append.
        QTest::newRow("ended line over the cap after a good one")
            << QByteArrayList{"ok\n123456789\nx\n"} << QByteArrayList{} << true;
        QTest::newRow("the cap counts per line") << QByteArrayList{"1234567\n1234567\n", "12345678\n"}
                                                 << QByteArrayList{"1234567", "1234567", "12345678"} << false;
    }

    void linesAndTheCap()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, lines);
        QFETCH(bool, overflow);
        LanLineBuffer buffer(8);
        QByteArrayList got;
        bool ok = true;
        for (const QByteArray& chunk : chunks) {
            // append stands first so that it still runs after an earlier failure; with ok on the
            // left, && would skip the remaining chunks.
            ok = buffer.append(chunk) && ok;
            QByteArray line;
            while (buffer.takeLine(&line))
                got << line;
        }
        QCOMPARE(!ok, overflow);
        QCOMPARE(buffer.overflowed(), overflow);
        QCOMPARE(got, lines);
    }
};

QTEST_GUILESS_MAIN(TestLanLineBuffer)
#include "tst_lanlinebuffer.moc"
