/*
 * Turns counts and times into short display texts. formatPlayCountText() builds on
 * formatCompactCount(), and the one-argument upload time passes the current clock to the
 * two-argument form. Out-of-range input yields a placeholder text, not an error.
 */
#include "app/DisplayFormat.h"

#include "i18n/I18n.h"

#include <QDateTime>

namespace {

const QString kDash = QStringLiteral("\u2014");

} // namespace

// The limits belong to the larger unit: 9999 stays plain and 10000 becomes "1.0万". One decimal is
// kept by rounding, so 12345 gives "1.2万".
QString formatCompactCount(int count)
{
    if (count < 0)
        return {};
    if (count < 10000)
        return QString::number(count);
    // QString::number is locale-independent, so the decimal point is always '.'.
    if (count < 100000000)
        return QString::number(count / 10000.0, 'f', 1) + QStringLiteral("万");
    return QString::number(count / 100000000.0, 'f', 1) + QStringLiteral("亿");
}

QString formatPlayCountText(int count)
{
    if (count < 0)
        return kDash;
    const QString compact = formatCompactCount(count);
    if (compact.isEmpty())
        return kDash;
    // trCount() receives the exact count, such as 15000, while the text shows the compact "1.5万".
    return I18n::instance()->trCount(QStringLiteral("playCountFmt"), count).arg(compact);
}

QString formatRelativeUploadTime(long long uploadMs)
{
    return formatRelativeUploadTime(uploadMs, QDateTime::currentMSecsSinceEpoch());
}

QString formatRelativeUploadTime(long long uploadMs, long long nowMs)
{
    if (uploadMs < 1)
        return kDash;

    constexpr long long kMinute = 60;
    constexpr long long kHour = 60 * kMinute;
    constexpr long long kDay = 24 * kHour;
    constexpr long long kMonth = 30 * kDay;
    constexpr long long kYear = 365 * kDay;

    // An upload time ahead of the clock gives a negative difference, which falls under the first
    // limit and reads as just now.
    const long long seconds = (nowMs - uploadMs) / 1000;
    const I18n* i18n = I18n::instance();
    if (seconds < kMinute)
        return i18n->tr(QStringLiteral("justNow"));

    // Amounts are cut, not rounded: 5400 seconds give 1 hour. Months are 30 days and years 365, so
    // day 364 is 12 months and day 365 is 1 year. No space is added before the unit text.
    long long amount = 0;
    QString unitKey;
    if (seconds < kHour) {
        amount = seconds / kMinute;
        unitKey = QStringLiteral("minutesAgo");
    } else if (seconds < kDay) {
        amount = seconds / kHour;
        unitKey = QStringLiteral("hoursAgo");
    } else if (seconds < kMonth) {
        amount = seconds / kDay;
        unitKey = QStringLiteral("daysAgo");
    } else if (seconds < kYear) {
        amount = seconds / kMonth;
        unitKey = QStringLiteral("monthsAgo");
    } else {
        amount = seconds / kYear;
        unitKey = QStringLiteral("yearsAgo");
    }
    return QString::number(amount) + i18n->tr(unitKey);
}

QString formatPlaybackTime(long long ms)
{
    // Part seconds are dropped: 65999 ms counts as 65 seconds and shows "1:05".
    const long long totalSeconds = ms > 0 ? ms / 1000 : 0;
    return QStringLiteral("%1:%2")
        .arg(totalSeconds / 60)
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}
