/*
 * Keeps two pixmaps of the window's background, a soft m_source and a sharp m_liquid, and draws
 * from them. rebuild() compares the backdrop widget's size with what is held, renders what no
 * longer fits, sets the window's properties and then emits rebuilt(). paint() never renders a
 * pixmap, so it shows the last finished state until the next rebuild. A changed look at an
 * unchanged size needs drop() before that rebuild, since only sizes and null pixmaps are tested.
 */
#include "shell/ShellBackdropBuilder.h"

#include "app/AppearanceSettings.h"
#include "app/ShellBackdropSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/GlassPaint.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

int roundedDeviceSide(double ratio, int side)
{
    // Held within 0 and the int maximum before the cast, as casting an out-of-range double to int
    // is undefined. A side of 801 at ratio 1.5 is 1201.5 and gives 1202.
    const double value = std::round(ratio * double(side));
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= 0.0)
        return 0;
    return int(value);
}

// `source` scaled to cover `size`, aspect ratio kept, and the centred
// `size`-sized part of it.
QPixmap coverCropped(const QPixmap& source, const QSize& size, Qt::TransformationMode mode)
{
    // A 400 x 200 source for a 100 x 100 target becomes 200 x 100 here, and the copy below starts
    // at x = 50.
    const QPixmap scaled = source.scaled(size, Qt::KeepAspectRatioByExpanding, mode);
    if (scaled.size() == size)
        return scaled;
    // A side that came out short is stretched to the exact size; a copy would reach past the
    // picture's edge.
    if (scaled.width() < size.width() || scaled.height() < size.height())
        return scaled.scaled(size, Qt::IgnoreAspectRatio, mode);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
                       size.height());
}

} // namespace

ShellBackdropBuilder::ShellBackdropBuilder(QWidget* window, QWidget* backdrop, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_backdrop(backdrop)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ShellBackdropBuilder::rebuild);
}

QSize ShellBackdropBuilder::boundedSize(const QSize& size, int maxSide)
{
    if (size.width() < 1 || size.height() < 1 || qMax(size.width(), size.height()) <= maxSide)
        return size;
    // 3200 x 1000 bounded to 1600 gives 1600 x 500.
    return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
}

QPixmap ShellBackdropBuilder::render(ShellBackdropSettings* settings, bool dark, const QSize& size, bool forLiquid)
{
    QPixmap pixmap(size);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRect rect = pixmap.rect();
    switch (settings->kind()) {
    case ShellBackdropSettings::CustomImage: {
        const QPixmap source = settings->cachedSourcePixmap();
        // Only the liquid form of an existing picture stays sharp; the soft form is blurred while
        // it is brought to size.
        const QPixmap image = (!forLiquid || source.isNull())
                                  ? GlassPaint::blurredPixmap(source, size, kSourceBlurRadius)
                                  : coverCropped(source, size, Qt::SmoothTransformation);
        GlassPaint::paintMainWindowPagesImageBackdrop(painter, rect, image, dark);
        break;
    }
    case ShellBackdropSettings::DefaultImage:
        GlassPaint::paintMainWindowDeepBackdrop(painter, rect, dark);
        break;
    default:
        GlassPaint::paintMainWindowSolidBackdrop(painter, rect, settings->solidColor());
        break;
    }
    painter.end();
    return pixmap;
}

void ShellBackdropBuilder::rebuild()
{
    if (!m_backdrop)
        return;
    auto* appearance = AppearanceSettings::instance();
    const bool liquidOn = appearance->liquidGlassEnabled();
    const double progress = appearance->liquidGlassProgress();

    const QSize widgetSize = m_backdrop->size();
    const QSize frosted = boundedSize(widgetSize, kMaxFrostedSide);
    if (frosted.width() < 1 || frosted.height() < 1)
        return;
    const double ratio = m_backdrop->devicePixelRatioF();
    const QSize device = boundedSize(
        QSize(roundedDeviceSide(ratio, widgetSize.width()), roundedDeviceSide(ratio, widgetSize.height())),
        kMaxLiquidSide);

    const bool needSource = frosted != m_sourceSize || m_source.isNull();
    bool needLiquid = false;
    // With the look off and fully faded out, no sharp pixmap is rendered. During a fade-out
    // progress is still above 0, so it goes on following the size.
    if (progress <= 0.0 && !liquidOn) {
        if (!needSource)
            return;
    } else {
        // A dropped pixmap has size 0 x 0 and so counts as the wrong size too.
        needLiquid = m_liquid.size() != device;
        if (!needSource && !needLiquid)
            return;
    }

    auto* settings = ShellBackdropSettings::instance();
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    if (needSource) {
        // Both are soft (blurred pictures, smooth gradients or one colour), so
        // they are kept at the blur's working size with a device pixel ratio
        // below 1 that makes them window-sized: a quarter of the pixels of a
        // 1280 x 800 window, drawn smoothly scaled they look the same.
        m_source = render(settings, dark, boundedSize(frosted, GlassPaint::kBlurWorkingSide), false);
        // For a window 1280 wide and a pixmap 640 wide the ratio is 0.5, which makes the logical
        // width 1280 again.
        m_source.setDevicePixelRatio(double(m_source.width()) / frosted.width());
        m_sourceSize = frosted;
        ++m_renderCount;
        // One flat colour would look the same after a blur, so the pixmap is shared as it is.
        QPixmap soft = settings->kind() == ShellBackdropSettings::SolidColor
                           ? m_source
                           : GlassPaint::blurredPixmap(m_source, m_source.size(), kFrostedBlurRadius);
        soft.setDevicePixelRatio(m_source.devicePixelRatio());
        m_window->setProperty("veskFrostedBackdrop", soft);
    }
    if (needLiquid) {
        m_liquid = render(settings, dark, device, true);
        ++m_renderCount;
        m_window->setProperty("veskLiquidBackdrop", m_liquid);
    }
    m_backdrop->update();
    emit rebuilt();
}

void ShellBackdropBuilder::schedule(int ms)
{
    m_timer->start(qMax(0, ms));
}

// The window's properties keep the old pixmaps until the next rebuild replaces them, so their
// readers are not left without a background.
void ShellBackdropBuilder::drop()
{
    m_source = QPixmap();
    m_liquid = QPixmap();
    m_sourceSize = QSize();
}

void ShellBackdropBuilder::dropLiquid()
{
    m_liquid = QPixmap();
    m_window->setProperty("veskLiquidBackdrop", QPixmap());
}

void ShellBackdropBuilder::paint(QPainter& painter, const QRect& rect)
{
    auto* settings = ShellBackdropSettings::instance();
    // Filled directly, so a new colour shows with the next repaint and needs no rebuild.
    if (settings->kind() == ShellBackdropSettings::SolidColor) {
        GlassPaint::paintMainWindowSolidBackdrop(painter, rect, settings->solidColor());
        return;
    }
    if (m_source.isNull()) {
        GlassPaint::paintMainWindowDeepBackdrop(painter, rect, Theme::ThemeManager::instance()->isDarkMode());
        return;
    }
    const double progress = AppearanceSettings::instance()->liquidGlassProgress();
    // The soft picture is left out only when an existing sharp one will cover it completely.
    if (progress < 1.0 || m_liquid.isNull()) {
        // The kept background is smaller than the window: scaled smoothly.
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(QRectF(rect), m_source, QRectF(m_source.rect()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    if (progress > 0.0 && !m_liquid.isNull()) {
        painter.save();
        // At progress 0.3 the sharp picture lies over the soft one at 30 percent.
        painter.setOpacity(progress);
        painter.drawPixmap(QRectF(rect), m_liquid, QRectF(m_liquid.rect()));
        painter.restore();
    }
}

QPixmap ShellBackdropBuilder::pixmapForSize(const QSize& size)
{
    if (size.width() < 1 || size.height() < 1)
        return QPixmap();
    auto* settings = ShellBackdropSettings::instance();
    if (settings->kind() == ShellBackdropSettings::SolidColor) {
        QPixmap filled(size);
        filled.fill(settings->solidColor());
        return filled;
    }
    if (!m_source.isNull()) {
        QPixmap exact =
            m_source.size() == size ? m_source : m_source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Setting the ratio detaches this copy, so m_source keeps its own ratio.
        exact.setDevicePixelRatio(1.0);
        return exact;
    }
    const QPixmap source = settings->cachedSourcePixmap();
    if (source.isNull())
        return QPixmap();
    return coverCropped(source, size, Qt::FastTransformation);
}
