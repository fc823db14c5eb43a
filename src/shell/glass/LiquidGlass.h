#pragma once

#include "shell/glass/LiquidGlassBackdrop.h"

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSize>

class QComboBox;
class QMenu;
class QWidget;

// Liquid glass: panels that refract the sharp window background behind them
// like a thick lens with a bright rim, rendered per pixel on the CPU. The
// window publishes its background as the property "veskLiquidBackdrop";
// every surface renders its own slice once and keeps it until its inputs
// change.
namespace LiquidGlass {

// No rendering is larger than this on its longer side; larger targets render
// at a lower scale.
constexpr int kMaxRenderSide = 4096;

// The optical recipe of one surface. The GPU-only fields are handed to the
// GPU entry points; the software renderer leaves them alone.
struct Optics
{
    float cornerRadius = 0.0f;
    float bezelWidth = 22.0f;  // logical pixels over which the refraction fades
    float refraction = 19.0f;  // displacement at the rim, logical pixels
    float gpuCurvature = 2.15f;
    float gpuThickness = 0.42f;
    float tintRed = 0.0f;
    float tintGreen = 0.0f;
    float tintBlue = 0.0f;
    float tintStrength = 0.0f;
    float gpuDispersion = 0.17f;
    float highlightStrength = 0.0f;
};

// The theme's recipe for a surface of corner radius `radius`.
Optics opticsFor(double radius, bool dark);

// The geometry of a two-part control (track and knob) in its own coordinates.
struct ControlRecipe
{
    QRectF track;
    QRectF knob;
    double trackRadius = 0.0;
    double knobRadius = 0.0;
    double pressure = 0.0;
    bool dark = false;
    bool checked = false;
};

// A control for the GPU renderer: rectangles in output pixels.
struct VulkanControlRecipe
{
    QRectF track;
    QRectF knob;
    float trackRadius = 0.0f;
    float knobRadius = 0.0f;
    float pressure = 0.0f;
    Optics trackOptics;
    Optics knobOptics;
};

// The backdrop of the widget's top-level window, built from its
// "veskLiquidBackdrop" pixmap. One process-wide backdrop, rebuilt only when
// that pixmap or the window size changed; the reference stays valid.
const Backdrop& shellBackdrop(const QWidget* widget);

// The widget's pixels inside `rect` (widget coordinates) at its device pixel
// ratio (at most kMaxRenderSide a side), without `exclude` and everything
// stacked above it. Null when nothing can be grabbed.
QImage capture(QWidget* widget, const QRect& rect, const QWidget* exclude);

// Once per combo box: its popup list becomes a glass panel.
void installComboBox(QComboBox* combo);
// Once per menu: a glass body behind its items.
void installMenu(QMenu* menu);

// The GPU renderers. There is no GPU path on this platform: both return a
// null image and the software renderer runs.
QImage renderOnVulkan(const QImage& backdrop, const QRect& backdropRect, const QRectF& source,
                      const QSize& outputSize, const Optics& optics);
QImage renderControlOnVulkan(const QImage& backdrop, const QRect& backdropRect, const QRectF& source,
                             const QSize& outputSize, const VulkanControlRecipe& recipe);

// The software renderer: fills `out` (premultiplied ARGB32, the output size)
// with the refracting rounded rectangle that shows `source` (window
// coordinates) of the backdrop; only rows `firstRow` to `lastRow` of it when
// given (-1: to the last). Rows run in parallel on the global thread pool for
// larger outputs. False when an input is unusable.
bool renderSoftware(QImage& out, const Backdrop& backdrop, const QRectF& source, const Optics& optics,
                    int firstRow = 0, int lastRow = -1);

// The band of a glass surface over `source` (window coordinates) whose
// pixels the backdrop's last change reached, in the surface's own logical
// coordinates (0 at the top of `source`): the changed rows widened by the
// refraction's reach. The whole surface when the backdrop cannot say (its
// previous image differs in rectangle or size), an empty rectangle when no
// row changed.
QRectF changedBand(const Backdrop& backdrop, const QRectF& source);

// A capture for a glass backdrop that follows moving content: at most
// `scale` image pixels per logical pixel (the glass bends and tints it, so
// half the pixels are enough), else as capture().
QImage captureScaled(QWidget* widget, const QRect& rect, const QWidget* exclude, double scale);

// The effective scale and output size for a target of `targetSize` on a
// device of pixel ratio `dpr`: the pixel ratio, lowered so that the longer
// side stays within kMaxRenderSide. An empty size for unusable input.
double renderScale(double dpr, const QSizeF& targetSize);
QSize renderSize(double scale, const QSizeF& targetSize);

// The backdrop pixmap for a popup or menu: the start window's liquid, then its
// frosted pixmap; else the first top-level widget that has either. `window`
// receives the widget it came from (the start window when none was found).
QPixmap findWindowBackdrop(QWidget* startWindow, QWidget** window);

} // namespace LiquidGlass
