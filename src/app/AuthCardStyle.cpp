/*
 * Builds Qt style sheet text by filling palette colours into fixed rules. cardStyleSheet() joins
 * the rules for a whole card, which select widgets by object name, so a widget gets its look only
 * if its name matches exactly. The other functions each return one QLabel rule for a single
 * colour, to be set on the label itself.
 */
#include "app/AuthCardStyle.h"

#include <QColor>

QString AuthCardStyle::cardStyleSheet(const AuthDialogPalette& p)
{
    QString sheet = QStringLiteral("QWidget#authDialogCard {  background: %1;  border: 1px solid %2;  border-radius: 24px;}")
                        .arg(p.cardBackground, p.border);
    sheet += QStringLiteral("QLineEdit#dialogEdit { background: transparent; color: %1; border: 1px solid %2; "
                            "padding: 0 16px; border-radius: 12px; font-size: 14px; }")
                 .arg(p.text, p.border);
    // Being more specific, this rule wins while the edit has focus. It replaces only the border;
    // padding, radius and font still come from the rule above.
    sheet += QStringLiteral("QLineEdit#dialogEdit:focus { border: 2px solid %1; }").arg(p.accent);
    sheet += QStringLiteral("QPushButton#dialogBtn { background: %1; color: %2; border: none; border-radius: 12px; "
                            "font-size: 14px; font-weight: 700; }")
                 .arg(p.accent, p.onAccent);
    // This rule and the disabled one after it weigh the same, so where both match the later one
    // decides; keep their order.
    sheet += QStringLiteral("QPushButton#dialogBtn:hover { background: %1; }").arg(p.accentHover);
    // Disabled: the card's border colour behind its secondary text, which
    // reads in either look.
    sheet += QStringLiteral("QPushButton#dialogBtn:disabled { background: %1; color: %2; }").arg(p.border, p.secondaryText);
    // The single argument fills both places marked %1, so text and border share the accent.
    sheet += QStringLiteral("QPushButton#dialogSecondaryBtn { background: transparent; color: %1; border: 1px solid %1; "
                            "border-radius: 12px; font-size: 14px; font-weight: 600; }")
                 .arg(p.accent);
    // A fixed tint for both looks, not taken from the palette; alpha runs to 255 here, so 18 is
    // about 7 percent.
    sheet += QStringLiteral("QPushButton#dialogSecondaryBtn:hover { background: rgba(26,115,232,18); }");
    sheet += QStringLiteral("QPushButton#dialogLinkBtn { background: transparent; border: none; color: %1; "
                            "font-size: 13px; }")
                 .arg(p.secondaryText);
    sheet += QStringLiteral("QPushButton#dialogLinkBtn:hover { color: %1; }").arg(p.accent);
    sheet += QStringLiteral("QPushButton#dialogCloseBtn { background: transparent; border: none; font-size: 25px; "
                            "color: %1; }")
                 .arg(p.secondaryText);
    sheet += QStringLiteral("QPushButton#dialogCloseBtn:hover { color: %1; }").arg(p.accent);
    sheet += QStringLiteral("QLabel#authBrandName { color: %1; font-size: 16px; font-weight: 700; }").arg(p.text);
    sheet += QStringLiteral("QLabel#authFieldLabel { color: %1; font-size: 12px; font-weight: 600; padding-top: 2px; }")
                 .arg(p.secondaryText);
    return sheet;
}

QString AuthCardStyle::titleStyle(const QString& colour)
{
    return QStringLiteral("QLabel { color: %1; font-size: 25px; font-weight: 700; padding: 0; }").arg(colour);
}

QString AuthCardStyle::subtitleStyle(const QString& colour)
{
    return QStringLiteral("QLabel { color: %1; font-size: 13px; padding: 0; }").arg(colour);
}

QString AuthCardStyle::hintStyle(const QString& colour)
{
    return QStringLiteral("QLabel { color: %1; font-size: 13px; }").arg(colour);
}

QString AuthCardStyle::messageStyle(const QString& colour)
{
    // The minimum height keeps the line's room while the text is empty, so a message appearing
    // does not push the widgets below it.
    return QStringLiteral("QLabel { color: %1; font-size: 13px; min-height: 20px; }").arg(colour);
}

QString AuthCardStyle::messageStyle(const QColor& colour)
{
    // HexRgb leaves out alpha: a half transparent (26, 115, 232) still gives "#1a73e8".
    return messageStyle(colour.name(QColor::HexRgb));
}
