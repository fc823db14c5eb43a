/*
 * Registers itself process-wide as the http and https handler, which QDesktopServices reaches
 * through the slot name "open", and unregisters both schemes when it is destroyed.
 */
#include "support/BrowserUrlRecorder.h"

#include <QDesktopServices>

BrowserUrlRecorder::BrowserUrlRecorder(QObject* parent)
    : QObject(parent)
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

BrowserUrlRecorder::~BrowserUrlRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void BrowserUrlRecorder::open(const QUrl& url)
{
    urls << url;
}
