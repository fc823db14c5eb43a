#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// A layer shown over the rest of its window (the now-playing page, the play
// queue drawer) that keeps the keyboard focus to itself while it is entered:
// - entering takes the focus from whatever the layer covers (to the layer
//   itself, which shows no ring and acts on no key, until Tab reaches one of
//   its controls) and leaving gives it back to where it was before;
// - Tab and Backtab (`step`, called by KeyboardFocus) go round the layer's
//   own controls in the window's tab order;
// - a widget outside the layer that would take the focus all the same (a
//   focused control hidden, a covered page focusing one of its own) passes
//   it on into the layer;
// - Escape that nothing inside the layer took calls `onEscape`.
// Layers entered one over another stack up; only the last one entered and
// not yet left acts. GUI thread only.
class FocusScope : public QObject
{
public:
    explicit FocusScope(QWidget* root, QObject* parent = nullptr);
    ~FocusScope() override;

    QWidget* root() const { return m_root; }
    bool isEntered() const { return m_entered; }
    // Escape inside the layer, unless a control in it took the key.
    std::function<void()> onEscape;

    // Call once the layer is shown over what it covers. `returnTo` is where
    // the focus goes back as the layer is left: what held it as the layer
    // was asked for (before anything hid on the way).
    void enter(QWidget* returnTo);
    // Call as the layer stops covering the rest; the focus goes back where it
    // was before (or to the layer below, or the window) when the layer held it.
    void leave();
    // The layer, entered before one that now lies under it, comes back on
    // top (a drawer left open as a page slides in beneath it); the focus
    // goes into it unless it is there already.
    void bringToTop();

    // The layer that holds the keyboard of `widget`'s window now, or null.
    static FocusScope* activeFor(const QWidget* widget);
    // Moves the focus to the next (or previous) control of the layer after
    // the focused widget, round from the last to the first; false when the
    // layer has no control to take it.
    bool step(bool forward);
    // Whether `widget` is the layer or lies inside it.
    bool holds(const QWidget* widget) const;
    // Whether `widget` is the root of a layer entered now: it holds the
    // focus only to keep it off what it covers, and shows no mark.
    static bool isEnteredRoot(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether Tab stops at `widget` (as Qt's own Tab does, inside the layer).
    bool isStop(const QWidget* widget) const;
    // The next stop of the layer from `from` along the window's tab chain.
    QWidget* nextStop(QWidget* from, bool forward) const;
    // Whether `widget` may take the focus back as the layer is left.
    static bool canTakeBack(const QWidget* widget);

    QPointer<QWidget> m_root;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_last;
    bool m_entered = false;
};
