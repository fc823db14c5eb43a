/*
 * Draws a widget tree into a transparent image by leaving out the DrawWindowBackground flag.
 */
#include "support/WidgetImage.h"

#include <QWidget>

QImage WidgetImage::render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
