#include "shell/ReadingTabOrder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace {

struct Stop
{
    QWidget* widget = nullptr;
    int region = 0;
    QRect rect; // in its container, unscrolled
};

bool isStop(const QWidget* w, const QWidget* window)
{
    return !w->isWindow() && w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible()
           && w->isEnabled() && !w->focusProxy();
}

// The nearest scroll area around `w` below `window`, or null.
QAbstractScrollArea* enclosingArea(const QWidget* w, const QWidget* window)
{
    for (QWidget* it = w->parentWidget(); it && it != window; it = it->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(it))
            return area;
    }
    return nullptr;
}

// Where `w` lies in `container` (a scroll area around it, or the window) with
// the scroll area scrolled to its start: scrolling moves the stops in a
// scrolled part, not their order.
QRect unscrolledRect(const QWidget* w, const QWidget* container)
{
    QPoint at;
    for (const QWidget* it = w; it && it != container; it = it->parentWidget()) {
        const QWidget* parent = it->parentWidget();
        const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        if (!(area && area->viewport() == parent))
            at += it->pos();
    }
    return QRect(at, w->size());
}

// Two stops share a line when each one's vertical centre lies within the
// other's height: a tall list beside a small button is not one line with it.
bool sameLine(const QRect& a, const QRect& b)
{
    const int ca = a.center().y();
    const int cb = b.center().y();
    return ca >= b.top() && ca <= b.bottom() && cb >= a.top() && cb <= a.bottom();
}

// `items` in reading order: by region, then line by line from the top (the
// stops that share a line with the line's first, topmost one), left to right
// within a line.
QList<Stop> inReadingOrder(QList<Stop> items)
{
    std::stable_sort(items.begin(), items.end(), [](const Stop& a, const Stop& b) {
        if (a.region != b.region)
            return a.region < b.region;
        if (a.rect.top() != b.rect.top())
            return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    QList<Stop> ordered;
    ordered.reserve(items.size());
    QList<bool> taken(items.size(), false);
    for (int i = 0; i < items.size(); ++i) {
        if (taken.at(i))
            continue;
        QList<Stop> line{items.at(i)};
        taken[i] = true;
        for (int j = i + 1; j < items.size() && items.at(j).region == items.at(i).region; ++j) {
            if (!taken.at(j) && sameLine(items.at(i).rect, items.at(j).rect)) {
                line.append(items.at(j));
                taken[j] = true;
            }
        }
        std::stable_sort(line.begin(), line.end(),
                         [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
        ordered.append(line);
    }
    return ordered;
}

} // namespace

ReadingTabOrder::ReadingTabOrder(QWidget* window, const QList<QList<QWidget*>>& regions, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    for (const QList<QWidget*>& roots : regions) {
        QList<QPointer<QWidget>> region;
        for (QWidget* root : roots)
            region.append(root);
        m_regions.append(region);
    }
    qApp->installEventFilter(this);
}

ReadingTabOrder::~ReadingTabOrder()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

int ReadingTabOrder::regionOf(const QWidget* widget) const
{
    for (int i = 0; i < m_regions.size(); ++i) {
        for (const QPointer<QWidget>& root : m_regions.at(i)) {
            if (root && (root == widget || root->isAncestorOf(widget)))
                return i;
        }
    }
    return int(m_regions.size());
}

QList<QWidget*> ReadingTabOrder::stops() const
{
    return collect(nullptr);
}

QList<QWidget*> ReadingTabOrder::collect(QList<QWidget*>* frames) const
{
    if (!m_window)
        return {};
    QList<QWidget*> stops;
    const QList<QWidget*> all = m_window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (isStop(w, m_window))
            stops.append(w);
    }
    // A scroll area whose content holds stops is no stop itself: it frames
    // stops that Tab reaches anyway, and they scroll into view. Its stops are
    // read together, where the area is shown: a list scrolled within a
    // sidebar comes before what lies below the list, whatever its length.
    QSet<QWidget*> framing;
    for (QWidget* w : std::as_const(stops)) {
        for (QAbstractScrollArea* area = enclosingArea(w, m_window); area; area = enclosingArea(area, m_window))
            framing.insert(area);
    }
    QHash<QWidget*, QList<Stop>> byContainer;
    for (QWidget* w : std::as_const(stops)) {
        if (framing.contains(w)) {
            if (frames)
                frames->append(w);
            continue;
        }
        QWidget* container = enclosingArea(w, m_window);
        byContainer[container].append({w, container ? 0 : regionOf(w), unscrolledRect(w, container ? container : m_window.data())});
    }
    for (QWidget* area : std::as_const(framing)) {
        QWidget* container = enclosingArea(area, m_window);
        byContainer[container].append(
            {area, container ? 0 : regionOf(area), unscrolledRect(area, container ? container : m_window.data())});
    }
    QList<QWidget*> ordered;
    ordered.reserve(stops.size());
    const std::function<void(QWidget*, int)> read = [&](QWidget* container, int depth) {
        for (const Stop& s : inReadingOrder(byContainer.value(container))) {
            if (framing.contains(s.widget) && depth < 64)
                read(s.widget, depth + 1);
            else if (!framing.contains(s.widget))
                ordered.append(s.widget);
        }
    };
    read(nullptr, 0);
    return ordered;
}

void ReadingTabOrder::apply()
{
    QList<QWidget*> frames;
    const QList<QWidget*> order = collect(&frames);
    // Scroll areas around stops keep the focus a click gives them (their
    // keys scroll), but Tab passes them by.
    for (QWidget* frame : std::as_const(frames))
        frame->setFocusPolicy(Qt::ClickFocus);
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

bool ReadingTabOrder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && m_window) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (tab && mods == Qt::NoModifier && static_cast<QWidget*>(watched)->window() == m_window)
            apply();
    }
    return QObject::eventFilter(watched, event);
}
