/*
 * Measures contrast from the relative luminance of two colours, or of one colour and the pixels of
 * a picture. The order of the colours given to ratio() makes no difference.
 */
#include "support/ColourContrast.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

// Kept apart from the program's ReadableColour on purpose: the tests measure
// that code's colours with a ruler of their own.
double luminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

} // namespace

double ColourContrast::ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // White and black give (1 + 0.05) / (0 + 0.05) = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double ColourContrast::strongestIn(const QImage& shot, const QRect& area, const QColor& background)
{
    const qreal dpr = shot.devicePixelRatio();
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // At a pixel ratio of 2, logical (10, 5) reads device pixel (20, 10). Points outside
            // the picture are skipped; if none is inside, the result stays 1.
            const QPoint device = (QPointF(x, y) * dpr).toPoint();
            if (shot.rect().contains(device))
                best = std::max(best, ratio(background, shot.pixelColor(device)));
        }
    }
    return best;
}
