/*
 * Produces and paints the blurred half of the glass look. Snapshots and pictures are reduced to a
 * small working size, blurred there and enlarged again, which bounds the cost whatever the window
 * size. Painting then takes the finished picture from a property of the window and maps a widget's
 * rectangle onto it, so a paint does no blurring. The background painters fill plain gradients,
 * pictures or colours, and the bar and preset functions share the same frosted colours.
 */
#include "shell/glass/GlassPaint.h"

#include "shell/glass/GlassWidget.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace GlassPaint {

namespace {

// Sizes within the cap pass unchanged; 1920x1080 becomes 640x360. A very thin size such as 4000x2
// would scale to a height of 0, so each side is held at 1 or more.
QSize workingSize(const QSize& size)
{
    if (std::max(size.width(), size.height()) > kBlurWorkingSide)
        return size.scaled(kBlurWorkingSide, kBlurWorkingSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return size;
}

const QPixmap& barNoise()
{
    // Built at the first call and kept; the formula has no random state, so the tile is the same
    // on each run.
    static const QPixmap noise = [] {
        QImage image(96, 96, QImage::Format_ARGB32);
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x) {
                const int n = int(std::sin(x * 12.9898 + y * 78.233) * 43758.5453);
                // The low byte is read as signed and divided by 8, which keeps the grey within
                // 112..143. At (0, 0) the sine is 0, the byte 128 reads as -128, v is -16 and the
                // grey is 112.
                const int v = int(qint8(quint8((n + 128) & 0xFF))) / 8;
                const int g = 128 + v;
                image.setPixel(x, y, qRgba(g, g, g, 18));
            }
        }
        return QPixmap::fromImage(image);
    }();
    return noise;
}

} // namespace

QPixmap blurredPixmap(const QPixmap& source, const QSize& size, double radius)
{
    if (source.isNull() || size.width() < 1 || size.height() < 1)
        return QPixmap();
    // A result larger than the cap keeps the aspect ratio at the cap.
    const QSize result = std::max(size.width(), size.height()) > kMaxResultSide
                             ? size.scaled(kMaxResultSide, kMaxResultSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                             : size;
    // The radius counts in working pixels, not result pixels, so a result enlarged from the
    // working size shows a proportionally wider blur. A NaN radius fails the comparison and
    // becomes 0.
    const double blur = radius > 0.0 ? std::min(radius, double(kBlurWorkingSide)) : 0.0;
    const QSize w = workingSize(result);

    // Expanding covers the working size and the middle is cut out below: a 1000x1000 source for
    // 640x360 becomes 640x640 and loses 140 rows at the top and at the bottom.
    QPixmap s = source.scaled(w, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    if (s.isNull())
        return QPixmap();
    if (s.width() > w.width() || s.height() > w.height()) {
        const int ox = std::max(0, (s.width() - w.width()) / 2);
        const int oy = std::max(0, (s.height() - w.height()) / 2);
        s = s.copy(ox, oy, w.width(), w.height());
    }
    if (s.size() != w)
        s = s.scaled(w, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The blur works on pixels: a source drawn at another device pixel ratio
    // would otherwise enter the scene at its logical size.
    s.setDevicePixelRatio(1.0);

    QGraphicsScene scene;
    // Neither object needs deleting here: the scene owns the item once it is added, and the item
    // owns its effect.
    auto* item = new QGraphicsPixmapItem(s);
    auto* effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(blur);
    effect->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    scene.setSceneRect(item->boundingRect());

    // The canvas has a margin of twice the radius on each side, which the copy below removes
    // again. With radius 24 and 640x360 it measures 736x456.
    const int pad = int(2.0 * blur);
    QImage canvas(w.width() + 2 * pad, w.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QPixmap();
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is copied.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        scene.render(&painter, QRectF(pad, pad, w.width(), w.height()), QRectF(), Qt::KeepAspectRatio);
    }
    QPixmap out = QPixmap::fromImage(canvas.copy(pad, pad, w.width(), w.height()));
    if (out.size() != result)
        out = out.scaled(result, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return out;
}

bool paintCachedBackdrop(QPainter& painter, QWidget* widget, const QRect& rect)
{
    if (!widget)
        return false;
    QWidget* window = widget->window();
    const QPixmap pixmap = window->property("veskFrostedBackdrop").value<QPixmap>();
    if (pixmap.isNull() || window->width() < 1 || window->height() < 1)
        return false;
    const QPoint o = widget->mapTo(window, rect.topLeft());
    // The scales turn window coordinates into picture pixels, so the picture may differ in size
    // from the window: 2560 pixels for a window 1280 wide give 2, and a widget at x = 100 reads
    // from x = 200.
    const double sx = double(pixmap.width()) / window->width();
    const double sy = double(pixmap.height()) / window->height();
    const QRectF source(o.x() * sx, o.y() * sy, rect.width() * sx, rect.height() * sy);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(QRectF(rect), pixmap, source);
    painter.restore();
    return true;
}

QPixmap grabBlurredBackdrop(QWidget* widget, const QList<QWidget*>& hidden, double radius)
{
    if (!widget)
        return QPixmap();
    // Just the widgets that were visible are remembered, so ones already hidden stay hidden
    // afterwards. Guarded pointers are needed because hiding and showing run event handlers, which
    // may delete a widget from the list.
    QList<QPointer<QWidget>> hiddenNow;
    for (QWidget* w : hidden) {
        if (w && w->isVisible()) {
            w->hide();
            hiddenNow << w;
        }
    }
    const QSize full(widget->width() > 0 ? widget->width() : 1280, widget->height() > 0 ? widget->height() : 720);
    const QSize work = workingSize(full);
    QPixmap snapshot(work);
    if (!snapshot.isNull()) {
        snapshot.fill(Qt::transparent);
        QPainter painter(&snapshot);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Rendering straight into the working size saves a full-size snapshot: a 1280x720 widget
        // is drawn at scale 0.5 into 640x360.
        painter.scale(double(work.width()) / std::max(1, widget->width()),
                      double(work.height()) / std::max(1, widget->height()));
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    for (const QPointer<QWidget>& w : hiddenNow) {
        if (w)
            w->show();
    }
    // This test comes after the loop above, so the hidden widgets return even when the snapshot
    // could not be made.
    if (snapshot.isNull())
        return QPixmap();
    return blurredPixmap(snapshot, widget->size(), radius);
}

void paintMainWindowDeepBackdrop(QPainter& painter, const QRect& rect, bool dark)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    QLinearGradient base(QPointF(x, y), QPointF(x, rect.bottom()));
    base.setColorAt(0, dark ? QColor(15, 23, 41) : QColor(237, 246, 253));
    base.setColorAt(1, dark ? QColor(9, 15, 28) : QColor(229, 237, 249));
    painter.fillRect(rect, base);

    // Past its radius a gradient keeps its last colour, here transparent, so filling the whole
    // rectangle tints just the glow. At a width of 1000 this one is centred 160 from the left and
    // reaches 700.
    QRadialGradient upper(QPointF(x + 0.16 * w, y + 0.08 * h), 0.7 * w);
    upper.setColorAt(0, dark ? QColor(36, 136, 163, 42) : QColor(124, 221, 241, 68));
    upper.setColorAt(1, Qt::transparent);
    painter.fillRect(rect, upper);

    QRadialGradient lower(QPointF(rect.right(), y + 0.7 * h), 0.65 * w);
    lower.setColorAt(0, dark ? QColor(94, 99, 187, 32) : QColor(160, 170, 239, 48));
    lower.setColorAt(1, Qt::transparent);
    painter.fillRect(rect, lower);
}

void paintMainWindowPagesImageBackdrop(QPainter& painter, const QRect& rect, const QPixmap& pixmap, bool dark)
{
    if (pixmap.isNull()) {
        paintMainWindowDeepBackdrop(painter, rect, dark);
        return;
    }
    // A picture of exactly the right size is copied without resampling; any other is stretched to
    // the rectangle, without keeping its aspect ratio.
    if (pixmap.size() == rect.size())
        painter.drawPixmap(rect.topLeft(), pixmap);
    else
        painter.drawPixmap(QRectF(rect), pixmap, QRectF(pixmap.rect()));
    painter.fillRect(rect, dark ? QColor(0, 0, 0, 96) : QColor(255, 255, 255, 72));
}

void paintMainWindowSolidBackdrop(QPainter& painter, const QRect& rect, const QColor& color)
{
    painter.fillRect(rect, color.isValid() ? color : QColor(24, 24, 24));
}

void paintBarGlass(QPainter& painter, const QRect& rect, BarKind, bool dark, bool)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect.x() + 0.5, rect.y() + 0.5, rect.width() - 1, rect.height() - 1), 20, 20);
    painter.setClipPath(path);
    // The backdrop lookup needs a widget to find its window. A painter on a pixmap or image gives
    // null here, and the bar is then drawn without a backdrop; the type test is what makes the
    // cast valid.
    QWidget* device = painter.device() && painter.device()->devType() == QInternal::Widget
                          ? static_cast<QWidget*>(painter.device())
                          : nullptr;
    paintCachedBackdrop(painter, device, rect);

    QLinearGradient body(rect.topLeft(), rect.bottomRight());
    body.setColorAt(0, dark ? QColor(25, 38, 58, 170) : QColor(255, 255, 255, 175));
    body.setColorAt(1, dark ? QColor(13, 23, 40, 195) : QColor(247, 251, 255, 125));
    painter.fillPath(path, body);

    const double opacity = painter.opacity();
    painter.setOpacity(0.028);
    painter.drawTiledPixmap(QRectF(rect), barNoise(), QPointF(0, 0));
    painter.setOpacity(opacity);

    // The clip would cut off the outer half of the border line. Switching it off lasts until
    // restore(), which brings back the caller's clip.
    painter.setClipping(false);
    QPen pen(dark ? QColor(196, 223, 255, 28) : QColor(255, 255, 255, 215));
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void applyFrostedSurface(GlassWidget* widget, bool dark)
{
    if (!widget)
        return;
    widget->setBackdropCaptureEnabled(true);
    widget->setBaseColor(dark ? QColor(25, 38, 58, 170) : QColor(255, 255, 255, 175));
    widget->setBorderColor(dark ? QColor(196, 223, 255, 28) : QColor(255, 255, 255, 215));
    // GlassPlate multiplies the base colour's alpha by this opacity, so 1.0 keeps the alphas above
    // as given; at the widget's default of 0.65, 170 would come out near 110. The colours are
    // fixed for the given theme, so a theme change needs another call.
    widget->setOpacity(1.0);
}

} // namespace GlassPaint
