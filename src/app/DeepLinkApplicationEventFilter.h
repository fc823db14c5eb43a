#pragma once

#include <QObject>

class ExternalRequestTarget;

// Takes the program's own deep links out of the desktop's file-open events and
// posts them to the main window.
class DeepLinkApplicationEventFilter : public QObject
{
    Q_OBJECT
public:
    // `parent` is the main window; `window` the requests it serves.
    DeepLinkApplicationEventFilter(QObject* parent, ExternalRequestTarget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ExternalRequestTarget* m_window;
};
