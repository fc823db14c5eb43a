/*
 * Picks deep links out of FileOpen events and hands them to the window's post methods, which
 * handle them on a later turn of the event loop. Returning true consumes the event; false lets it
 * travel on.
 */
#include "app/DeepLinkApplicationEventFilter.h"

#include "app/DeepLink.h"
#include "app/ExternalRequestTarget.h"

#include <QFileOpenEvent>

DeepLinkApplicationEventFilter::DeepLinkApplicationEventFilter(QObject* parent, ExternalRequestTarget* window)
    : QObject(parent)
    , m_window(window)
{
}

bool DeepLinkApplicationEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FileOpen || !m_window)
        return false;
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    if (!url.isValid() || url.scheme().compare(QLatin1String(DeepLink::kScheme), Qt::CaseInsensitive) != 0)
        return false;
    if (DeepLink::isSsoLink(url, true)) {
        m_window->postSsoCallback(url);
        return true;
    }
    // The web form is off, since the scheme check above has already turned http and https away.
    if (DeepLink::isTogetherLink(url, false)) {
        m_window->postTogetherLink(url);
        return true;
    }
    return false;
}
