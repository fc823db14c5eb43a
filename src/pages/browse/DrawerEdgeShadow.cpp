/*
 * Draws a drawer's left-hand shadow in a separate widget beneath it. follow() copies the drawer's
 * host, place and visibility, so it has to be called whenever one of them changes; paintEvent()
 * renders the shadow into an image and reuses it while the size stays the same.
 */
#include "pages/browse/DrawerEdgeShadow.h"

#include "shell/RightEdgeDrawer.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

DrawerEdgeShadow::DrawerEdgeShadow(const QGraphicsDropShadowEffect* look, qreal cornerRadius)
    : QWidget(nullptr)
    , m_look(look)
    , m_radius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

DrawerEdgeShadow::~DrawerEdgeShadow() = default;

void DrawerEdgeShadow::follow(QWidget* drawer)
{
    QWidget* host = drawer->parentWidget();
    if (!host) {
        hide();
        if (parentWidget())
            setParent(nullptr);
        return;
    }
    // The geometry below is in host coordinates, so both widgets need the same parent. Changing
    // the parent hides a widget, hence the show() further down.
    if (parentWidget() != host)
        setParent(host);
    const QRect d = drawer->geometry();
    setGeometry(d.x() - kReach, d.y(), kReach + kUnder, d.height());
    if (drawer->isVisibleTo(host)) {
        stackUnder(drawer);
        show();
    } else {
        hide();
    }
}

void DrawerEdgeShadow::render(int h)
{
    const int w = kReach + kUnder;
    // Allocated in device pixels, twice each side at a ratio of 2, while painting stays in logical
    // units.
    m_strip = QImage(QSize(w, h) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    m_strip.setDevicePixelRatio(devicePixelRatioF());
    m_strip.fill(Qt::transparent);
    const QPainterPath path = RightEdgeDrawer::outline(QRectF(0, 0, 400, h), m_radius);
    {
        // This scope ends the first painter before another opens on the same image, which allows
        // only one at a time.
        QGraphicsScene scene;
        auto* item = scene.addPath(path, Qt::NoPen, QBrush(Qt::black));
        item->setPos(kReach, 0);
        auto* effect = new QGraphicsDropShadowEffect;
        effect->setBlurRadius(m_look->blurRadius());
        effect->setOffset(m_look->offset());
        effect->setColor(m_look->color());
        item->setGraphicsEffect(effect);
        scene.setSceneRect(0, 0, w, h);
        QPainter p(&m_strip);
        p.setRenderHint(QPainter::Antialiasing);
        scene.render(&p, QRectF(0, 0, w, h), QRectF(0, 0, w, h));
    }
    // Only the shadow: the drawer's own body paints itself above it.
    QPainter p(&m_strip);
    p.setRenderHint(QPainter::Antialiasing);
    // Clear mode erases whatever the path covers; the black brush leaves no colour.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.translate(kReach, 0);
    p.fillPath(path, Qt::black);
}

void DrawerEdgeShadow::paintEvent(QPaintEvent*)
{
    if (m_strip.isNull() || m_strip.deviceIndependentSize().toSize() != size())
        render(height());
    QPainter p(this);
    p.drawImage(0, 0, m_strip);
}
