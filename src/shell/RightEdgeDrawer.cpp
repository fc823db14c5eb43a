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
    slide->disconnect(this);
    slide->stop(); // deleted when stopped; a stopped slide never finishes
}

void RightEdgeDrawer::syncToHost()
{
    const QWidget* h = host();
    if (!h)
        return;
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
            m_slide = nullptr;
            m_drawer->hide();
            syncToHost();
            Q_EMIT closed();
        });
    }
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
    const double r = double(h->width() - m_drawer->x()) / double(w);
    return std::clamp(r, 0.0, 1.0);
}

QPainterPath RightEdgeDrawer::outline(const QSize& size)
{
    const qreal w = size.width() - 1;
    const qreal h = size.height() - 1;
    constexpr qreal r = kCornerRadius;
    QPainterPath path;
    path.moveTo(w, 0);
    path.lineTo(r, 0);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.lineTo(0, h - r);
    path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}
