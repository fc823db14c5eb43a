#include "pages/library/PlaylistAddCardBody.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"

#include <QPainter>

PlaylistAddCardBody::PlaylistAddCardBody(QWidget* parent)
    : QWidget(parent)
{
}

void PlaylistAddCardBody::setGlassBackdrop(const QImage& image, const QRect& rect)
{
    m_glassBackdrop.setImage(image, rect);
    m_glassSurface.clear();
}

void PlaylistAddCardBody::clearGlassBackdrop()
{
    m_glassBackdrop.setImage(QImage(), QRect());
    m_glassSurface.clear();
}

void PlaylistAddCardBody::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const double g =
        m_glassBackdrop.image().isNull() ? 0.0 : AppearanceSettings::instance()->liquidGlassProgress();
    if (g < 1.0) {
        // The surface of the program's card dialogs (sign-in, rename), so
        // that every dialog wears one look.
        painter.setBrush(QColor(ThemePalette::popup(dark)));
        painter.setPen(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 20));
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), kPanelRadius, kPanelRadius);
    }
    if (g > 0.0) {
        painter.setOpacity(g);
        // The glass source is where the body lies over the host; the dialog
        // covers the host exactly, so dialog coordinates are host ones.
        QWidget* dialog = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        const QRect inDialog =
            dialog ? QRect(mapTo(dialog, QPoint(0, 0)), size()) : QRect(mapToParent(QPoint(0, 0)), size());
        m_glassSurface.paint(painter, QRectF(rect()), m_glassBackdrop, QRectF(inDialog), glassCornerRadius(), dark);
    }
}
