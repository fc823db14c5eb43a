/*
 * Works out where a floating panel goes and how big it may be, from plain sizes, points and screen
 * areas, holding no state of its own. Nearly every position ends in clampToArea, so snapping, the
 * default place and a restored place obey one bounds rule. An Area may be empty, meaning no screen
 * is known; fixed limits then apply to sizes, and points pass through unclamped or come back as no
 * value. When restoring, the size has to be settled first, because restoredTopLeft clamps with it.
 */
#include "lyrics/DesktopLrcGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DesktopLrcGeometry {

namespace {

// Without a screen: the limits a stored size and a panel are held to.
constexpr int kNoScreenStoredMaxWidth = 1400;
constexpr int kNoScreenStoredMaxHeight = 400;
constexpr int kMaxPanelWidth = 1200;
constexpr int kMaxPanelHeight = 360;

bool tooSmallToStore(const QSize& size)
{
    return size.width() < kMinStoredWidth || size.height() < kMinStoredHeight;
}

int roundToInt(double v)
{
    // NaN compares false with both limits below, so it would reach the cast, which is undefined
    // for NaN and for values outside int.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v); // halves away from zero
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

} // namespace

bool tooLarge(const QSize& size, const Area& area)
{
    if (!area)
        return size.width() > kNoScreenStoredMaxWidth || size.height() > kNoScreenStoredMaxHeight;
    return size.width() > (3 * area->width()) / 4 || size.height() > area->height() / 3;
}

QPoint clampToArea(const QPoint& point, const QSize& size, const Area& area)
{
    // QRect's right() and bottom() are the last pixel inside, hence the + 1: in an area from 0 to
    // 1919 a 380 wide panel can go to x = 1540.
    if (!area)
        return point;
    // max(left, min(x, right - W + 1)): an area narrower than the panel keeps it at the left.
    const int x = std::max(area->left(), std::min(point.x(), area->right() - size.width() + 1));
    const int y = std::max(area->top(), std::min(point.y(), area->bottom() - size.height() + 1));
    return {x, y};
}

QPoint defaultPosition(const QSize& size, const QRect& area)
{
    const QPoint p(area.left() + (area.width() - size.width()) / 2, area.bottom() - size.height() - kBottomGap);
    return clampToArea(p, size, area);
}

QPoint clearOf(const QPoint& point, const QSize& size, const QRect& avoid, const QRect& area)
{
    // Moves only a panel that really overlaps: above the avoided area first, then below it, and
    // unchanged if neither has room.
    if (avoid.isEmpty() || !QRect(point, size).intersects(avoid))
        return point;
    const int above = avoid.top() - kClearGap - size.height();
    if (above >= area.top())
        return clampToArea(QPoint(point.x(), above), size, area);
    const int below = avoid.bottom() + 1 + kClearGap;
    if (below + size.height() - 1 <= area.bottom())
        return clampToArea(QPoint(point.x(), below), size, area);
    return point;
}

QSize largestPanelSize(const Area& area)
{
    if (!area)
        return {kMaxPanelWidth, kMaxPanelHeight};
    // On a 1920 x 1080 area this gives 1200 x 360: three quarters of the width is 1440, cut to the
    // maximum.
    const int h = std::clamp(area->height() / 3, kMinPanelHeight, kMaxPanelHeight);
    const int w = std::clamp((area->width() * 3) / 4, kMinPanelWidth, kMaxPanelWidth);
    return {w, h};
}

QSize limitPanelSize(const QSize& requested, const Area& area)
{
    const QSize largest = largestPanelSize(area);
    return {std::max(kMinPanelWidth, std::min(requested.width(), largest.width())),
            std::max(kMinPanelHeight, std::min(requested.height(), largest.height()))};
}

QPoint snapToEdges(const QPoint& point, const QSize& size, const Area& area, bool altHeld)
{
    if (!area)
        return point;
    const QPoint clamped = clampToArea(point, size, area);
    if (altHeld)
        return clamped;
    int x = clamped.x();
    int y = clamped.y();
    const int w = size.width();
    const int h = size.height();
    // The left edge is tried before the right and the centre last, so a side wins when several are
    // within reach.
    const int centreX = area->left() + (area->width() - w) / 2;
    if (std::abs(x - area->left()) <= kSnapDistance)
        x = area->left();
    else if (std::abs(x + w - area->right() - 1) <= kSnapDistance)
        x = area->right() + 1 - w;
    else if (std::abs(x - centreX) <= kSnapDistance)
        x = centreX;
    if (std::abs(y - area->top()) <= kSnapDistance)
        y = area->top();
    else if (std::abs(y + h - area->bottom() - 1) <= kSnapDistance)
        y = area->bottom() + 1 - h;
    // If the panel is larger than the area, snapping to the right, bottom or centre can put it
    // outside; this brings it back to the left or top.
    return clampToArea({x, y}, size, area);
}

bool savable(const QSize& size, const Area& area)
{
    return area && !tooSmallToStore(size) && !tooLarge(size, area);
}

bool storedStands(const Stored& stored, const Area& primary)
{
    const QSize size(stored.width, stored.height);
    return stored.version >= kVersion && !tooSmallToStore(size) && !tooLarge(size, primary);
}

Stored upgraded(const Stored& stored, const Area& primary)
{
    if (storedStands(stored, primary))
        return stored;
    Stored out = stored;
    const QSize size(stored.width, stored.height);
    // An older entry with an acceptable size keeps its size and place and only gets the new
    // version. Otherwise the place is dropped with the size, so the default position is used.
    if (tooSmallToStore(size) || size.height() < kMinUpgradeHeight || tooLarge(size, primary)) {
        out.x.reset();
        out.y.reset();
        out.width = kDefaultSize.width();
        out.height = kDefaultSize.height();
    }
    out.version = kVersion;
    return out;
}

QSize restoredSize(const Stored& stored, const Area& primary)
{
    const QSize size(stored.width, stored.height);
    if (tooSmallToStore(size) || tooLarge(size, primary))
        return kDefaultSize;
    return size;
}

std::optional<QPoint> restoredTopLeft(const Stored& stored, const QSize& size, const Area& primary,
                                      const Area& fallback)
{
    // Both coordinates must be stored; one alone counts as no place. The fallback area serves only
    // a stored place, never the default one.
    if (stored.x && stored.y) {
        const Area area = primary ? primary : fallback;
        if (!area)
            return std::nullopt;
        return clampToArea(QPoint(*stored.x, *stored.y), size, area);
    }
    if (!primary)
        return std::nullopt;
    return defaultPosition(size, *primary);
}

qint64 seekPositionAt(int x, int width, qint64 durationMs)
{
    // The bar is inset 16 pixels at each side. At width 332, x = 166 gives 150 / 300, half the
    // duration. Narrow widths use 1.0 to avoid a zero or negative divisor.
    const double d = width >= 34 ? double(width - 32) : 1.0;
    const double fraction = std::clamp((double(x) - 16.0) / d, 0.0, 1.0);
    return qint64(std::llround(double(durationMs) * fraction));
}

QPoint pointerPoint(const QPointF& point)
{
    return {roundToInt(point.x()), roundToInt(point.y())};
}

} // namespace DesktopLrcGeometry
