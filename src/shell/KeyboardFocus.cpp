#include "shell/KeyboardFocus.h"

#include "shell/FocusRing.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

KeyboardFocus* g_instance = nullptr;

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

bool KeyboardFocus::wantsRing(const QWidget* widget)
{
    if (!widget || widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus))
        return false;
    // Fields show the focus by their border and the text cursor.
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return false;
    if (widget->property("veskOwnFocusRing").toBool())
        return false;
    // Lists of pop-ups mark their current item themselves.
    const QWidget* window = widget->window();
    return !(window && (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip));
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
    m_ring->attachTo(focus);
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

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_keyboard = true;
            break;
        case Qt::MouseFocusReason:
            m_keyboard = false;
            break;
        default:
            break;
        }
        if (widget == QApplication::focusWidget())
            place(widget);
        break;
    }
    case QEvent::FocusOut:
        if (m_ring && watched == m_ring->target())
            m_ring->attachTo(nullptr);
        break;
    case QEvent::KeyPress: {
        if (!watched->isWidgetType())
            break;
        auto* key = static_cast<QKeyEvent*>(event);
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
