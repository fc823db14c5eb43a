#include "app/DisplayFormat.h"
#include "i18n/I18n.h"
#include "i18n/I18nTables.h"

#include <QElapsedTimer>
#include <QtTest>

// Text lookup cost: widgets look texts up whenever they build or retranslate,
// so a lookup must stay a map find on tables built once.
class BenchI18n : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QElapsedTimer clock;
        clock.start();
        I18n::instance()->setLanguage(I18n::Nya);
        I18n::instance()->tr(QStringLiteral("search"));
        I18n::instance()->setLanguage(I18n::EnUS);
        I18n::instance()->tr(QStringLiteral("search"));
        qInfo("first lookups (Chinese, Nya and English tables built): %lld us", clock.nsecsElapsed() / 1000);
    }

    void lookupAllKeys_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh") << int(I18n::ZhCN);
        QTest::newRow("en") << int(I18n::EnUS);
        QTest::newRow("nya") << int(I18n::Nya);
    }

    // One retranslate of the whole interface, roughly: every key once.
    void lookupAllKeys()
    {
        QFETCH(int, language);
        const QStringList keys = buildZhCNTable().keys();
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        qsizetype total = 0;
        QBENCHMARK {
            for (const QString& key : keys)
                total += I18n::instance()->tr(key).size();
        }
        QVERIFY(total > 0);
    }

    void missingKeys()
    {
        QBENCHMARK {
            QVERIFY(I18n::instance()->missingKeys().isEmpty());
        }
    }

    void formatRow()
    {
        I18n::instance()->setLanguage(I18n::ZhCN);
        QBENCHMARK {
            formatPlayCountText(123456);
            formatRelativeUploadTime(1700000000000LL, 1760000000000LL);
        }
    }
};

QTEST_GUILESS_MAIN(BenchI18n)
#include "bench_i18n.moc"
