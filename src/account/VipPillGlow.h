#pragma once

#include <QColor>
#include <QImage>
#include <QVector>
#include <QWidget>

// The glow around the membership pill: a sibling lying just under the pill,
// larger than it by kMargin on every side, that shows one of a few glow
// pictures rendered once for the pill's size. Switching pictures repaints this
// small rectangle only; nothing is blurred while it shows. It takes no mouse
// events and no focus.
class VipPillGlow : public QWidget
{
    Q_OBJECT
public:
    // Room around the pill for the widest glow (blur radius 18, offset 2).
    static constexpr int kMargin = 22;
    static constexpr int kCornerRadius = 14;

    explicit VipPillGlow(QWidget* parent);

    // The pictures for a pill of `pillSize` at the current device pixel
    // ratio: one per blur radius in `radii`, in `colour`, moved by `offset`.
    // Rendered again only when one of these changed.
    void prepare(const QSize& pillSize, const QVector<double>& radii, const QColor& colour, const QPoint& offset);
    // Shows picture `index` (-1: none); repaints only on a change.
    void showFrame(int index);

    int frame() const { return m_frame; }
    int frameCount() const { return int(m_frames.size()); }

    // The shadow of a rounded rectangle of `size` (corner radius
    // kCornerRadius), blurred like a drop shadow of `blurRadius`, in
    // `colour`, over a transparent picture kMargin larger on every side.
    static QImage render(const QSize& size, double blurRadius, const QColor& colour, const QPoint& offset, qreal dpr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<QImage> m_frames;
    QSize m_pillSize;
    QVector<double> m_radii;
    QColor m_colour;
    QPoint m_offset;
    qreal m_dpr = 0.0;
    int m_frame = -1;
};
