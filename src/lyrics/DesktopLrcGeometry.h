#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <optional>

// The size and position rules of the desktop lyrics window, as pure functions
// over a screen's available area (QScreen::availableGeometry()). An empty
// optional stands for "no screen at all". Integer divisions truncate towards
// zero; right and bottom are the last pixel inside the area.
namespace DesktopLrcGeometry {

using Area = std::optional<QRect>;

inline constexpr int kVersion = 7;          // the geometry version written today
inline constexpr QSize kDefaultSize{380, 80};
inline constexpr int kMinStoredWidth = 200;  // a stored size below these is discarded
inline constexpr int kMinStoredHeight = 40;
inline constexpr int kMinUpgradeHeight = 64; // an older geometry lower than this is discarded
inline constexpr int kMinPanelWidth = 260;   // what setPanelSize never goes below
inline constexpr int kMinPanelHeight = 64;
inline constexpr int kSnapDistance = 18;
inline constexpr int kBottomGap = 48;        // default position: bottom - H - 48

// The geometry as the settings hold it; x and y are set only when the key exists.
struct Stored
{
    std::optional<int> x;
    std::optional<int> y;
    int width = kDefaultSize.width();
    int height = kDefaultSize.height();
    int version = 0;

    friend bool operator==(const Stored&, const Stored&) = default;
};

// W > 3/4 of the available width or H > 1/3 of its height; without a screen,
// W > 1400 or H > 400.
bool tooLarge(const QSize& size, const Area& area);

// The top-left corner moved so that a panel of this size lies inside the area;
// unchanged without a screen.
QPoint clampToArea(const QPoint& point, const QSize& size, const Area& area);

// Horizontally centred, its lower edge 49 pixels above the area's lower edge,
// clamped into the area.
QPoint defaultPosition(const QSize& size, const QRect& area);

// The default position moved clear of `avoid` (the main window's player bar,
// in screen coordinates), where the area allows: above it, else below it, with
// kClearGap between; unchanged when it does not touch `avoid` or neither fits.
inline constexpr int kClearGap = 16;
QPoint clearOf(const QPoint& point, const QSize& size, const QRect& avoid, const QRect& area);

// The largest panel: width (3/4 of the available width, 260..1200), height
// (1/3 of the available height, 64..360); 1200 x 360 without a screen.
QSize largestPanelSize(const Area& area);

// The size setPanelSize gives for a requested one: at least 260 x 64, at most
// largestPanelSize.
QSize limitPanelSize(const QSize& requested, const Area& area);

// The point snapped to the left, right and horizontal-centre lines and to the
// top and bottom edges when within 18 pixels, and clamped into the area. With
// Alt held the point is only clamped; without a screen it is unchanged.
QPoint snapToEdges(const QPoint& point, const QSize& size, const Area& area, bool altHeld);

// Whether a geometry may be written for the area: not too small, not too large,
// and there is a screen.
bool savable(const QSize& size, const Area& area);

// Whether the stored geometry stands as it is (current version and a size that
// fits the primary screen's area).
bool storedStands(const Stored& stored, const Area& primary);

// The upgrade of an older or unusable stored geometry: a size too small, too
// large or lower than 64 loses its position and becomes 380 x 80; the version
// becomes current. A geometry that stands comes back unchanged.
Stored upgraded(const Stored& stored, const Area& primary);

// The size a stored geometry restores to: 380 x 80 when it is too small or too
// large for the primary screen, else the stored size (not passed through the
// panel limits).
QSize restoredSize(const Stored& stored, const Area& primary);

// Where the window goes on restore: a stored position clamped into the primary
// screen (or into `fallback`, the window's own screen, when there is no primary
// one); without a stored position the default position on the primary screen;
// nothing when there is no screen to place it on.
std::optional<QPoint> restoredTopLeft(const Stored& stored, const QSize& size, const Area& primary,
                                      const Area& fallback);

// The playback position a pointer at x chooses on the progress bar of a panel w
// pixels wide: duration x clamp((x - 16) / (w - 32), 0, 1), rounded.
qint64 seekPositionAt(int x, int width, qint64 durationMs);

// A pointer position from an event, rounded half away from zero and limited to
// the 32-bit range.
QPoint pointerPoint(const QPointF& point);

} // namespace DesktopLrcGeometry
