#pragma once

#include "app/AuthDialogPalette.h"

#include <QString>

class QColor;

// The style sheets of the account dialogs' cards, built from their palette:
// the card with its edits and buttons, and the single-label roles.
class AuthCardStyle
{
public:
    AuthCardStyle() = delete;

    // The rule of the "authDialogCard" widget followed by the shared rules of
    // its edits, buttons and labels.
    static QString cardStyleSheet(const AuthDialogPalette& palette);

    static QString titleStyle(const QString& colour);
    static QString subtitleStyle(const QString& colour);
    static QString hintStyle(const QString& colour);
    static QString messageStyle(const QString& colour);
    // "#rrggbb" in lower case.
    static QString messageStyle(const QColor& colour);
};
