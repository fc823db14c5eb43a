/*
 * Brings the window forward and defers outside requests. The post methods queue a zero-delay timer
 * that calls the matching handler once control is back in the event loop.
 */
#include "app/ExternalRequestTarget.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

void ExternalRequestTarget::bringToFront()
{
    QWidget* w = requestWindow();
    w->show();
    w->raise();
    w->activateWindow();
}

void ExternalRequestTarget::postOpenAudioFile(const QString& path)
{
    // The window is the timer's context, so destroying it cancels the call. The path is copied
    // because the caller's string may be gone by then.
    QTimer::singleShot(0, requestWindow(), [this, path] { openAudioFileFromPath(path); });
}

void ExternalRequestTarget::postSsoCallback(const QUrl& url)
{
    QTimer::singleShot(0, requestWindow(), [this, url] { handleSsoCallback(url); });
}

void ExternalRequestTarget::postTogetherLink(const QUrl& url)
{
    QTimer::singleShot(0, requestWindow(), [this, url] { handleTogetherLink(url); });
}
