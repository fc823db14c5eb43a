/*
 * Assembles the account dialogs' colours for the dark or light look, mostly from ThemePalette with
 * a few fixed values.
 */
#include "app/AuthDialogPalette.h"

#include "app/ThemeManager.h"
#include "app/ThemePalette.h"

AuthDialogPalette AuthDialogPalette::dark()
{
    // Matched to the fields by position, so dark() and light() must keep the same order.
    return {ThemePalette::popup(true), QStringLiteral("#344660"), ThemePalette::ink(true),
            ThemePalette::secondaryInk(true), QStringLiteral("#F28B82"), ThemePalette::accent(true),
            QStringLiteral("#B4EEFC"), ThemePalette::onAccent(true)};
}

AuthDialogPalette AuthDialogPalette::light()
{
    return {ThemePalette::popup(false), QStringLiteral("#D1DFED"), ThemePalette::ink(false),
            ThemePalette::secondaryInk(false), QStringLiteral("#B3261E"), ThemePalette::accent(false),
            ThemePalette::kButtonHover, ThemePalette::onAccent(false)};
}

AuthDialogPalette AuthDialogPalette::forDarkMode(bool darkMode)
{
    return darkMode ? dark() : light();
}

AuthDialogPalette AuthDialogPalette::current()
{
    // The mode is read at this call; after a theme change, call again.
    return forDarkMode(Theme::ThemeManager::instance()->isDarkMode());
}
