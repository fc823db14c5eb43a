/*
 * Draws a rounded focus outline and keeps it laid around one target widget. attachTo() picks the
 * host through hostFor(), makes the ring its child and installs event filters; from then on
 * eventFilter() calls follow(), which takes the geometry from ringRect(). paintEvent() works out
 * the radius and hands over to the static paint(), which needs no ring widget. Rectangles of
 * target and ring are both in the host's coordinates, so they can be compared directly.
 */
#include "shell/FocusRing.h"

#include "app/ThemeManager.h"
#include "app/ThemePalette.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QColor FocusRing::colour(bool dark)
{
    return QColor(QString(ThemePalette::accent(dark)));
}

// A missing, non-numeric or negative property falls through to the guess. For example 40x40 gives
// 20, a full circle, while 200x30 gives min(12, 15) = 12 and 200x16 gives 8.
qreal FocusRing::radiusFor(const QWidget* widget)
{
    if (!widget)
        return 0.0;
    bool ok = false;
    const qreal set = widget->property("veskFocusRadius").toReal(&ok);
    if (ok && set >= 0.0)
        return set;
    const int w = widget->width();
    const int h = widget->height();
    // Small square controls are the round icon buttons of the bars.
    if (w <= 48 && std::abs(w - h) <= 2)
        return std::min(w, h) / 2.0;
    return std::min(12.0, h / 2.0);
}

void FocusRing::paint(QPainter& painter, const QRectF& outer, qreal radius, bool dark)
{
    // Past this guard the inset rectangle has a positive size, so the upper bounds given to
    // std::clamp below cannot fall under 0.
    if (outer.width() <= kWidth || outer.height() <= kWidth)
        return;
    // A pen is centred on its path, so the path moves in by half the width to put the stroke's
    // outer edge on `outer`. With width 2 and radius 12 the path radius is 11.
    const qreal half = kWidth / 2.0;
    const QRectF line = outer.adjusted(half, half, -half, -half);
    const qreal r = std::clamp(radius - half, 0.0, std::min(line.width(), line.height()) / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(dark), kWidth));
    painter.drawRoundedRect(line, r, r);
    // A thin line of the look's ground inside it keeps the ring apart from a
    // control filled with a colour near the accent (the play button).
    const qreal d = half + 0.5;
    const QRectF inner = line.adjusted(d, d, -d, -d);
    if (inner.width() > 2.0 && inner.height() > 2.0) {
        const qreal ri = std::clamp(r - d, 0.0, std::min(inner.width(), inner.height()) / 2.0);
        painter.setPen(QPen(dark ? QColor(6, 12, 22, 190) : QColor(255, 255, 255, 230), 1.0));
        painter.drawRoundedRect(inner, ri, ri);
    }
    painter.restore();
}

FocusRing::FocusRing(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("veskFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFocusPolicy(Qt::NoFocus);
    // Hidden explicitly, so that showing a parent does not show the ring with it; attachTo() does
    // that.
    hide();
}

// Climbs until the target's rectangle, grown by kOutset, fits. A control at x = 2 in its parent
// would start its ring at -1, so the search goes one level up. `target` must not be null; one
// without a parent gets null.
QWidget* FocusRing::hostFor(QWidget* target)
{
    QWidget* host = target->parentWidget();
    while (host) {
        const QRect around = QRect(target->mapTo(host, QPoint(0, 0)), target->size())
                                 .adjusted(-kOutset, -kOutset, kOutset, kOutset);
        const auto* area = qobject_cast<const QAbstractScrollArea*>(host->parentWidget());
        const bool viewport = area && area->viewport() == host;
        if (host->rect().contains(around) || viewport || host->isWindow() || !host->parentWidget())
            return host;
        host = host->parentWidget();
    }
    return nullptr;
}

// Must run while m_target still names the old target, so before attachTo() replaces it. The
// ancestors are guarded pointers because they may be destroyed while they are in the list.
void FocusRing::unwatch()
{
    if (m_target)
        m_target->removeEventFilter(this);
    for (const QPointer<QWidget>& w : std::as_const(m_between)) {
        if (w)
            w->removeEventFilter(this);
    }
    m_between.clear();
}

void FocusRing::attachTo(QWidget* target)
{
    // A ring hidden along with its target passes this test and is attached afresh.
    if (target == m_target && (!target || isVisible()))
        return;
    unwatch();
    m_target = target;
    QWidget* host = target ? hostFor(target) : nullptr;
    if (!host) {
        m_target = nullptr;
        hide();
        return;
    }
    // The ring lies around the control, never over the control's own text.
    if (parentWidget() != host)
        setParent(host);
    target->installEventFilter(this);
    // The host itself needs no filter for its moves: the ring is its child and travels with it.
    for (QWidget* w = target->parentWidget(); w && w != host; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_between.append(w);
    }
    connect(target, &QObject::destroyed, this, &QWidget::hide, Qt::UniqueConnection);
    // Geometry comes before show(), so the ring does not appear at its old place. show() is needed
    // after a change of parent too, since setParent() hides a widget.
    follow();
    show();
}

QRect FocusRing::targetRect() const
{
    if (!m_target || !parentWidget())
        return {};
    return QRect(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
}

QRect FocusRing::ringRect() const
{
    if (!m_target || !parentWidget())
        return {};
    const QRect around = targetRect().adjusted(-kOutset, -kOutset, kOutset, kOutset);
    return around.intersected(parentWidget()->rect());
}

void FocusRing::follow()
{
    setGeometry(ringRect());
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        // Only the ring is hidden; m_target and the filters stay, so a later Show event brings it
        // back.
        case QEvent::Hide:
            hide();
            break;
        case QEvent::Show:
            follow();
            show();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        // An ancestor below the host moved (a scrolled page): the target went with it.
        follow();
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (!m_target)
        return;
    // Where the parent's edge cut the outset, the ring runs that much closer.
    const QRect r = geometry();
    const QRect t = targetRect();
    // The narrowest of the four gaps counts. A target at x = 1 has its ring cut at 0, leaving 1 on
    // the left against 3 elsewhere, so a control radius of 20 becomes 21 instead of 23.
    const int outset = std::max(0, std::min({t.left() - r.left(), t.top() - r.top(), r.right() - t.right(),
                                             r.bottom() - t.bottom()}));
    QPainter painter(this);
    paint(painter, QRectF(rect()), radiusFor(m_target) + outset, Theme::ThemeManager::instance()->isDarkMode());
}
