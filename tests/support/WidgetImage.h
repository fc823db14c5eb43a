#pragma once

#include <QImage>

class QWidget;

// What a widget paints itself, for pixel checks.
class WidgetImage
{
public:
    WidgetImage() = delete;

    // The widget and its children at their logical size over transparent
    // pixels, without any window background.
    static QImage render(QWidget* widget);
};
