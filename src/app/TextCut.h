#pragma once

#include <QString>

// The first `maxUnits` UTF-16 units of `text`, one fewer when the cut would
// split a surrogate pair, so no half character is left at the end.
QString leftWhole(const QString& text, qsizetype maxUnits);
QStringView leftWhole(QStringView text, qsizetype maxUnits);
