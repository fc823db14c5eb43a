#pragma once

#include <QList>
#include <QString>

class QAbstractButton;

// Opens the popup menu behind a button as a user would (a click), reads its
// entries and then chooses one by its text (Return on it) or closes it.
class PopupMenuProbe
{
public:
    struct Item
    {
        QString text; // empty for a separator
        bool enabled = false;
        bool separator = false;
    };

    PopupMenuProbe() = delete;

    // The entries of the menu that `button` opens; an empty list when none
    // opened within five seconds. `choose` empty: the menu is closed.
    static QList<Item> open(QAbstractButton* button, const QString& choose = QString());
    // "text" or "text (disabled)" per entry, "-" for a separator.
    static QStringList describe(const QList<Item>& items);
};
