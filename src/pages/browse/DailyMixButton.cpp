/*
 * Paints the whole button itself, from backdrop through tint and rings to border. The base
 * painting is not called, so the button's own text and icon would not appear; child labels draw on
 * top.
 */
#include "pages/browse/DailyMixButton.h"

#include "app/ThemeManager.h"
#include "shell/glass/GlassPaint.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

DailyMixButton::DailyMixButton(QWidget* parent)
    : QPushButton(parent)
{
}

void DailyMixButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    // Looked up on each resize because the child is added from outside; until it exists nothing
    // happens.
    if (auto* artwork = findChild<QLabel*>(QStringLiteral("hpDailyCover")))
        artwork->setVisible(width() >= kArtworkMinWidth);
}

void DailyMixButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 24, 24);
    p.setClipPath(body);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();

    const bool glass = m_glass.paint(p, 24, dark);
    if (!glass)
        GlassPaint::paintCachedBackdrop(p, this, rect());

    QLinearGradient tint(0, 0, width() - 1, height() - 1);
    // Over glass the tint is thinner, alpha 116 instead of 220 at the dark start, so the glass
    // stays visible.
    if (dark) {
        tint.setColorAt(0, glass ? QColor(33, 76, 99, 116) : QColor(33, 76, 99, 220));
        tint.setColorAt(1, glass ? QColor(37, 43, 76, 112) : QColor(37, 43, 76, 220));
    } else {
        tint.setColorAt(0, glass ? QColor(210, 241, 249, 128) : QColor(210, 241, 249, 230));
        tint.setColorAt(1, glass ? QColor(226, 230, 251, 120) : QColor(226, 230, 251, 210));
    }
    p.fillPath(body, tint);
    if (underMouse() || isDown())
        p.fillPath(body, QColor(255, 255, 255, isDown() ? 5 : 14));

    p.setPen(QPen(dark ? QColor(160, 220, 249, 20) : QColor(255, 255, 255, 100), 1));
    p.setBrush(Qt::NoBrush);
    // Centred 100 pixels from the right edge, so radii of 155 and 185 run past it and the clip
    // cuts them.
    const QPointF ringCentre(width() - 100, height() / 2);
    p.drawEllipse(ringCentre, 155, 155);
    p.drawEllipse(ringCentre, 185, 185);

    // The border is centred on the clip path, which would cut off its outer half.
    p.setClipping(false);
    p.setPen(QPen(dark ? QColor(182, 221, 250, 45) : QColor(255, 255, 255, 210), 1));
    p.drawPath(body);
}
