#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class ExternalRequestTarget;
class QFileOpenEvent;
class QWidget;

// The frameless main window's event handling, installed on the application:
// the mouse's back button anywhere in the window goes back a page, and the
// 8-pixel border of the un-maximised window shows resize cursors and starts a
// system resize on a left press. Also routes the system's file-open events.
class WindowEventFilter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kResizeBorder = 8;

    // `navigateBack` runs for every press of the back button in the window.
    WindowEventFilter(QWidget* window, std::function<void()> navigateBack, QObject* parent = nullptr);
    ~WindowEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The window edges within the border around `globalPos`; none for a null
    // or maximised window.
    static Qt::Edges resizeEdgesAt(const QWidget* window, const QPoint& globalPos);
    static Qt::CursorShape cursorForEdges(Qt::Edges edges);
    // A sign-on or room link of the program goes to its handler, any other
    // event with a file path opens the file; each on a later turn of the loop.
    static void routeFileOpen(const QFileOpenEvent& event, ExternalRequestTarget& target);

private:
    bool belongsToWindow(QObject* watched) const;
    static void restoreOverrideCursor();

    QWidget* m_window;
    std::function<void()> m_navigateBack;
};
