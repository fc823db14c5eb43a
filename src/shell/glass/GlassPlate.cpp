/*
 * Paints the body of its owner widget, reading colours, radius and opacity from the owner on each
 * paint. With backdrop capture off or progress at 0 the body is frosted, at full progress it is
 * liquid, and in between the liquid rendering is blended over the frosted one.
 */
#include "shell/glass/GlassPlate.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/GlassWidget.h"
#include "shell/glass/LiquidGlass.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

GlassPlate::GlassPlate(GlassWidget* owner)
    : QWidget(owner)
    , m_owner(owner)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

bool GlassPlate::paintLiquid(QPainter& painter, bool dark)
{
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    // The source rectangle is the plate's place in its window, so the glass refracts the part of
    // the backdrop lying behind it.
    return m_surface.paint(painter, QRectF(0, 0, width(), height()), LiquidGlass::shellBackdrop(this),
                           QRectF(QPointF(origin), QSizeF(size())), m_owner->borderRadius(), dark);
}

void GlassPlate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const bool capture = m_owner->backdropCaptureEnabled();
    const double p = capture ? AppearanceSettings::instance()->liquidGlassProgress() : 0.0;

    // If the liquid paint fails, control falls through and the frosted body is drawn instead.
    if (capture && p >= 1.0 && paintLiquid(painter, dark))
        return;
    // The cached rendering is of no use in this state, so it is dropped.
    if (!capture || p <= 0.0)
        m_surface.clear();

    const int w = width();
    const int h = height();
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    // The radius stops at half the height: a plate 21 high with a radius of 16 uses 10.
    const double radius = std::min(double(m_owner->borderRadius()), (h - 1) / 2.0);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    painter.save();
    painter.setClipPath(path);
    if (capture)
        GlassPaint::paintCachedBackdrop(painter, this, QRect(0, 0, w, h));
    QColor base = m_owner->baseColor();
    base.setAlphaF(base.alphaF() * std::clamp(m_owner->opacity(), 0.0, 1.0));
    painter.fillPath(path, base);
    if (capture) {
        QLinearGradient sheen(r.topLeft(), r.bottomRight());
        sheen.setColorAt(0, QColor(255, 255, 255, dark ? 9 : 36));
        sheen.setColorAt(1, Qt::transparent);
        painter.fillPath(path, sheen);
    }
    painter.restore();
    painter.setPen(QPen(m_owner->borderColor(), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);

    // At progress 0.25 the full frosted body lies beneath and the liquid one covers it at a
    // quarter of its strength.
    if (capture && p > 0.0 && p < 1.0) {
        painter.setOpacity(p);
        paintLiquid(painter, dark);
    }
}
