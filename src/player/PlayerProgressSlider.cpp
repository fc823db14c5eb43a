#include "player/PlayerProgressSlider.h"

#include "app/ThemeManager.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

PlayerProgressSlider::PlayerProgressSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setAttribute(Qt::WA_MouseTracking, true);
    m_revealAnimation = new QPropertyAnimation(this, "handleReveal", this);
    m_revealAnimation->setDuration(kRevealDurationMs);
    m_revealAnimation->setEasingCurve(QEasingCurve::OutCubic);
}

void PlayerProgressSlider::setHandleReveal(double reveal)
{
    // NaN becomes 0 as well.
    const double clamped = reveal > 0.0 ? std::min(reveal, 1.0) : 0.0;
    if (qFuzzyCompare(clamped, m_handleReveal))
        return;
    m_handleReveal = clamped;
    update();
}

void PlayerProgressSlider::animateHandleReveal(bool show)
{
    m_revealAnimation->stop();
    m_revealAnimation->setStartValue(m_handleReveal);
    m_revealAnimation->setEndValue(show ? 1.0 : 0.0);
    m_revealAnimation->start();
}

int PlayerProgressSlider::valueFromX(int x) const
{
    const int lo = minimum();
    const int hi = maximum();
    if (lo >= hi)
        return lo;
    int span = width() - 1;
    if (span < 2)
        span = 1;
    const double f = std::clamp(double(x) / double(span), 0.0, 1.0);
    return lo + int(std::trunc((double(hi) - double(lo)) * f + 0.5));
}

void PlayerProgressSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && minimum() < maximum()) {
        setSliderDown(true);
        setValue(valueFromX(int(event->position().x())));
        event->accept();
    } else {
        QSlider::mousePressEvent(event);
    }
    animateHandleReveal(true);
}

void PlayerProgressSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (isSliderDown() && (event->buttons() & Qt::LeftButton)) {
        setValue(valueFromX(int(event->position().x())));
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void PlayerProgressSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isSliderDown()) {
        setValue(valueFromX(int(event->position().x())));
        setSliderDown(false);
        event->accept();
    } else {
        QSlider::mouseReleaseEvent(event);
    }
    if (!rect().contains(event->position().toPoint()))
        animateHandleReveal(false);
}

void PlayerProgressSlider::enterEvent(QEnterEvent* event)
{
    QSlider::enterEvent(event);
    animateHandleReveal(true);
}

void PlayerProgressSlider::leaveEvent(QEvent* event)
{
    QSlider::leaveEvent(event);
    if (!isSliderDown())
        animateHandleReveal(false);
}

void PlayerProgressSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const int w = width();
    const int h = height();
    const int lo = minimum();
    const int hi = maximum();
    const double f = hi > lo ? double(value() - lo) / double(hi - lo) : 0.0;

    const int grooveY = (h - kGrooveHeight) / 2;
    painter.setBrush(dark ? QColor(255, 255, 255, 16) : QColor(0, 0, 0, 26));
    painter.drawRoundedRect(QRectF(0, grooveY, w, kGrooveHeight), 2, 2);

    if (f > 0.0) {
        int played = int(std::trunc(w * f));
        if (played < 4)
            played = 3;
        painter.setBrush(dark ? QColor(64, 197, 241) : QColor(22, 119, 184));
        painter.drawRoundedRect(QRectF(0, grooveY, played, kGrooveHeight), 2, 2);
    }

    if (m_handleReveal > 0.001) {
        int d = int(std::trunc(kHandleSide * m_handleReveal));
        if (d < 3)
            d = 2;
        const int cx = int(std::trunc(f * w));
        const int cy = (h - 1) / 2;
        painter.setOpacity(m_handleReveal);
        painter.setBrush(QColor(138, 223, 245));
        QPen pen(dark ? QColor(22, 119, 184, 140) : QColor(64, 197, 241, 90), 1.0, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        painter.drawEllipse(QRect(cx - d / 2, cy - d / 2, d, d));
    }
}
