#pragma once

#include <QString>

// Limits every rule of a style sheet to widgets whose dynamic property has a
// given value:
//     QLabel#title, QScrollBar::handle:vertical { color: red; }
// becomes
//     QLabel#title[look="dark"], QScrollBar::handle:vertical[look="dark"] { color: red; }
// The condition is on the widget the rule styles, so a rule of another value
// fails at its first test. Every selector gains the same weight, so the rules
// keep their order of precedence among themselves. Comments between rules are
// dropped. Meant for the program's own sheets: a block without a selector is
// kept as it is.
class StyleSheetGuard
{
public:
    static QString forSubjects(const QString& sheet, const QByteArray& property, const QString& value);
};
