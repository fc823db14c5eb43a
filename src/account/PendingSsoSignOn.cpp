/*
 * Keeps the start time of a browser sign-on under one settings key and judges it by its age at
 * each call. Nothing is cached in memory, so marking, asking and clearing all meet in the stored
 * value.
 */
#include "account/PendingSsoSignOn.h"

#include "app/AppSettings.h"

#include <QDateTime>
#include <QSettings>

namespace {

const QString kKey = QStringLiteral("sso/pendingSince");

} // namespace

void PendingSsoSignOn::mark()
{
    markAt(QDateTime::currentMSecsSinceEpoch());
}

void PendingSsoSignOn::markAt(qint64 epochMs)
{
    AppSettings settings;
    settings.setValue(kKey, epochMs);
    settings.sync();
}

bool PendingSsoSignOn::isPending()
{
    const QSettings settings;
    bool ok = false;
    // A missing or non-numeric value leaves ok false and counts as no mark.
    const qint64 since = settings.value(kKey).toLongLong(&ok);
    if (!ok || since <= 0)
        return false;
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - since;
    // A mark from the future (the clock went back) is not trusted.
    return age >= 0 && age < kExpiryMs;
}

bool PendingSsoSignOn::take()
{
    // Asked before clear(), which removes the value the answer depends on.
    const bool was = isPending();
    clear();
    return was;
}

void PendingSsoSignOn::clear()
{
    AppSettings settings;
    settings.remove(kKey);
    settings.sync();
}
