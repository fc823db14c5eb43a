#pragma once

#include <QFont>
#include <QStringList>

// The interface's font outside the style sheets. The sheets give every widget
// the family list below; the first of those families that is installed draws
// Latin and Chinese text alike (on Debian "Noto Sans CJK SC"). The application
// font carries the same list, so that text measured while the window builds,
// before the sheet is set, and text drawn with the bare application font use
// that same face. With a single family that is not installed, fontconfig
// picks the Latin face and, for Chinese, a face of the same CJK collection
// chosen by the locale (the Japanese one under C or English locales): the
// collection's glyph data is then mapped and read twice.
class InterfaceFont
{
public:
    // As in the `*` rule of the style sheets, in order.
    static QStringList families();
    // families() at 14 points, sans-serif when none of them is installed.
    static QFont applicationFont();
};
