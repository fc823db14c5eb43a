#pragma once

#include <QObject>
#include <QPointer>

class FocusRing;
class QKeyEvent;
class QWidget;

// Keyboard use of the whole program, in one place:
// - the keyboard is in use from a key that moves the focus (Tab, Backtab, an
//   arrow key that takes it to another control, a shortcut that focuses one)
//   until the next mouse click. Focus that moves for another cause (a
//   focused control hidden, a page shown, a click) leaves that as it was;
// - while the keyboard is in use the control with the focus shows the focus
//   ring, wherever the focus goes, and scrolls into view; a mouse click
//   hides it;
// - Tab and Backtab go round the controls of the layer shown over the rest
//   of the window (FocusScope), if one is;
// - outside dialogs (where Enter presses the default button), Return or Enter
//   on a focused button or closed drop-down list that does not answer them
//   itself presses the button or opens the list (Qt's buttons answer only
//   Space there).
// Text fields, spin boxes, pop-ups and controls with "veskOwnFocusRing" show
// their focus themselves; a field whose "veskRingAround" names a box around
// it gets the ring round that box. A control with "veskTabWithin" takes Tab
// itself (to step through parts of its own) even inside a layer. Installed once for the application (idempotent);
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
    // Whether a control that marks its focus itself shows that mark now: it
    // holds the focus and the keyboard brought it there (a click marks
    // nothing).
    static bool showsMark(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardFocus(QObject* parent);
    void place(QWidget* focus);
    bool pressFocused(QWidget* receiver, int key);
    // A key went down (or up): what it may do to the focus until it is up.
    void noteKey(const QKeyEvent* key);
    void focusCameIn(Qt::FocusReason reason);
    // Keyboard use begins or ends: the focused control repaints its own mark.
    void setKeyboard(bool on);
    // The control the keyboard reached scrolls into view, with room for its
    // ring, in every scroll area around it.
    static void reveal(QWidget* focus);
    // Tab or Backtab within the shown layer; true when one took it.
    static bool tabWithinLayer(QWidget* receiver, const QKeyEvent* key);

    // What the ring marks for `focus`: the box of a field that sets
    // "veskRingAround" to it, else the control itself.
    static QWidget* ringAround(QWidget* focus);

    QPointer<FocusRing> m_ring;
    QPointer<QWidget> m_marked; // the focused control the ring is for
    bool m_keyboard = false;
    bool m_keyDown = false;    // a key is down (for a shortcut)
    bool m_focusKeyDown = false; // a key that moves the focus is down
};
