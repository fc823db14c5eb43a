#pragma once

#include <QObject>
#include <QPointer>

class FocusRing;
class QWidget;

// Keyboard use of the whole program, in one place:
// - the control that takes the focus from the keyboard (Tab, Backtab, a
//   shortcut, or programmatically while the keyboard is in use) shows the
//   focus ring; a mouse click hides it again until the next Tab;
// - outside dialogs (where Enter presses the default button), Return or Enter
//   on a focused button or closed drop-down list that does not answer them
//   itself presses the button or opens the list (Qt's buttons answer only
//   Space there).
// Text fields, spin boxes, pop-ups and controls with "veskOwnFocusRing" show
// their focus themselves. Installed once for the application (idempotent);
// GUI thread only.
class KeyboardFocus : public QObject
{
public:
    static KeyboardFocus* install();
    // Null before install().
    static KeyboardFocus* instance();
    ~KeyboardFocus() override;

    // The control that shows the ring now, or null.
    QWidget* ringTarget() const;
    bool keyboardInUse() const { return m_keyboard; }
    // Whether `widget` gets the ring when it holds the keyboard focus.
    static bool wantsRing(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardFocus(QObject* parent);
    void place(QWidget* focus);
    bool pressFocused(QWidget* receiver, int key);

    QPointer<FocusRing> m_ring;
    bool m_keyboard = false;
};
