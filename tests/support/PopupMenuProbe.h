#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;
class QMenu;
class QObject;
class QTimer;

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
    // Runs `answer` once on the next popup menu that is shown, whoever opens
    // it (looked for every 10 ms). The watch ends with `context`.
    static QTimer* next(QObject* context, std::function<void(QMenu*)> answer);
    // Chooses the enabled entry with `text` as a user would (Return on it);
    // false when the menu has none.
    static bool choose(QMenu* menu, const QString& text);
};
