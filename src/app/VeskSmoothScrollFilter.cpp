/*
 * Turns wheel events on a scroll area's viewport into a short animation of the matching scroll
 * bar. Each event passes through eventFilter(), which first sends the wheel over an unfocused
 * value control on to the surrounding viewport, then picks a bar, computes a target and restarts
 * that bar's animation. Targets and animations are kept per bar, so quick turns add up instead of
 * starting over. Whatever it does not handle returns false and gets its normal treatment.
 */
#include "app/VeskSmoothScrollFilter.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace {
const char* kOptOut = "veskDisableSmoothScroll";

// Controls whose value a wheel turn changes.
bool takesWheelAsValue(const QWidget* widget)
{
    // Tested first because QScrollBar is itself a QAbstractSlider and would otherwise count as a
    // value control.
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QComboBox*>(widget);
}

// The viewport of the nearest scroll area `widget` lies in, or null.
QWidget* enclosingViewport(QWidget* widget)
{
    // Stops at the window, so a control in a dialog never scrolls the window behind it.
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        if (area && area->viewport() == w)
            return w;
    }
    return nullptr;
}

// Hands the wheel over `control` to the scroll area around it, which scrolls
// (through this filter again, or its own wheel handling when opted out).
bool forwardToPage(QWidget* control, QWheelEvent* wheel)
{
    QWidget* viewport = enclosingViewport(control);
    if (!viewport)
        return false;
    // The position has to be in the viewport's coordinates: a pointer at (5,5) on a control placed
    // at (40,200) becomes (45,205).
    const QPointF position = wheel->position() + QPointF(control->mapTo(viewport, QPoint(0, 0)));
    QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(viewport, &forwarded);
    wheel->setAccepted(forwarded.isAccepted());
    return true;
}

} // namespace

bool VeskSmoothScrollFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Qt gives a WheelFocus widget the focus on a wheel turn, which would defeat the hasFocus()
    // test below. StrongFocus still allows Tab and click.
    if (event->type() == QEvent::Polish) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && takesWheelAsValue(widget) && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (takesWheelAsValue(widget) && !widget->hasFocus())
        return forwardToPage(widget, static_cast<QWheelEvent*>(event));
    if (widget->property(kOptOut).toBool())
        return false;

    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    if (!area)
        area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
    // Only the viewport counts, not the area itself or its other children. A focused slider or
    // combo box therefore leaves here and handles the wheel itself.
    if (!area || area->viewport() != widget || area->property(kOptOut).toBool())
        return false;

    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint pixel = wheel->pixelDelta();
    const QPoint angle = wheel->angleDelta();
    const bool horizontal = std::abs(pixel.x()) > std::abs(pixel.y())
        || (angle.x() != 0 && std::abs(angle.x()) >= std::abs(angle.y()))
        || wheel->modifiers().testFlag(Qt::ShiftModifier);
    QScrollBar* bar = horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    const int pixelRaw = horizontal ? pixel.x() : pixel.y();
    const int raw = pixelRaw != 0 ? pixelRaw : (horizontal ? angle.x() : angle.y());
    if (!bar || raw == 0 || bar->minimum() == bar->maximum())
        return false;

    const int step = qMax(kMinStep, bar->singleStep() * QApplication::wheelScrollLines());
    // Pixel deltas are used as they are; angle deltas count 120 per wheel notch. With a single
    // step of 20 and 3 lines, step is 60 and a notch of -120 moves by -60, so the bar goes from
    // 100 to 160. Multiplying first keeps small deltas: 30 * 60 / 120 is 15.
    const int move = !pixel.isNull() ? raw : raw * step / 120;

    QPointer<QPropertyAnimation> animation = m_animations.value(bar);
    const bool animating = animation && animation->state() == QAbstractAnimation::Running;
    int base = bar->value();
    if (animating) {
        const int target = m_targets.value(bar, bar->value());
        // A running animation is extended from its target, so with step 60 a second notch aims at
        // 220 rather than 160. When the target is more than four steps away, the turn counts from
        // where the bar stands.
        if (std::abs(target - bar->value()) <= 4 * step)
            base = target;
    }
    const int target = qBound(bar->minimum(), base - move, bar->maximum());
    if (target == bar->value())
        return true;

    if (!animation) {
        animation = new QPropertyAnimation(bar, "value", this);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        m_animations.insert(bar, animation);
        // The animation belongs to this filter, not to the bar, so it is deleted here. The entries
        // must go too, or a new bar at the same address would inherit them.
        connect(bar, &QObject::destroyed, this, [this, bar] {
            m_targets.remove(bar);
            if (QPropertyAnimation* dead = m_animations.take(bar))
                dead->deleteLater();
        });
    }
    m_targets.insert(bar, target);
    // Stopped and restarted from the present value, so the easing runs afresh without a jump;
    // KeepWhenStopped lets the next turn reuse the object.
    animation->stop();
    animation->setDuration(kDurationMs);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::KeepWhenStopped);
    return true;
}
