/*
 * Slides one widget between a place flush with its parent's right edge and a place just outside
 * it. open() and close() drop any running slide through stopSlide(), set m_open and give
 * startSlide() the two rectangles; hiding and closed() come when a slide out ends, or at once when
 * there is nothing to slide. The places are computed from the parent's size at each call and
 * nothing here listens for a resize, so syncToHost() has to be called after one.
 */
#include "shell/RightEdgeDrawer.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>

RightEdgeDrawer::RightEdgeDrawer(QWidget* drawer, int width, int openMs, int closeMs)
    : QObject(drawer)
    , m_drawer(drawer)
    , m_width(width)
    , m_openMs(std::max(0, openMs))
    , m_closeMs(std::max(0, closeMs))
{
}

void RightEdgeDrawer::setDurations(int openMs, int closeMs)
{
    m_openMs = std::max(0, openMs);
    m_closeMs = std::max(0, closeMs);
}

QPropertyAnimation* RightEdgeDrawer::slide() const
{
    return m_slide;
}

QWidget* RightEdgeDrawer::host() const
{
    return m_drawer->parentWidget();
}

QRect RightEdgeDrawer::openPlace() const
{
    const QWidget* h = host();
    // With a host of 1000 x 600 and a width of 320 this is (680, 0, 320, 600), and the closed
    // place is (1000, 0, 320, 600).
    return h ? QRect(h->width() - m_width, 0, m_width, h->height()) : m_drawer->geometry();
}

QRect RightEdgeDrawer::closedPlace() const
{
    const QWidget* h = host();
    return h ? QRect(h->width(), 0, m_width, h->height()) : m_drawer->geometry();
}

void RightEdgeDrawer::stopSlide()
{
    if (!m_slide)
        return;
    QPropertyAnimation* slide = m_slide;
    m_slide = nullptr;
    // Cut before stop(), so that the end handler of a slide out cannot hide a drawer that is being
    // opened again.
    slide->disconnect(this);
    slide->stop(); // deleted when stopped; a stopped slide never finishes
}

void RightEdgeDrawer::syncToHost()
{
    const QWidget* h = host();
    if (!h)
        return;
    // The fixed height goes first: setGeometry() keeps to the size limits, so the old height would
    // win.
    m_drawer->setFixedHeight(h->height());
    m_drawer->setGeometry(m_open ? openPlace() : closedPlace());
}

void RightEdgeDrawer::startSlide(const QRect& from, const QRect& to, bool opening)
{
    auto* slide = new QPropertyAnimation(m_drawer, "geometry", this);
    slide->setDuration(opening ? m_openMs : m_closeMs);
    slide->setEasingCurve(opening ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    slide->setStartValue(from);
    slide->setEndValue(to);
    if (opening) {
        connect(slide, &QPropertyAnimation::finished, this, [this] { m_slide = nullptr; });
    } else {
        connect(slide, &QPropertyAnimation::finished, this, [this] {
            // Cleared before closed() goes out, so a slot that calls open() finds no slide to
            // stop.
            m_slide = nullptr;
            m_drawer->hide();
            syncToHost();
            Q_EMIT closed();
        });
    }
    // Set before start(), since a slide of 0 ms can finish inside that call.
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void RightEdgeDrawer::open()
{
    const QWidget* h = host();
    if (!h)
        return;
    stopSlide();
    m_drawer->setFixedHeight(h->height());
    m_drawer->show();
    m_drawer->raise();
    m_open = true;
    const QRect target = openPlace();
    if (m_drawer->geometry() == target)
        return;
    const QRect start = closedPlace();
    m_drawer->setGeometry(start);
    startSlide(start, target, true);
}

void RightEdgeDrawer::close()
{
    if (!host()) {
        m_drawer->hide();
        m_open = false;
        Q_EMIT closed();
        return;
    }
    // A drawer still sliding out passes this test: its slide starts again from where it stands,
    // and closed() still comes once.
    if (!m_open && !m_drawer->isVisible())
        return;
    stopSlide();
    m_open = false;
    const QRect target = closedPlace();
    if (m_drawer->isVisible() && m_drawer->geometry() != target) {
        startSlide(m_drawer->geometry(), target, false);
        return;
    }
    m_drawer->hide();
    syncToHost();
    Q_EMIT closed();
}

void RightEdgeDrawer::toggle()
{
    if (m_open)
        close();
    else
        open();
}

double RightEdgeDrawer::reveal() const
{
    const QWidget* h = host();
    if (!h)
        return 1.0;
    const int w = m_drawer->width();
    if (w < 2)
        return 1.0;
    // Host 1000 wide, drawer 320 wide at x = 840: 160 / 320 = 0.5.
    const double r = double(h->width() - m_drawer->x()) / double(w);
    return std::clamp(r, 0.0, 1.0);
}

QPainterPath RightEdgeDrawer::outline(const QSize& size)
{
    return outline(QRectF(0, 0, size.width() - 1, size.height() - 1), kCornerRadius);
}

QPainterPath RightEdgeDrawer::outline(const QRectF& rect, qreal radius)
{
    const qreal left = rect.left();
    const qreal top = rect.top();
    const qreal right = rect.right();
    const qreal bottom = rect.bottom();
    QPainterPath path;
    path.moveTo(right, top);
    path.lineTo(left + radius, top);
    // Angles run counter-clockwise from three o'clock: 90 to 180 rounds the top left corner, 180
    // to 270 the bottom left.
    path.arcTo(QRectF(left, top, 2 * radius, 2 * radius), 90, 90);
    path.lineTo(left, bottom - radius);
    path.arcTo(QRectF(left, bottom - 2 * radius, 2 * radius, 2 * radius), 180, 90);
    path.lineTo(right, bottom);
    path.closeSubpath();
    return path;
}
