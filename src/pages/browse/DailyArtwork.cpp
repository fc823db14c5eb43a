/*
 * Paints a record in layers: disc, grooves, clipped centre label, then spindle dot. The base
 * painting is not called, so the inherited pixmap appears only as the centre label.
 */
#include "pages/browse/DailyArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

DailyArtwork::DailyArtwork(QWidget* parent)
    : QLabel(parent)
{
}

void DailyArtwork::paintEvent(QPaintEvent*)
{
    // Drawn in a design space of 176 by 160.
    QPainter p(this);
    // Each axis scales on its own, so other proportions give ovals: at 352 by 160 the disc is 312
    // wide and 156 high.
    p.scale(width() / 176.0, height() / 160.0);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(88, 80);

    QRadialGradient disc(centre, 78);
    disc.setColorAt(0, QColor(0x25, 0x35, 0x46));
    disc.setColorAt(0.5, QColor(0x11, 0x1B, 0x2B));
    disc.setColorAt(1, QColor(0x1E, 0x2E, 0x41));
    p.setBrush(disc);
    p.setPen(QPen(QColor(197, 230, 255, 65), 1));
    p.drawEllipse(centre, 78, 78);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 230, 255, 18), 1));
    for (int r = 44; r <= 74; r += 6)
        p.drawEllipse(centre, r, r);

    const QPixmap label = pixmap();
    // Without a pixmap the dark disc simply shows through.
    if (!label.isNull()) {
        QPainterPath clip;
        clip.addEllipse(centre, 34, 34);
        p.setClipPath(clip);
        p.drawPixmap(QRectF(54, 46, 68, 68), label, QRectF(label.rect()));
    }

    p.setClipping(false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD5, 0xF3, 0xFC));
    p.drawEllipse(centre, 4, 4);
}
