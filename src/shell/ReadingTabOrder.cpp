#include "shell/ReadingTabOrder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace {

struct Stop
{
    QWidget* widget = nullptr;
    int region = 0;
    QRect rect; // in the window, unscrolled
};

bool isStop(const QWidget* w, const QWidget* window)
{
    return !w->isWindow() && w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible()
           && w->isEnabled() && !w->focusProxy();
}

// Where `w` lies in the window with every scroll area scrolled to its start:
// scrolling moves the stops in a scrolled page, not their order.
QRect unscrolledRect(const QWidget* w, const QWidget* window)
{
    QPoint at;
    for (const QWidget* it = w; it && it != window; it = it->parentWidget()) {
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
    QList<Stop> found;
    const QList<QWidget*> all = m_window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (isStop(w, m_window))
            found.append({w, regionOf(w), unscrolledRect(w, m_window)});
    }
    // A scroll area whose content holds stops is no stop itself: it frames
    // stops that Tab reaches anyway, and they scroll into view.
    QList<Stop> kept;
    kept.reserve(found.size());
    for (const Stop& s : std::as_const(found)) {
        const bool frame = qobject_cast<QAbstractScrollArea*>(s.widget)
                           && std::any_of(found.cbegin(), found.cend(), [&s](const Stop& inner) {
                                  return s.widget->isAncestorOf(inner.widget);
                              });
        if (frame) {
            if (frames)
                frames->append(s.widget);
        } else {
            kept.append(s);
        }
    }
    found = kept;
    // Regions in order; within one, from the top down.
    std::stable_sort(found.begin(), found.end(), [](const Stop& a, const Stop& b) {
        if (a.region != b.region)
            return a.region < b.region;
        if (a.rect.top() != b.rect.top())
            return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    // Lines: the stops that share a line with the line's first (topmost)
    // stop, from left to right.
    QList<QWidget*> ordered;
    ordered.reserve(found.size());
    QList<bool> taken(found.size(), false);
    for (int i = 0; i < found.size(); ++i) {
        if (taken.at(i))
            continue;
        QList<Stop> line{found.at(i)};
        taken[i] = true;
        for (int j = i + 1; j < found.size() && found.at(j).region == found.at(i).region; ++j) {
            if (!taken.at(j) && sameLine(found.at(i).rect, found.at(j).rect)) {
                line.append(found.at(j));
                taken[j] = true;
            }
        }
        std::stable_sort(line.begin(), line.end(),
                         [](const Stop& a, const Stop& b) { return a.rect.left() < b.rect.left(); });
        for (const Stop& s : std::as_const(line))
            ordered.append(s.widget);
    }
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
