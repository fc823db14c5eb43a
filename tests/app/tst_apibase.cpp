#include "app/ApiBase.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestApiBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultBeforeAnySet()
    {
        QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
        QCOMPARE(QString::fromUtf8(Theme::kApiBase), Theme::defaultApiBase());
        QVERIFY(Theme::defaultApiBase().startsWith(QStringLiteral("https://")));
        QVERIFY(!Theme::defaultApiBase().endsWith(QLatin1Char('/')));
    }

    void normalisation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored"); // "<default>" for the built-in default
        QTest::newRow("empty") << QString() << QStringLiteral("<default>");
        QTest::newRow("blanks") << QStringLiteral("  \t ") << QStringLiteral("<default>");
        QTest::newRow("one slash") << QStringLiteral("/") << QStringLiteral("<default>");
        QTest::newRow("three slashes") << QStringLiteral("///") << QStringLiteral("<default>");
        QTest::newRow("prefix with slashes") << QStringLiteral("https://m.example.org:8443/v2//")
                                             << QStringLiteral("https://m.example.org:8443/v2");
        QTest::newRow("slash then blanks") << QStringLiteral("https://m.example.org/ \n")
                                           << QStringLiteral("https://m.example.org");
        QTest::newRow("outer blanks go, inner stay") << QStringLiteral("  http://a b.example  ")
                                                     << QStringLiteral("http://a b.example");
        QTest::newRow("case kept") << QStringLiteral("HTTPS://Music.Example.ORG/Api")
                                   << QStringLiteral("HTTPS://Music.Example.ORG/Api");
        QTest::newRow("no scheme kept") << QStringLiteral("music.example.org/")
                                        << QStringLiteral("music.example.org");
        QTest::newRow("non-ASCII") << QStringLiteral("https://音乐.example/")
                                   << QStringLiteral("https://音乐.example");
    }

    void normalisation()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        if (stored == QStringLiteral("<default>"))
            stored = Theme::defaultApiBase();
        Theme::setApiBase(QStringLiteral("https://other.example"));
        Theme::setApiBase(input);
        QCOMPARE(Theme::apiBase(), stored);
        QCOMPARE(QString::fromUtf8(Theme::kApiBase), stored);
        // An address built next uses the new value.
        QCOMPARE(QStringLiteral("%1/api/music/file/%2").arg(QString::fromUtf8(Theme::kApiBase)).arg(7),
                 stored + QStringLiteral("/api/music/file/7"));
    }

    void otherThreadsSeeWholeValues()
    {
        const QString a = QStringLiteral("https://a.example/prefix-one");
        const QString b = QStringLiteral("http://bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.example:8080");
        Theme::setApiBase(a);
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!stop.load()) {
                const QString v = Theme::apiBase();
                if (v != a && v != b)
                    ++torn;
                ++reads;
            }
        });
        for (int i = 0; i < 20000 || reads.load() < 1000; ++i)
            Theme::setApiBase(i % 2 ? a : b);
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApiBase)
#include "tst_apibase.moc"
