#include "shell/KeyboardFocus.h"

#include "shell/FocusRing.h"
#include "shell/FocusScope.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

namespace {

KeyboardFocus* g_instance = nullptr;

bool isTabKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool movesFocus(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    default:
        return isTabKey(key);
    }
}

// A text editor that types the Tab it gets keeps it.
bool typesTab(const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    return false;
}

} // namespace

KeyboardFocus* KeyboardFocus::install()
{
    if (!g_instance && qApp)
        g_instance = new KeyboardFocus(qApp);
    return g_instance;
}

KeyboardFocus* KeyboardFocus::instance()
{
    return g_instance;
}

KeyboardFocus::KeyboardFocus(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    connect(this, &QObject::destroyed, [] { g_instance = nullptr; });
}

KeyboardFocus::~KeyboardFocus()
{
    // A ring that never marked anything, or was set aside, has no parent.
    if (m_ring && !m_ring->parentWidget())
        delete m_ring.data();
}

QWidget* KeyboardFocus::ringTarget() const
{
    return m_ring && m_ring->isVisible() ? m_ring->target() : nullptr;
}

QWidget* KeyboardFocus::ringAround(QWidget* focus)
{
    if (!focus)
        return nullptr;
    auto* around = qobject_cast<QWidget*>(focus->property("veskRingAround").value<QObject*>());
    return around && around->isAncestorOf(focus) ? around : focus;
}

bool KeyboardFocus::wantsRing(const QWidget* widget)
{
    if (!widget || widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus))
        return false;
    // A field inside a box of its own: the ring goes round the box.
    if (qobject_cast<QWidget*>(widget->property("veskRingAround").value<QObject*>()))
        return !FocusScope::isEnteredRoot(widget);
    // Fields show the focus by their border and the text cursor.
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return false;
    if (widget->property("veskOwnFocusRing").toBool())
        return false;
    // A layer shown over the rest holds the focus for no control of its own.
    if (FocusScope::isEnteredRoot(widget))
        return false;
    // Lists of pop-ups mark their current item themselves.
    const QWidget* window = widget->window();
    return !(window && (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip));
}

bool KeyboardFocus::showsMark(const QWidget* widget)
{
    return widget && widget->hasFocus() && g_instance && g_instance->m_keyboard;
}

void KeyboardFocus::setKeyboard(bool on)
{
    if (m_keyboard == on)
        return;
    m_keyboard = on;
    if (QWidget* focus = QApplication::focusWidget())
        focus->update();
}

void KeyboardFocus::reveal(QWidget* focus)
{
    // Room for the ring around the control, and a little more.
    const int margin = FocusRing::kOutset + 6;
    for (QWidget* w = focus ? focus->parentWidget() : nullptr; w && !w->isWindow(); w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(focus))
            continue;
        // The part of the control that lies inside this area's content.
        const QRect inner(focus->mapTo(area->widget(), QPoint(0, 0)), focus->size());
        const QRect viewport = area->viewport()->rect();
        const int mx = std::min(margin, std::max(0, (viewport.width() - inner.width()) / 2));
        const int my = std::min(margin, std::max(0, (viewport.height() - inner.height()) / 2));
        area->ensureVisible(inner.center().x(), inner.center().y(), inner.width() / 2 + mx, inner.height() / 2 + my);
    }
}

void KeyboardFocus::place(QWidget* focus)
{
    if (!focus || !m_keyboard || !wantsRing(focus)) {
        if (m_ring)
            m_ring->attachTo(nullptr);
        return;
    }
    // The ring lives in the marked control's parent and goes with it.
    if (!m_ring)
        m_ring = new FocusRing;
    m_marked = focus;
    m_ring->attachTo(ringAround(focus));
}

bool KeyboardFocus::pressFocused(QWidget* receiver, int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    QWidget* focus = QApplication::focusWidget();
    // Only a key the focused control let pass on to its parents.
    if (!focus || focus == receiver || !receiver->isAncestorOf(focus) || !focus->isEnabled() || !focus->isVisible())
        return false;
    // A dialog keeps its own rule: Enter presses its default button.
    if (qobject_cast<QDialog*>(focus->window()))
        return false;
    if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        button->click();
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && !combo->isEditable()) {
        combo->showPopup();
        return true;
    }
    return false;
}

void KeyboardFocus::noteKey(const QKeyEvent* key)
{
    const bool down = key->type() != QEvent::KeyRelease;
    m_keyDown = down;
    m_focusKeyDown = down && movesFocus(key);
}

void KeyboardFocus::focusCameIn(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::OtherFocusReason:
        // Tab, or an arrow key that moves between buttons; the same reasons
        // come from a hidden control passing its focus on, or a page shown.
        if (m_focusKeyDown)
            setKeyboard(true);
        break;
    case Qt::ShortcutFocusReason:
        if (m_keyDown)
            setKeyboard(true);
        break;
    case Qt::MouseFocusReason:
        setKeyboard(false);
        break;
    default:
        break;
    }
}

bool KeyboardFocus::tabWithinLayer(QWidget* receiver, const QKeyEvent* key)
{
    if (!isTabKey(key))
        return false;
    // A pop-up's keys stay its own.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() != receiver->window())
        return false;
    FocusScope* layer = FocusScope::activeFor(receiver);
    // A control that steps through parts of its own first (a comment card's
    // actions) hands Tab on by itself at its last part.
    if (!layer || typesTab(focus) || (focus && focus->property("veskTabWithin").toBool()))
        return false;
    layer->step(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
    return true;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        focusCameIn(reason);
        if (widget == QApplication::focusWidget()) {
            // Only a key brings a control into view: a click is on it already.
            if (m_keyboard && m_focusKeyDown)
                reveal(widget);
            place(widget);
        }
        break;
    }
    case QEvent::FocusOut:
        if (m_ring && (watched == m_ring->target() || watched == m_marked))
            m_ring->attachTo(nullptr);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click ends keyboard use, wherever it lands.
        m_keyDown = false;
        m_focusKeyDown = false;
        if (m_keyboard) {
            setKeyboard(false);
            place(nullptr);
        }
        break;
    case QEvent::WindowDeactivate:
        // Its keys go up elsewhere.
        m_keyDown = false;
        m_focusKeyDown = false;
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyRelease:
        noteKey(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::KeyPress: {
        if (!watched->isWidgetType())
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        noteKey(key);
        if (tabWithinLayer(static_cast<QWidget*>(watched), key)) {
            event->accept();
            return true;
        }
        if (key->isAutoRepeat())
            break;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && pressFocused(static_cast<QWidget*>(watched), key->key())) {
            // Accepted, so the key goes no further up.
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
