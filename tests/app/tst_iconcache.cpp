#include "app/Icons.h"

#include <QtTest>

// A process of its own, so the cache starts empty here.
class TestIconCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptiedWhenItGrowsPastItsBound()
    {
        auto entry = [](int i) { return Icons::renderNamed("Add", 4, QColor::fromRgb(QRgb(0xff000000u + uint(i)))); };
        const qint64 first = entry(0).cacheKey();
        for (int i = 1; i < 257; ++i)
            entry(i);
        // 257 entries: all still held.
        QCOMPARE(entry(0).cacheKey(), first);
        QCOMPARE(entry(256).cacheKey(), entry(256).cacheKey());

        // The 258th empties the cache and starts it again with itself.
        const qint64 last = entry(257).cacheKey();
        QCOMPARE(entry(257).cacheKey(), last);
        QVERIFY(entry(0).cacheKey() != first);
    }
};

QTEST_MAIN(TestIconCache)
#include "tst_iconcache.moc"
