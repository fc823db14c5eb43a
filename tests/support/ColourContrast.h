#pragma once

class QColor;

// How well one colour reads on another, as the WCAG contrast ratio: 1 for
// the same colour up to 21 for black on white (4.5 is the usual floor for
// text, 3 for large text and marks).
class ColourContrast
{
public:
    ColourContrast() = delete;

    static double ratio(const QColor& a, const QColor& b);
};
