#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from outside shown as plain text: labels that never read it as markup,
// and tool tips that show it escaped.
class PlainText
{
public:
    PlainText() = delete;

    // A label showing `text` as plain text (Qt::PlainText), with the object
    // name and style sheet when they are given.
    static QLabel* label(const QString& text, QWidget* parent, const QString& objectName = QString(),
                         const QString& styleSheet = QString());

    // A tool tip showing `text` escaped, wrapped as any rich tool tip; empty
    // for an empty text, so no tool tip shows.
    static QString toolTip(const QString& text);
    // As toolTip(), but kept on its lines: long lines are not wrapped.
    static QString toolTipNoWrap(const QString& text);
    // The words of a text that may carry markup (a service's description
    // with links): tags dropped, the common entities read, white space
    // collapsed. A "<" that opens no tag stays.
    static QString fromMarkup(const QString& markup);
};
