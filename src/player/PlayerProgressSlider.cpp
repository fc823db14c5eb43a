/*
 * Turns pointer positions into slider values and paints the bar itself instead of through the
 * style. Press, move and release map x through valueFromX and call setValue, which leads to
 * sliderChange; that works out the strip that changed and asks for its repaint, and paintEvent
 * then draws from the current value. playedWidth and handleCentreX serve both the painting and the
 * repaint area, so drawing and dirty strip must change together. Hover and presses drive the
 * animation that writes handleReveal.
 */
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
    update(handleRect(value()));
}

void PlayerProgressSlider::animateHandleReveal(bool show)
{
    // Starting from the current reveal lets a hide that interrupts a show at 0.4 fade from 0.4
    // instead of jumping to 1 first.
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
    // Measured over width() - 1 so that the last pixel gives the maximum. At width 201 and range 0
    // to 1000, x = 50 gives f = 0.25 and value 250; positions outside the bar clamp to the ends.
    int span = width() - 1;
    if (span < 2)
        span = 1;
    const double f = std::clamp(double(x) / double(span), 0.0, 1.0);
    return lo + int(std::trunc((double(hi) - double(lo)) * f + 0.5));
}

void PlayerProgressSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && minimum() < maximum()) {
        // The slider goes down before the value is set, so a valueChanged listener that checks
        // isSliderDown() already sees the drag.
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
    // A drag that leaves the bar keeps its handle; mouseReleaseEvent hides it if the pointer is
    // outside by then.
    if (!isSliderDown())
        animateHandleReveal(false);
}

int PlayerProgressSlider::playedWidth(int value) const
{
    const int lo = minimum();
    const int hi = maximum();
    const double f = hi > lo ? double(value - lo) / double(hi - lo) : 0.0;
    if (f <= 0.0)
        return 0;
    // A value above the minimum shows at least 3 px: at width 200 and range 0 to 1000, value 10
    // gives 2 and is raised to 3, while value 20 gives 4 and stays.
    const int played = int(std::trunc(width() * f));
    return played < 4 ? 3 : played;
}

int PlayerProgressSlider::handleCentreX(int value) const
{
    const int lo = minimum();
    const int hi = maximum();
    const double f = hi > lo ? double(value - lo) / double(hi - lo) : 0.0;
    return int(std::trunc(f * width()));
}

QRect PlayerProgressSlider::handleRect(int value) const
{
    const int cx = handleCentreX(value);
    const int cy = (height() - 1) / 2;
    const int r = kHandleSide / 2 + 2;
    return QRect(cx - r, cy - r, 2 * r + 1, 2 * r + 1);
}

void PlayerProgressSlider::sliderChange(SliderChange change)
{
    // Other changes, such as a new range, can move everything, so the base class repaints the
    // whole bar. A value change skips the base call, whose full update() would defeat the partial
    // repaint below.
    if (change != SliderValueChange) {
        m_shownValue = value();
        QSlider::sliderChange(change);
        return;
    }
    const int before = m_shownValue;
    const int now = value();
    m_shownValue = now;
    QRect dirty;
    const int playedBefore = playedWidth(before);
    const int playedNow = playedWidth(now);
    if (playedBefore != playedNow) {
        // The rounded end of the played part, where it was and where it is.
        const int from = std::min(playedBefore, playedNow);
        // The 3 px on both sides cover the rounded cap: from 100 to 102 the strip starts at 97 and
        // is 8 wide.
        dirty = QRect(from - 3, 0, std::max(playedBefore, playedNow) - from + 6, height());
    }
    if (m_handleReveal > 0.001 && handleCentreX(before) != handleCentreX(now))
        dirty = dirty.united(handleRect(before)).united(handleRect(now));
    if (!dirty.isEmpty())
        update(dirty);
}

void PlayerProgressSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const int w = width();
    const int h = height();

    const int grooveY = (h - kGrooveHeight) / 2;
    painter.setBrush(dark ? QColor(255, 255, 255, 16) : QColor(0, 0, 0, 26));
    painter.drawRoundedRect(QRectF(0, grooveY, w, kGrooveHeight), 2, 2);

    if (const int played = playedWidth(value()); played > 0) {
        painter.setBrush(dark ? QColor(64, 197, 241) : QColor(22, 119, 184));
        painter.drawRoundedRect(QRectF(0, grooveY, played, kGrooveHeight), 2, 2);
    }

    if (m_handleReveal > 0.001) {
        // The diameter grows with the reveal: 0.5 gives 7 px, and a result below 3 is drawn as 2.
        int d = int(std::trunc(kHandleSide * m_handleReveal));
        if (d < 3)
            d = 2;
        const int cx = handleCentreX(value());
        const int cy = (h - 1) / 2;
        painter.setOpacity(m_handleReveal);
        painter.setBrush(QColor(138, 223, 245));
        QPen pen(dark ? QColor(22, 119, 184, 140) : QColor(64, 197, 241, 90), 1.0, Qt::SolidLine, Qt::SquareCap);
        painter.setPen(pen);
        painter.drawEllipse(QRect(cx - d / 2, cy - d / 2, d, d));
    }
}
