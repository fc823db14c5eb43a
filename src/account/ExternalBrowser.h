#pragma once

#include <QUrl>

// The one way the interface hands an address to the system's browser.
class ExternalBrowser
{
public:
    ExternalBrowser() = delete;

    // True for an http or https address with a host.
    static bool isWebUrl(const QUrl& url);
    // Opens `url` in the default browser when it is a web address; any other
    // address (file:, a custom scheme, relative) is refused. True when opened.
    static bool openWebUrl(const QUrl& url);
};
