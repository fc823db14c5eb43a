#pragma once

#include <QString>

// The colours of the frameless card dialogs (legal and sign-in dialogs), as
// "#RRGGBB" texts. A dialog picks the dark or light set once, when it is built.
struct AuthDialogPalette
{
    QString cardBackground;
    QString border;
    QString text;
    QString secondaryText;
    QString error;
    QString accent;
    QString accentHover;
    QString onAccent;

    static AuthDialogPalette dark();
    static AuthDialogPalette light();
    static AuthDialogPalette forDarkMode(bool darkMode);
    // The set for the theme manager's current look.
    static AuthDialogPalette current();
};
