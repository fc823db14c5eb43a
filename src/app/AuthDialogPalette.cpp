#include "app/AuthDialogPalette.h"

#include "app/ThemeManager.h"

AuthDialogPalette AuthDialogPalette::dark()
{
    return {QStringLiteral("#19243A"), QStringLiteral("#344660"), QStringLiteral("#EAF0FA"),
            QStringLiteral("#A7B8CD"), QStringLiteral("#F28B82"), QStringLiteral("#8ADFF5"),
            QStringLiteral("#B4EEFC"), QStringLiteral("#123044")};
}

AuthDialogPalette AuthDialogPalette::light()
{
    return {QStringLiteral("#F7FAFF"), QStringLiteral("#D1DFED"), QStringLiteral("#182B45"),
            QStringLiteral("#526780"), QStringLiteral("#B3261E"), QStringLiteral("#1677B8"),
            QStringLiteral("#218CC8"), QStringLiteral("#FFFFFF")};
}

AuthDialogPalette AuthDialogPalette::forDarkMode(bool darkMode)
{
    return darkMode ? dark() : light();
}

AuthDialogPalette AuthDialogPalette::current()
{
    return forDarkMode(Theme::ThemeManager::instance()->isDarkMode());
}
