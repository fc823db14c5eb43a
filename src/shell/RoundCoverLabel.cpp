#include "shell/RoundCoverLabel.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// No scaled cover is larger than this on a side.
constexpr int kMaxScaledSide = 4096;
} // namespace

RoundCoverLabel::RoundCoverLabel(int radius, QWidget* parent)
    : QLabel(parent)
    , m_radius(radius)
{
    setScaledContents(false);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void RoundCoverLabel::setPixmap(const QPixmap& pixmap)
{
    QLabel::setPixmap(pixmap);
    update();
}

void RoundCoverLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF r(0.5, 0.5, width() - 1, height() - 1);
    QPainterPath path;
    path.addRoundedRect(r, m_radius, m_radius);

    const QPixmap picture = pixmap();
    if (picture.isNull() || r.width() < 1 || r.height() < 1) {
        painter.fillPath(path, palette().brush(QPalette::Window));
        return;
    }
    if (picture.deviceIndependentSize().toSize() == size()) {
        // Already the label's size at its pixel ratio (prepared by the
        // owner once): drawn as it is, nothing scaled while painting.
        painter.setClipPath(path);
        painter.drawPixmap(0, 0, picture);
        return;
    }
    const QSize box(int(std::round(r.width())), int(std::round(r.height())));
    QPixmap source = picture;
    QSize covered = source.size().scaled(box, Qt::KeepAspectRatioByExpanding);
    if (covered.width() > kMaxScaledSide || covered.height() > kMaxScaledSide) {
        // A very long picture: take the middle part with the box's aspect
        // ratio first, so that the scaled copy stays the size of the box.
        const QSize part = box.scaled(source.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        source = source.copy((source.width() - part.width()) / 2, (source.height() - part.height()) / 2, part.width(),
                             part.height());
        covered = box;
    }
    const QPixmap scaled = source.scaled(covered, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.setClipPath(path);
    painter.drawPixmap(QPointF(r.x() + (r.width() - scaled.width()) / 2.0, r.y() + (r.height() - scaled.height()) / 2.0),
                       scaled);
}
