#include "app/WidgetOnScreen.h"

#include <QShowEvent>
#include <QWidget>

void WidgetOnScreen::shown(const QWidget* widget, const QShowEvent* event)
{
    // A widget shown by the program while its window is minimised is not on
    // screen yet; the window coming back shows it spontaneously.
    m_onScreen = event->spontaneous() || !widget->window()->isMinimized();
}
