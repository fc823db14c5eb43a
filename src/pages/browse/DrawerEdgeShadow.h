#pragma once

#include <QImage>
#include <QWidget>

class QGraphicsDropShadowEffect;

// A right-hand drawer's drop shadow, painted by a sibling under the drawer's
// left edge from an image rendered once per drawer height. A graphics effect
// on the drawer itself would render the whole drawer off screen and blur it
// again on every repaint of anything inside it.
class DrawerEdgeShadow : public QWidget
{
public:
    // How far the shadow reaches left of the drawer, and how far the strip
    // lies under it (behind its rounded corners).
    static constexpr int kReach = 40;
    static constexpr int kUnder = 16;

    // `look` gives blur radius, offset and colour; it is not applied to
    // anything and stays the caller's.
    DrawerEdgeShadow(const QGraphicsDropShadowEffect* look, qreal cornerRadius);
    ~DrawerEdgeShadow() override;

    // Takes the drawer's parent, place and visibility, under the drawer.
    void follow(QWidget* drawer);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render(int height);

    const QGraphicsDropShadowEffect* m_look;
    qreal m_radius;
    QImage m_strip;
};
