/*
 * Admits an address by scheme and host before passing it to the desktop, so openWebUrl repeats the
 * check even for callers that have already made it.
 */
#include "account/ExternalBrowser.h"

#include "app/AppLog.h"

#include <QDesktopServices>

bool ExternalBrowser::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool ExternalBrowser::openWebUrl(const QUrl& url)
{
    if (!isWebUrl(url)) {
        qWarning("[ExternalBrowser] 拒绝打开非网页地址 %s", qUtf8Printable(AppLog::safeUrl(url)));
        return false;
    }
    return QDesktopServices::openUrl(url);
}
