/*
 * Tallies style change events per widget with an event filter on the application object, so a
 * counter needs a living QCoreApplication both when it is built and when it is destroyed. The
 * filter fills one hash, and the query methods read it.
 */
#include "support/RestyleCounter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

RestyleCounter::RestyleCounter()
{
    QCoreApplication::instance()->installEventFilter(this);
}

RestyleCounter::~RestyleCounter()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

int RestyleCounter::of(const QWidget* widget) const
{
    return m_counts.value(widget);
}

int RestyleCounter::mostWithin(const QWidget* root, QWidget** which) const
{
    int most = 0;
    QWidget* top = nullptr;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(root));
    // Only a strictly larger count takes the lead, so on a tie the earlier widget wins, `root`
    // first of all.
    for (QWidget* widget : std::as_const(widgets)) {
        const int count = m_counts.value(widget);
        if (count > most) {
            most = count;
            top = widget;
        }
    }
    if (which)
        *which = top;
    return most;
}

int RestyleCounter::totalWithin(const QWidget* root) const
{
    int total = m_counts.value(root);
    for (const QWidget* widget : root->findChildren<QWidget*>())
        total += m_counts.value(widget);
    return total;
}

bool RestyleCounter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::StyleChange && watched->isWidgetType())
        ++m_counts[watched];
    // False passes the event on to the widget, so counting does not stop the restyle.
    return false;
}
