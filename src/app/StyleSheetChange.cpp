/*
 * Avoids needless restyling by comparing sheet texts; a null widget gives false.
 */
#include "app/StyleSheetChange.h"

#include <QWidget>

bool setStyleSheetIfChanged(QWidget* widget, const QString& sheet)
{
    if (!widget || widget->styleSheet() == sheet)
        return false;
    widget->setStyleSheet(sheet);
    return true;
}
