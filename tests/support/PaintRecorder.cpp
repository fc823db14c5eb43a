/*
 * Records paint events by filtering the whole application and keeping those of widgets in one
 * window. Regions add up until clear(), both in total and per widget. flush() forces a repaint of
 * a one-pixel marker and waits for the filter to see it, which is how the pictures and regions are
 * known to be current.
 */
#include "support/PaintRecorder.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

PaintRecorder::PaintRecorder(QWidget* window)
    : m_window(window)
{
    // An opaque pixel that paints nothing: the window under it is not painted
    // for it, so it adds nothing to what is recorded.
    m_marker = new QWidget(window);
    m_marker->setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_marker->setGeometry(0, 0, 1, 1);
    m_marker->show();
    m_marker->raise();
    QCoreApplication::instance()->installEventFilter(this);
}

PaintRecorder::~PaintRecorder()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // The pointer is null when the window has already deleted its child, and deleting null does
    // nothing.
    delete m_marker.data();
}

bool PaintRecorder::flush()
{
    if (!m_marker)
        return false;
    m_markerPainted = false;
    // Raised again in case widgets created since now cover the corner.
    m_marker->raise();
    m_marker->update();
    return QTest::qWaitFor([this] { return m_markerPainted; }, 5000);
}

QImage PaintRecorder::shown() const
{
    if (!m_window || !m_window->screen())
        return QImage();
    return m_window->screen()->grabWindow(m_window->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage PaintRecorder::shownWhenRepaintedWhole()
{
    if (!m_window)
        return QImage();
    m_window->update();
    // Updating the window alone need not repaint children, so each descendant is asked too.
    for (QWidget* child : m_window->findChildren<QWidget*>())
        child->update();
    flush();
    return shown();
}

void PaintRecorder::clear()
{
    m_painted = QRegion();
    m_byWidget.clear();
    m_events = 0;
}

bool PaintRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_window)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == m_marker) {
        m_markerPainted = true;
        return false;
    }
    if (widget->window() != m_window)
        return false;
    // A child at (10, 20) that paints (0, 0, 5, 5) is recorded as (10, 20, 5, 5).
    const QRegion region
        = static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(m_window.data(), QPoint(0, 0)));
    m_painted += region;
    m_byWidget[widget] += region;
    ++m_events;
    return false;
}
