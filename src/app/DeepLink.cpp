/*
 * Parses addresses and sorts them by scheme, host and decoded path. The link tests accept the
 * invalid address that parse() returns for bad text and answer false.
 */
#include "app/DeepLink.h"

namespace {

bool hasScheme(const QUrl& url, const char* scheme)
{
    return url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

bool hasHost(const QUrl& url, const char* host)
{
    return url.host(QUrl::FullyDecoded).compare(QLatin1String(host), Qt::CaseInsensitive) == 0;
}

} // namespace

QUrl DeepLink::parse(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() ? url : QUrl();
}

bool DeepLink::isSsoLink(const QUrl& url, bool requireCompletePath)
{
    if (!url.isValid() || !hasScheme(url, kScheme) || !hasHost(url, "sso"))
        return false;
    return !requireCompletePath || url.path(QUrl::FullyDecoded) == QLatin1String("/complete");
}

bool DeepLink::isTogetherLink(const QUrl& url, bool allowWebForm)
{
    if (!url.isValid())
        return false;
    if (hasScheme(url, kScheme))
        return hasHost(url, "together");
    return allowWebForm && (hasScheme(url, "https") || hasScheme(url, "http"))
        && url.path(QUrl::FullyDecoded).startsWith(QLatin1String("/together/"));
}
