#pragma once

class QColor;
class QImage;
class QRect;

// How well one colour reads on another, as the WCAG contrast ratio: 1 for
// the same colour up to 21 for black on white (4.5 is the usual floor for
// text, 3 for large text and marks).
class ColourContrast
{
public:
    ColourContrast() = delete;

    static double ratio(const QColor& a, const QColor& b);

    // The strongest contrast against `background` of any pixel of `shot`
    // inside `area`, given in the shot's logical pixels: for text, the
    // glyphs' own colour against what lies behind them.
    static double strongestIn(const QImage& shot, const QRect& area, const QColor& background);
};
