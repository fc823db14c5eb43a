#include "shell/FocusScope.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QList>
#include <QWidget>

namespace {

// The layers entered and not yet left, the last entered last.
QList<QPointer<FocusScope>>& enteredScopes()
{
    static QList<QPointer<FocusScope>> scopes;
    return scopes;
}

// A tab chain is a ring through its window's widgets; this bounds a walk
// round one that something broke.
constexpr int kMaxChainSteps = 100000;

} // namespace

FocusScope::FocusScope(QWidget* root, QObject* parent)
    : QObject(parent)
    , m_root(root)
{
}

FocusScope::~FocusScope()
{
    enteredScopes().removeAll(this);
    enteredScopes().removeAll(nullptr);
}

bool FocusScope::holds(const QWidget* widget) const
{
    return widget && m_root && (widget == m_root || m_root->isAncestorOf(widget));
}

bool FocusScope::isEnteredRoot(const QWidget* widget)
{
    if (!widget)
        return false;
    for (const QPointer<FocusScope>& scope : std::as_const(enteredScopes())) {
        if (scope && scope->m_root == widget)
            return true;
    }
    return false;
}

FocusScope* FocusScope::activeFor(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QWidget* window = widget->window();
    const QList<QPointer<FocusScope>>& scopes = enteredScopes();
    for (auto it = scopes.crbegin(); it != scopes.crend(); ++it) {
        FocusScope* scope = *it;
        // A layer hidden meanwhile covers nothing.
        if (scope && scope->m_root && scope->m_root->window() == window && scope->m_root->isVisible())
            return scope;
    }
    return nullptr;
}

bool FocusScope::isStop(const QWidget* widget) const
{
    return holds(widget) && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()
        && widget->isVisible() && widget->isEnabled();
}

bool FocusScope::canTakeBack(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}

QWidget* FocusScope::nextStop(QWidget* from, bool forward) const
{
    QWidget* at = from;
    for (int i = 0; i < kMaxChainSteps; ++i) {
        at = forward ? at->nextInFocusChain() : at->previousInFocusChain();
        if (!at || at == from)
            return nullptr;
        if (isStop(at))
            return at;
    }
    return nullptr;
}

bool FocusScope::step(bool forward)
{
    if (!m_root)
        return false;
    QWidget* focus = QApplication::focusWidget();
    // From the layer itself (or from outside) the round starts at its first
    // (or last) control.
    QWidget* from = isStop(focus) ? focus : m_root->window();
    QWidget* next = nextStop(from, forward);
    if (!next) {
        if (!holds(focus))
            m_root->setFocus(Qt::OtherFocusReason);
        return false;
    }
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FocusScope::enter(QWidget* returnTo)
{
    if (m_entered || !m_root)
        return;
    m_entered = true;
    enteredScopes().append(this);
    qApp->installEventFilter(this);
    m_last = nullptr;
    m_before = holds(returnTo) ? nullptr : returnTo;
    // The layer itself holds the focus (no ring, no key acts) until Tab
    // reaches one of its controls.
    if (!holds(m_root->window()->focusWidget()))
        m_root->setFocus(Qt::OtherFocusReason);
}

void FocusScope::leave()
{
    if (!m_entered)
        return;
    m_entered = false;
    enteredScopes().removeAll(this);
    enteredScopes().removeAll(nullptr);
    qApp->removeEventFilter(this);
    QPointer<QWidget> before = m_before;
    m_before = nullptr;
    m_last = nullptr;
    if (!m_root)
        return;
    QWidget* window = m_root->window();
    QWidget* focus = window->focusWidget();
    // The focus went elsewhere meanwhile (into a dialog's window, say).
    if (focus && !holds(focus) && focus->isVisible())
        return;
    FocusScope* below = activeFor(m_root);
    QWidget* back = before;
    if (back && (!canTakeBack(back) || holds(back) || back->window() != window || (below && !below->holds(back))))
        back = nullptr;
    if (!back && below)
        back = below->m_last && canTakeBack(below->m_last) ? below->m_last.data() : below->m_root.data();
    if (!back)
        back = window;
    back->setFocus(Qt::OtherFocusReason);
}

void FocusScope::bringToTop()
{
    if (!m_entered || !m_root)
        return;
    enteredScopes().removeAll(this);
    enteredScopes().append(this);
    // The filter that acts first on a focus change is the one installed last.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    if (!holds(m_root->window()->focusWidget()))
        m_root->setFocus(Qt::OtherFocusReason);
}

bool FocusScope::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_entered || !m_root || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn: {
        if (widget != QApplication::focusWidget() || activeFor(widget) != this)
            break;
        if (holds(widget)) {
            m_last = widget;
            break;
        }
        // Something this layer covers would take the focus: it goes on into
        // the layer, along the tab chain for Tab and Backtab.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* target = nullptr;
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            target = nextStop(widget, reason == Qt::TabFocusReason);
        else if (isStop(m_last))
            target = m_last;
        if (!target)
            target = m_root;
        const bool tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        target->setFocus(tab && target != m_root ? reason : Qt::OtherFocusReason);
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only what reached the layer itself: no control inside took it.
        if (widget == m_root && key->key() == Qt::Key_Escape
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && onEscape && activeFor(widget) == this) {
            const std::function<void()> escape = onEscape;
            escape();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
