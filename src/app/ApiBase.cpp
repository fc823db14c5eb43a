/*
 * Holds the current address as one heap buffer, which apiBase() copies under the lock and kApiBase
 * points into. setApiBase() swaps both together, so they show the same text.
 */
#include "app/ApiBase.h"

#include <QByteArray>
#include <QMutex>

namespace {

constexpr char kDefaultApiBase[] = "https://api.veskmusic.com";

QBasicMutex g_mutex;
QByteArray* g_current = nullptr; // null while the default literal is current

} // namespace

const char* Theme::kApiBase = kDefaultApiBase;

QString Theme::defaultApiBase()
{
    return QString::fromUtf8(kDefaultApiBase);
}

QString Theme::apiBase()
{
    QMutexLocker lock(&g_mutex);
    if (!g_current)
        return QString::fromUtf8(kDefaultApiBase);
    return QString::fromUtf8(*g_current);
}

void Theme::setApiBase(const QString& base)
{
    QString text = base.trimmed();
    // A text of slashes alone ends up empty and so selects the default.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        text = defaultApiBase();

    // Allocated before the lock and the old buffer freed after it, so the lock covers only the
    // swap.
    auto* bytes = new QByteArray(text.toUtf8());
    QByteArray* old = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        old = g_current;
        g_current = bytes;
        kApiBase = bytes->constData();
    }
    delete old;
}
