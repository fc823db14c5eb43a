#pragma once

#include <QColor>
#include <QString>

// A colour that reads on what lies behind it. A colour the look fixes stays as
// it is where it already reads; otherwise a see-through one grows opaque
// first, then its lightness moves (hue and saturation kept) away from the
// background until the contrast ratio (WCAG: 1 for the same colour up to 21
// for black on white) reaches the floor.
class ReadableColour
{
public:
    ReadableColour() = delete;

    static constexpr double kText = 4.5;
    static constexpr double kDisabledText = 3.0;
    // A colour that has to be made aims this much above its floor: the thin
    // strokes of small text draw lighter than their colour.
    static constexpr double kHeadroom = 1.15;

    static double ratio(const QColor& a, const QColor& b);
    // `top` (with its alpha) painted over the opaque `under`.
    static QColor over(const QColor& top, const QColor& under);

    // `colour` (a see-through colour counted as its blend with `behind`) as it
    // is when it reaches `minimum` on `behind`, else made to. When the mark
    // also fills its own box with itself at `ownFill` opacity (a tinted
    // badge), the text is measured against that blend.
    static QColor on(const QColor& colour, const QColor& behind, double minimum = kText, double ownFill = 0.0);

    // The colour as a style sheet writes it: "rgba(r, g, b, a)".
    static QString sheetText(const QColor& colour);
};
