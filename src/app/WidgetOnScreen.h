#pragma once

class QShowEvent;
class QWidget;

// Whether a widget is on screen, kept from its show and hide events: shown,
// and its window shown and not minimised. Animations and frame timers run
// only while it is; off screen a widget keeps its state up to date without
// painting and catches up when it comes back.
//
// isVisible() cannot tell: it stays true while the window is minimised. The
// widgets of a minimised window get spontaneous hide events, and spontaneous
// show events when it comes back, which may arrive (with the window's
// exposure) before the window's state says it is no longer minimised.
class WidgetOnScreen
{
public:
    // From the widget's showEvent and hideEvent.
    void shown(const QWidget* widget, const QShowEvent* event);
    void hidden() { m_onScreen = false; }

    bool isOnScreen() const { return m_onScreen; }

private:
    bool m_onScreen = false;
};
