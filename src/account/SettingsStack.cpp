/*
 * Gives the stack the height of the shown page alone by answering both size hints through
 * shownHeight, and calls updateGeometry whenever the page or the width changes, so that the parent
 * layout asks again.
 */
#include "account/SettingsStack.h"

#include <QResizeEvent>

SettingsStack::SettingsStack(QWidget* parent)
    : QStackedWidget(parent)
{
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

bool SettingsStack::hasHeightForWidth() const
{
    // The stack declares no height-for-width of its own; the width-dependent height goes out
    // through the two size hints, worked out for the width it has now.
    return false;
}

int SettingsStack::shownHeight(int width) const
{
    const QWidget* shown = currentWidget();
    if (!shown)
        return 0;
    // A width of 0 or an answer that is not positive falls through to the page's size hint.
    if (width > 0 && shown->hasHeightForWidth()) {
        const int height = shown->heightForWidth(width);
        if (height > 0)
            return height;
    }
    return shown->sizeHint().height();
}

QSize SettingsStack::sizeHint() const
{
    const QWidget* shown = currentWidget();
    const int width = shown ? shown->sizeHint().width() : 0;
    return QSize(width, shownHeight(this->width()));
}

QSize SettingsStack::minimumSizeHint() const
{
    const QWidget* shown = currentWidget();
    const int width = shown ? shown->minimumSizeHint().width() : 0;
    return QSize(width, shownHeight(this->width()));
}

void SettingsStack::resizeEvent(QResizeEvent* event)
{
    QStackedWidget::resizeEvent(event);
    // The shown card's height depends on the width: ask the column again.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}
