/*
 * Draws a menu's rounded glass body from an event filter, just before the menu paints its own
 * items over it. On a paint event the filter picks the theme's body colour, looks up a window
 * backdrop to refract, and lays the liquid rendering over that body at the current progress. The
 * surface and backdrop objects are kept from one paint to the next.
 */
#include "shell/glass/GlassMenuFilter.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/LiquidGlass.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

GlassMenuFilter::GlassMenuFilter(QMenu* menu)
    : QObject(menu)
    , m_menu(menu)
{
}

bool GlassMenuFilter::eventFilter(QObject* object, QEvent* event)
{
    if (!m_menu || object != m_menu || event->type() != QEvent::Paint)
        return QObject::eventFilter(object, event);
    paintBody();
    // Returning false lets the menu's own paint follow; by then the painter in paintBody() has
    // ended, so the menu can open its own.
    return false;
}

void GlassMenuFilter::paintBody()
{
    QMenu* menu = m_menu;
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    QWidget* start = menu->parentWidget() ? menu->parentWidget()->window() : nullptr;
    QWidget* window = nullptr;
    const QPixmap pixmap = LiquidGlass::findWindowBackdrop(start, &window);

    const int w = menu->width();
    const int h = menu->height();
    QPainter painter(menu);
    const QColor body = dark ? QColor(25, 36, 55, 244) : QColor(250, 252, 255, 246);
    // An opaque menu (no compositor) is cut to the body's shape: the edge
    // pixels of its corners take the body's colour, not the window's black.
    if (!menu->testAttribute(Qt::WA_TranslucentBackground))
        painter.fillRect(menu->rect(), QColor(body.red(), body.green(), body.blue()));
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), kRadius, kRadius);
    painter.fillPath(path, body);
    if (window && !pixmap.isNull()) {
        m_backdrop.setWindowPixmap(pixmap, window->size());
        // The menu is a window of its own, so the two meet in global coordinates: a menu at (300,
        // 250) over a window at (100, 100) gets the origin (200, 150).
        const QPoint origin = window->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0)));
        painter.save();
        painter.setOpacity(AppearanceSettings::instance()->liquidGlassProgress());
        m_surface.paint(painter, QRectF(0, 0, w, h), m_backdrop, QRectF(QPointF(origin), QSizeF(w, h)), kRadius, dark);
        painter.restore();
    }
    painter.setPen(QPen(dark ? QColor(190, 215, 248, 42) : QColor(66, 105, 148, 42), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
