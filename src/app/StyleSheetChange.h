#pragma once

#include <QString>

class QWidget;

// Sets `sheet` on `widget` unless the widget has that sheet already, and says
// whether it did. Qt repolishes the widget and every widget inside it on each
// setStyleSheet, even with the same text, so a restyle that finds nothing
// changed costs nothing.
bool setStyleSheetIfChanged(QWidget* widget, const QString& sheet);
