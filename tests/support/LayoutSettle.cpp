/*
 * Works in rounds: activate the layouts, run events, then compare where each widget is with the
 * round before. Two equal rounds in a row mean the layout has settled.
 */
#include "support/LayoutSettle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace {

// The pointer is part of the comparison, so a widget added, removed or replaced between rounds
// counts as movement too.
struct Place
{
    const QWidget* widget = nullptr;
    QRect geometry;
    bool visible = false;
    bool operator==(const Place&) const = default;
};

QList<Place> placesUnder(QWidget* root)
{
    QList<Place> places{{root, root->geometry(), root->isVisible()}};
    for (const QWidget* w : root->findChildren<QWidget*>())
        places.append({w, w->geometry(), w->isVisible()});
    return places;
}

} // namespace

bool LayoutSettle::wait(QWidget* root, int timeoutMs)
{
    const QPointer<QWidget> guard(root);
    const QDeadlineTimer deadline(timeoutMs);
    QList<Place> before;
    bool first = true;
    while (guard) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QLayout* layout : root->findChildren<QLayout*>())
            layout->activate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QList<Place> now = placesUnder(root);
        // The first round has nothing to compare with, so success takes at least two.
        if (!first && now == before)
            return true;
        first = false;
        before = std::move(now);
        if (deadline.hasExpired())
            return false;
    }
    return false;
}
