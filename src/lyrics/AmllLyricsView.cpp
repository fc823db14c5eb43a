/*
 * Turns Qt widget events and the owner's calls into work on one private state object, `d`, which
 * holds the lines, springs, colours and gesture state. Changes to style or layout settings rebuild
 * the layout, then the timeline at the last known position, and then repaint. Movement is stepped
 * by a frame timer, while paintEvent() draws whatever state is current. Wheel, touch and hover
 * input goes to `d`, and a click on a line both moves the view and tells the owner through
 * seekRequested().
 */
#include "lyrics/AmllLyricsView.h"

#include "lyrics/AmllLyricsViewPrivate.h"
#include "lyrics/LyricEffectSettings.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>

AmllLyricsView::AmllLyricsView(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<AmllLyricsViewPrivate>(this))
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setAutoFillBackground(false);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setAttribute(Qt::WA_MouseTracking, true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    d->frameTimer = new QTimer(this);
    d->frameTimer->setTimerType(Qt::PreciseTimer);
    d->frameTimer->setInterval(AmllLyricsViewPrivate::kFrameIntervalMs);
    connect(d->frameTimer, &QTimer::timeout, this, [this] {
        // While manualFrames is set the timer may go on firing, but its ticks change nothing.
        if (!d->manualFrames)
            d->frameTick();
    });

    LyricEffectSettings* settings = d->settings;
    connect(settings, &LyricEffectSettings::layoutChanged, this, [this] {
        d->rebuildLayout(true);
        d->updateTimeline(d->timelinePositionMs, true);
        d->repaintAll();
    });
    // Effects leave the layout alone, so only the line targets are worked out again, without a
    // rebuild.
    connect(settings, &LyricEffectSettings::effectsChanged, this, [this] {
        d->updateLineTargets(false, false);
        d->repaintAll();
    });
}

AmllLyricsView::~AmllLyricsView()
{
    // The timer is a child of the widget and is deleted after `d`, which its handler dereferences,
    // so it is stopped while `d` still exists.
    d->frameTimer->stop();
}

void AmllLyricsView::setLyrics(const QList<LyricLine>& lines)
{
    d->setLyrics(lines);
}

void AmllLyricsView::setPosition(qint64 positionMs, bool force)
{
    d->setPosition(positionMs, force);
}

void AmllLyricsView::setPlaying(bool playing)
{
    d->setPlaying(playing);
}

void AmllLyricsView::setTextStyle(const QColor& active, const QColor& inactive, const QColor& accent, int pixelSize)
{
    // The comparison below uses the clamped size: going from 70 to 80 gives 64 both times and
    // rebuilds nothing.
    const int size = std::clamp(pixelSize, 24, 64);
    const QColor accentColor = accent.isValid() ? accent : inactive;
    if (active == d->activeColor && inactive == d->inactiveColor && accentColor == d->accentColor
        && size == d->fontPixelSize)
        return;
    d->activeColor = active;
    d->inactiveColor = inactive;
    d->accentColor = accentColor;
    d->fontPixelSize = size;
    d->rebuildLayout(true);
    d->updateTimeline(d->timelinePositionMs, true);
    d->repaintAll();
}

void AmllLyricsView::setEmptyText(const QString& text)
{
    if (text == d->emptyText)
        return;
    d->emptyText = text;
    update();
}

// Skips the animation: targets are refreshed first, then each line's position and blur jump
// straight to them. In the other order the lines would land on outdated targets.
void AmllLyricsView::resetView()
{
    d->updateLineTargets(false, false);
    for (AmllLyricsViewPrivate::LineState& s : d->lineStates) {
        s.ySpring.setPosition(s.ySpring.target());
        s.blur = s.blurTarget;
    }
    d->repaintAll();
}

void AmllLyricsView::scheduleFrame()
{
    d->scheduleFrame();
}

int AmllLyricsView::lineIndexAt(const QPointF& point) const
{
    return d->lineIndexAt(point);
}

void AmllLyricsView::paintEvent(QPaintEvent* event)
{
    // A layout requested by resizeEvent() must be in place before anything is drawn.
    d->flushLayout();
    QPainter painter(this);
    d->paint(painter, event->region());
}

void AmllLyricsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    d->requestLayout();
}

void AmllLyricsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    d->onScreen.shown(this, event);
    // Nothing moved while the view was hidden or its window minimised: it
    // comes back showing where the lines are now.
    d->settleMotion();
    d->repaintAll();
    d->scheduleFrame();
}

void AmllLyricsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    d->onScreen.hidden();
    d->frameTimer->stop();
    d->flingVelocity = 0;
    d->dragging = false;
    d->hovering = false;
    d->hoverLine = -1;
    // Comes after the hover flag is cleared, so the blur targets are those of a view without a
    // pointer.
    d->updateBlurTargets();
}

void AmllLyricsView::wheelEvent(QWheelEvent* event)
{
    if (d->lineStates.empty()) {
        QWidget::wheelEvent(event);
        return;
    }
    // Pixel deltas win when the device reports them. Otherwise a usual wheel notch of 120 gives
    // 120 * 0.55 = 66.
    const double delta = !event->pixelDelta().isNull() ? double(event->pixelDelta().y())
                                                        : event->angleDelta().y() * 0.55;
    d->wheelScroll(delta);
    event->accept();
}

bool AmllLyricsView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return QWidget::event(event);
        const QPointF point = touch->points().first().position();
        if (event->type() == QEvent::TouchBegin)
            d->touchBegin(point);
        else
            d->touchUpdate(point.y());
        // Qt sends the later updates and the end of a touch only to a widget that accepted its
        // beginning.
        event->accept();
        return true;
    }
    case QEvent::TouchEnd:
        d->touchEnd();
        event->accept();
        return true;
    case QEvent::TouchCancel:
        d->touchCancel();
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void AmllLyricsView::mouseMoveEvent(QMouseEvent* event)
{
    const bool wasHovering = d->hovering;
    d->hovering = true;
    const int line = d->lineIndexAt(event->position());
    // Blur depends on whether the pointer is inside, so it is updated on the first move only;
    // later moves matter just when the line under the pointer changes.
    if (!wasHovering) {
        d->updateBlurTargets();
        d->scheduleFrame();
    }
    if (line != d->hoverLine) {
        d->hoverLine = line;
        setCursor(line >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        d->scheduleFrame();
    }
    QWidget::mouseMoveEvent(event);
}

void AmllLyricsView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons and clicks beside the lines give -1 and go to the base class.
    const int line = event->button() == Qt::LeftButton ? d->lineIndexAt(event->position()) : -1;
    if (line < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qint64 start = d->lineStates[size_t(line)].startMs;
    d->flingVelocity = 0;
    d->dragging = false;
    d->setPosition(start, true);
    // Set before the signal, so a directly connected slot already finds the hold in place.
    d->seekHold = true;
    emit seekRequested(start);
    event->accept();
}

void AmllLyricsView::leaveEvent(QEvent* event)
{
    d->hovering = false;
    d->hoverLine = -1;
    unsetCursor();
    d->updateBlurTargets();
    d->scheduleFrame();
    QWidget::leaveEvent(event);
}
