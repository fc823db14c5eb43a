#pragma once

class QString;
class QUrl;
class QWidget;

// What requests from outside the process (a second start, the command line,
// deep links) ask of the main window.
class ExternalRequestTarget
{
public:
    virtual ~ExternalRequestTarget() = default;

    // The window that comes to the front and that posted requests run against.
    virtual QWidget* requestWindow() = 0;
    virtual void openAudioFileFromPath(const QString& path) = 0;
    virtual void handleSsoCallback(const QUrl& url) = 0;
    virtual void handleTogetherLink(const QUrl& url) = 0;

    // Shows, raises and activates the window.
    void bringToFront();
    // Runs the request on a later turn of the event loop; dropped when the
    // window is gone by then.
    void postOpenAudioFile(const QString& path);
    void postSsoCallback(const QUrl& url);
    void postTogetherLink(const QUrl& url);
};
