/*
 * Sorts the events of the whole application down to those of one window. A back-button press is
 * handled first, so it also works while the window is maximised; the border handling that follows
 * needs an un-maximised window with a native handle. There the pointer's position gives the edges,
 * which choose the cursor on a move and start the resize on a left press.
 */
#include "shell/WindowEventFilter.h"

#include "app/DeepLink.h"
#include "app/ExternalRequestTarget.h"

#include <QApplication>
#include <QCursor>
#include <QFileOpenEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowEventFilter::WindowEventFilter(QWidget* window, std::function<void()> navigateBack, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_navigateBack(std::move(navigateBack))
{
}

WindowEventFilter::~WindowEventFilter() = default;

Qt::Edges WindowEventFilter::resizeEdgesAt(const QWidget* window, const QPoint& point)
{
    Qt::Edges edges;
    if (!window || window->isMaximized())
        return edges;
    const QRect frame = window->frameGeometry();
    // Offsets 0 to 7 from the left count as border, 8 no longer does. QRect::right() is the last
    // column inside the frame, so the right side is 8 pixels wide too. A point outside the frame
    // gives a negative distance and also passes, so callers check that it belongs to the window.
    if (point.x() - frame.left() < kResizeBorder)
        edges |= Qt::LeftEdge;
    if (frame.right() - point.x() < kResizeBorder)
        edges |= Qt::RightEdge;
    if (point.y() - frame.top() < kResizeBorder)
        edges |= Qt::TopEdge;
    if (frame.bottom() - point.y() < kResizeBorder)
        edges |= Qt::BottomEdge;
    return edges;
}

Qt::CursorShape WindowEventFilter::cursorForEdges(Qt::Edges edges)
{
    const auto both = [edges](Qt::Edge a, Qt::Edge b) { return edges.testFlag(a) && edges.testFlag(b); };
    // Corners come first, because the single-edge tests below would match them as well.
    if (both(Qt::TopEdge, Qt::LeftEdge) || both(Qt::RightEdge, Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (both(Qt::TopEdge, Qt::RightEdge) || both(Qt::LeftEdge, Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges.testFlag(Qt::LeftEdge) || edges.testFlag(Qt::RightEdge))
        return Qt::SizeHorCursor;
    if (edges.testFlag(Qt::TopEdge) || edges.testFlag(Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

void WindowEventFilter::routeFileOpen(const QFileOpenEvent& event, ExternalRequestTarget& target)
{
    const QUrl url = event.url();
    // Scheme and host are compared without regard to case, the path exactly. A link with another
    // host or path falls through and has an effect only if the event also carries a file path.
    if (url.isValid() && url.scheme().compare(QLatin1String(DeepLink::kScheme), Qt::CaseInsensitive) == 0) {
        const QString host = url.host(QUrl::FullyDecoded);
        if (host.compare(QLatin1String("sso"), Qt::CaseInsensitive) == 0
            && url.path(QUrl::FullyDecoded) == QLatin1String("/complete")) {
            target.postSsoCallback(url);
            return;
        }
        if (host.compare(QLatin1String("together"), Qt::CaseInsensitive) == 0) {
            target.postTogetherLink(url);
            return;
        }
    }
    if (!event.file().isEmpty())
        target.postOpenAudioFile(event.file());
}

bool WindowEventFilter::belongsToWindow(QObject* watched) const
{
    // An application-wide filter also sees objects that are no widgets, such as the QWindow that
    // receives a mouse event before the widget does; the cast rules them out. Dialogs and popups
    // are windows of their own and do not match either.
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == m_window;
}

void WindowEventFilter::restoreOverrideCursor()
{
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool WindowEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton
        && belongsToWindow(watched)) {
        if (m_navigateBack)
            m_navigateBack();
        // Consumed even without a callback, so the press is not passed on to a parent widget and
        // handled a second time.
        return true;
    }
    if (type != QEvent::Leave && type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return QObject::eventFilter(watched, event);
    if (!m_window || m_window->isMaximized() || !m_window->windowHandle() || !belongsToWindow(watched))
        return QObject::eventFilter(watched, event);

    if (type == QEvent::Leave) {
        // No further move may arrive once the pointer has left, so the resize cursor is taken back
        // here.
        restoreOverrideCursor();
        return QObject::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = resizeEdgesAt(m_window, mouse->globalPosition().toPoint());
    if (type == QEvent::MouseMove) {
        if (edges) {
            const Qt::CursorShape shape = cursorForEdges(edges);
            const QCursor* current = QApplication::overrideCursor();
            // One override at most: a nested one would outlive the border.
            if (!current)
                QApplication::setOverrideCursor(QCursor(shape));
            else if (current->shape() != shape)
                QApplication::changeOverrideCursor(QCursor(shape));
        } else {
            restoreOverrideCursor();
        }
        return QObject::eventFilter(watched, event);
    }
    if (mouse->button() == Qt::LeftButton && edges) {
        // The window system carries out the resize from here; the press is consumed so that the
        // widget under the border does not react to it.
        m_window->windowHandle()->startSystemResize(edges);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
