#include "app/ReadableColour.h"

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

QColor blend(const QColor& over, double opacity, const QColor& under)
{
    const auto mixed = [opacity](int a, int b) { return int(std::lround(a * opacity + b * (1.0 - opacity))); };
    return QColor(mixed(over.red(), under.red()), mixed(over.green(), under.green()), mixed(over.blue(), under.blue()));
}

double contrastWithFill(const QColor& colour, const QColor& behind, double ownFill)
{
    // A see-through colour reads as its blend with what lies behind.
    const QColor opaque = colour.alpha() < 255 ? blend(colour.toRgb(), colour.alphaF(), behind) : colour.toRgb();
    return ReadableColour::ratio(opaque, ownFill > 0.0 ? blend(opaque, ownFill, behind) : behind);
}

} // namespace

double ReadableColour::ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColour::over(const QColor& top, const QColor& under)
{
    return blend(top.toRgb(), top.alphaF(), under.toRgb());
}

QColor ReadableColour::on(const QColor& colour, const QColor& behind, double floor, double ownFill)
{
    if (!colour.isValid() || !behind.isValid() || contrastWithFill(colour, behind, ownFill) >= floor)
        return colour;
    // A made colour aims a little above the floor: the thin strokes of small
    // text are drawn lighter than their colour, and the surface behind may be
    // a shade off the one given.
    const double minimum = floor * kHeadroom;
    // A see-through colour first grows opaque; then its lightness moves:
    // lighter on a background that reads better under white, darker otherwise.
    QColor candidate = colour.toRgb();
    while (candidate.alpha() < 255) {
        candidate.setAlpha(std::min(255, candidate.alpha() + 4));
        if (contrastWithFill(candidate, behind, ownFill) >= minimum)
            return candidate;
    }
    const bool lighten = ratio(Qt::white, behind) >= ratio(Qt::black, behind);
    const QColor hsl = colour.toHsl();
    for (int step = 1; step <= 255; ++step) {
        const int lightness = std::clamp(hsl.lightness() + (lighten ? step : -step), 0, 255);
        candidate = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
        if (contrastWithFill(candidate, behind, ownFill) >= minimum || lightness == 0 || lightness == 255)
            break;
    }
    return candidate;
}

QString ReadableColour::sheetText(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()).arg(rgb.alpha());
}
