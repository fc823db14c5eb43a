#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>

class GlassWidget;
class QPainter;
class QWidget;

// The frosted half of the glass kit: blurring, the window's cached frosted
// backdrop, the main window's three background painters, the sidebar's bar
// glass and the frosted preset of a GlassWidget. GUI thread only.
namespace GlassPaint {

// Kinds of bar for paintBarGlass; the painting is the same for all of them.
enum class BarKind { Generic, Sidebar };

// Blurring works at no more than this on the longer side.
constexpr int kBlurWorkingSide = 640;
// No blurred result is larger than this on its longer side.
constexpr int kMaxResultSide = 4096;

// `source` scaled to cover `size`, centre-cropped and blurred, returned at
// `size` (sides above kMaxResultSide are scaled down, aspect ratio kept). Null
// for a null source or a size with a side below 1. The radius is clamped to
// 0..kBlurWorkingSide.
QPixmap blurredPixmap(const QPixmap& source, const QSize& size, double radius);

// Draws `widget`'s slice of its window's "veskFrostedBackdrop" into `rect`
// (widget coordinates). False when nothing was drawn.
bool paintCachedBackdrop(QPainter& painter, QWidget* widget, const QRect& rect);

// A blurred snapshot of `widget` rendered without the `hidden` widgets. Null
// for a null widget.
QPixmap grabBlurredBackdrop(QWidget* widget, const QList<QWidget*>& hidden, double radius);

void paintMainWindowDeepBackdrop(QPainter& painter, const QRect& rect, bool dark);
void paintMainWindowPagesImageBackdrop(QPainter& painter, const QRect& rect, const QPixmap& pixmap, bool dark);
void paintMainWindowSolidBackdrop(QPainter& painter, const QRect& rect, const QColor& color);
void paintBarGlass(QPainter& painter, const QRect& rect, BarKind kind, bool dark, bool imageBackdrop);

// The frosted preset; the border radius is left to the caller.
void applyFrostedSurface(GlassWidget* widget, bool dark);

} // namespace GlassPaint
