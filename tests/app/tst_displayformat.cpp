/*
 * Pins the exact wording of the formatters for counts, upload ages and playback positions. Most
 * tests are tables that go through the formatter under test, several of them once per language.
 * The language lives in the I18n singleton, so each test that depends on it sets it first or
 * relies on cleanup() having put Chinese back. Upload ages are measured from a fixed moment passed
 * in as the second argument, except where the clock itself is under test.
 */
#include "app/DisplayFormat.h"
#include "i18n/I18n.h"

#include <QDateTime>
#include <QtTest>

namespace {

// Shown in place of a value that is absent, such as a negative play count or an upload time of
// zero.
const QString kDash = QStringLiteral("\u2014");
constexpr long long kNowMs = 1760000000123LL; // a fixed "now", with a millisecond part
constexpr long long kDay = 86400;

} // namespace

class TestDisplayFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row. relativeUploadTimeReadsTheClock() sets no
    // language itself and expects Chinese text.
    void cleanup() { I18n::instance()->setLanguage(I18n::ZhCN); }

    // Below 10,000 the number is printed as it is, from there it is divided by 10,000, and from
    // 100,000,000 by that number, with one decimal. For example, 123456 / 10000 = 12.3456 becomes
    // 12.3.
    void compactCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -1 << QString();
        QTest::newRow("zero") << 0 << QStringLiteral("0");
        QTest::newRow("below ten thousand, no grouping") << 9999 << QStringLiteral("9999");
        QTest::newRow("ten thousand keeps its decimal") << 10000 << QStringLiteral("1.0万");
        QTest::newRow("fifteen thousand") << 15000 << QStringLiteral("1.5万");
        QTest::newRow("rounded to one decimal") << 123456 << QStringLiteral("12.3万");
        // The unit is chosen before rounding: 9999.9999 rounds to 10000.0 and does not move up to
        // the next unit.
        QTest::newRow("rounds up within wan") << 99999999 << QStringLiteral("10000.0万");
        QTest::newRow("hundred million") << 100000000 << QStringLiteral("1.0亿");
        QTest::newRow("int max") << 2147483647 << QStringLiteral("21.5亿");
    }

    void compactCount()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        // The units stay Chinese and the decimal point a full stop in every language.
        for (I18n::Language language : {I18n::ZhCN, I18n::EnUS, I18n::Nya}) {
            I18n::instance()->setLanguage(language);
            QCOMPARE(formatCompactCount(count), text);
        }
    }

    // A German locale writes a decimal comma, so formatting through the default locale would give
    // "1,5万". The default is process-wide and is put back for the tests that follow.
    void compactCountIgnoresTheLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(formatCompactCount(15000), QStringLiteral("1.5万"));
        QLocale::setDefault(previous);
    }

    void playCountText_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << int(I18n::EnUS) << -1 << kDash;
        QTest::newRow("zh zero") << int(I18n::ZhCN) << 0 << QStringLiteral("0 次播放");
        QTest::newRow("en zero") << int(I18n::EnUS) << 0 << QStringLiteral("0 plays");
        // The singular belongs to a count of exactly 1; zero takes the plural.
        QTest::newRow("en singular") << int(I18n::EnUS) << 1 << QStringLiteral("1 play");
        QTest::newRow("en keeps the Chinese unit") << int(I18n::EnUS) << 12345 << QStringLiteral("1.2万 plays");
        QTest::newRow("nya") << int(I18n::Nya) << 100000000 << QStringLiteral("1.0亿 次播放");
    }

    void playCountText()
    {
        QFETCH(int, language);
        QFETCH(int, count);
        QFETCH(QString, text);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        QCOMPARE(formatPlayCountText(count), text);
    }

    // Rows sit on both sides of each boundary: 60 seconds, 3600 seconds, one day, 30 days and 365
    // days. Each unit is cut off, not rounded, so 3599 seconds are 59 minutes.
    void relativeUploadTime_data()
    {
        QTest::addColumn<long long>("agoSeconds");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("30 s") << 30LL << QStringLiteral("刚刚") << QStringLiteral("Just now");
        QTest::newRow("59.9 s") << 59LL << QStringLiteral("刚刚") << QStringLiteral("Just now");
        // An upload time ahead of now, as a wrong clock can produce, counts as just now.
        QTest::newRow("future") << -3600LL << QStringLiteral("刚刚") << QStringLiteral("Just now");
        QTest::newRow("60 s") << 60LL << QStringLiteral("1分钟前") << QStringLiteral("1m ago");
        QTest::newRow("3599 s") << 3599LL << QStringLiteral("59分钟前") << QStringLiteral("59m ago");
        QTest::newRow("3600 s") << 3600LL << QStringLiteral("1小时前") << QStringLiteral("1h ago");
        QTest::newRow("86399 s") << 86399LL << QStringLiteral("23小时前") << QStringLiteral("23h ago");
        QTest::newRow("1 day") << kDay << QStringLiteral("1天前") << QStringLiteral("1d ago");
        QTest::newRow("29 days") << 29 * kDay << QStringLiteral("29天前") << QStringLiteral("29d ago");
        QTest::newRow("30 days") << 30 * kDay << QStringLiteral("1个月前") << QStringLiteral("1mo ago");
        // Months are blocks of 30 days, so 364 / 30 gives 12 and "12 months" is shown until day
        // 365 starts the years.
        QTest::newRow("364 days") << 364 * kDay << QStringLiteral("12个月前") << QStringLiteral("12mo ago");
        QTest::newRow("365 days") << 365 * kDay << QStringLiteral("1年前") << QStringLiteral("1y ago");
        QTest::newRow("800 days") << 800 * kDay << QStringLiteral("2年前") << QStringLiteral("2y ago");
    }

    void relativeUploadTime()
    {
        QFETCH(long long, agoSeconds);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // "59.9 s" lands 900 ms short of a minute: only whole seconds count.
        const long long extraMs = QByteArray(QTest::currentDataTag()) == "59.9 s" ? 900 : 0;
        const long long uploadMs = kNowMs - agoSeconds * 1000 - extraMs;

        I18n::instance()->setLanguage(I18n::ZhCN);
        QCOMPARE(formatRelativeUploadTime(uploadMs, kNowMs), zh);
        I18n::instance()->setLanguage(I18n::EnUS);
        QCOMPARE(formatRelativeUploadTime(uploadMs, kNowMs), en);
        // Nya has its own words elsewhere but keeps the Chinese time units.
        I18n::instance()->setLanguage(I18n::Nya);
        QCOMPARE(formatRelativeUploadTime(uploadMs, kNowMs), zh);
    }

    void relativeUploadTimeWithoutAValue()
    {
        I18n::instance()->setLanguage(I18n::EnUS);
        QCOMPARE(formatRelativeUploadTime(0), kDash);
        QCOMPARE(formatRelativeUploadTime(-5000, kNowMs), kDash);
        // One millisecond after the epoch is already a real value: about 20,370 days before the
        // fixed now, and 20370 / 365 gives 55.
        QCOMPARE(formatRelativeUploadTime(1, kNowMs), QStringLiteral("55y ago"));
    }

    void relativeUploadTimeReadsTheClock()
    {
        // The formatter reads the clock slightly later than this line, so the age is a little over
        // five minutes. It would take almost another minute to reach the next step.
        const long long fiveMinutesAgo = QDateTime::currentMSecsSinceEpoch() - 5 * 60 * 1000;
        QCOMPARE(formatRelativeUploadTime(fiveMinutesAgo), QStringLiteral("5分钟前"));
    }
    // Whole seconds count and negative positions show as zero. There is no hour field: 3,725
    // seconds are 62 minutes and 5 seconds, hence "62:05".
    void playbackTime_data()
    {
        QTest::addColumn<long long>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << "0:00";
        QTest::newRow("negative") << -5000LL << "0:00";
        QTest::newRow("under a second") << 999LL << "0:00";
        QTest::newRow("one minute five") << 65000LL << "1:05";
        QTest::newRow("minutes unpadded past an hour") << 3725000LL << "62:05";
    }

    void playbackTime()
    {
        QFETCH(long long, ms);
        QFETCH(QString, text);
        QCOMPARE(formatPlaybackTime(ms), text);
    }
};

QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
