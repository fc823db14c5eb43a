#include "library/CoverCache.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

// Cover lookups: every row of a song list asks CoverCache::get when it is
// bound, so scrolling a long list makes many lookups of covers already cached.
class BenchCoverCache : public QObject
{
    Q_OBJECT

    static constexpr int kCalls = 1000;
    static constexpr int kCovers = 1000;

    static QString key(int i) { return QString::number(100000 + i); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        CoverCache writer;
        QImage image(300, 300, QImage::Format_RGB32);
        for (int i = 0; i < kCovers; ++i) {
            image.fill(QColor::fromHsv(i % 360, 160, 200));
            writer.set(key(i), QPixmap::fromImage(image));
        }
    }

    // The rows of one screen bound again and again: 40 covers, kept decoded in memory.
    void getOnScreenCovers()
    {
        CoverCache cache;
        for (int i = 0; i < 40; ++i)
            QVERIFY(!cache.get(key(i)).isNull());
        qsizetype hits = 0;
        QBENCHMARK {
            for (int i = 0; i < kCalls; ++i)
                hits += cache.get(key(i % 40)).isNull() ? 0 : 1;
        }
        QVERIFY(hits >= kCalls);
    }

    // A long list scrolled once: 1,000 different covers, each read from its JPEG file.
    void getFromDisk()
    {
        QBENCHMARK {
            CoverCache cache; // nothing in memory yet
            for (int i = 0; i < kCalls; ++i)
                QVERIFY(!cache.get(key(i)).isNull());
        }
    }
};

QTEST_MAIN(BenchCoverCache)
#include "bench_covercache.moc"
