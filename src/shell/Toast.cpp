/*
 * Shows short messages that slide in at the right edge of a window, stack downwards and remove
 * themselves. show() builds a toast, gives it a serial number and a place, and starts its entry
 * and its timer; leave() plays the exit, after which the rest of the stack closes up. No list of
 * toasts is kept: stackOf gathers them from the widget tree each time and orders them by serial.
 * The horizontal slide and the vertical stack position are animated separately and meet in move().
 */
#include "shell/Toast.h"

#include "app/Icons.h"
#include "app/ThemePalette.h"
#include "app/WindowTranslucency.h"

#include <QApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace {

// Info leaves the switch and shares the last return with any value outside the enum. accentOf
// follows the same pattern, so a new type needs a case in both.
const char* iconOf(Toast::Type type)
{
    switch (type) {
    case Toast::Success:
        return "Check";
    case Toast::Error:
        return "Close";
    case Toast::Info:
        break;
    }
    return "Info";
}

QColor accentOf(Toast::Type type)
{
    switch (type) {
    case Toast::Success:
        return QColor(0x4A, 0xDE, 0x80);
    case Toast::Error:
        return QColor(0xEF, 0x44, 0x44);
    case Toast::Info:
        break;
    }
    return QColor(0x3B, 0x82, 0xF6);
}

// `text` cut to what kMaxLines lines of `width` hold in `font`, the last line
// elided; the whole text when it fits.
QString wrappedText(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    int lastStart = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // One line beyond the limit is requested just to learn whether text is left over: with a
        // limit of 3, a valid fourth line means the text must be cut.
        if (lines == Toast::kMaxLines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    if (!more)
        return text;
    // Takes everything from the start of the last kept line, not just that line, so the ellipsis
    // stands for all the text that follows.
    const QString last = QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    return text.left(lastStart) + last;
}

// The property is found by name at run time, so the name has to match one of the target. The
// animation belongs to the given parent and is not started here.
QPropertyAnimation* animation(QObject* target, const QByteArray& property, const QVariant& from, const QVariant& to,
                              int ms, QEasingCurve::Type curve, QObject* parent)
{
    auto* a = new QPropertyAnimation(target, property, parent);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    return a;
}

} // namespace

Toast::Toast(QWidget* parent, const QString& text, Toast::Type type, int durationMs)
    : QWidget(parent)
    , m_durationMs(durationMs)
{
    // With a host the toast is a child widget within it; without one it is a window of its own and
    // needs the window's translucency.
    if (parent)
        setAttribute(Qt::WA_TranslucentBackground, true);
    else
        WindowTranslucency::apply(this, nullptr, kRadius);
    // Appearing must not take the keyboard away from what the user is doing.
    setAttribute(Qt::WA_ShowWithoutActivating, true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, kPadding, 20, kPadding);
    layout->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setFixedSize(20, 20);
    icon->setPixmap(Icons::renderNamed(iconOf(type), 20, accentOf(type)));
    layout->addWidget(icon);

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("toastText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setStyleSheet(
        QStringLiteral("QLabel { font-size: 14px; font-weight: 500; color: %1; }").arg(ThemePalette::pageText(true)));
    layout->addWidget(label);

    const QFontMetrics metrics(font());
    const qint64 advance = metrics.horizontalAdvance(text);
    // Short texts share a width of 300: an advance of 150 or 200 gives 300, 201 gives 301 and 500
    // gives 600. The sum is 64-bit, so a very long text cannot overflow it.
    const qint64 natural = advance <= 200 ? 300 : advance + 100;
    const int room = std::max(kMinWrappedWidth, (parent ? parent->width() : kHostlessWidth) - 2 * kEdgeGap);
    if (natural <= room) {
        label->setText(text);
        setFixedSize(int(natural), kHeight);
    } else {
        label->setWordWrap(true);
        // The font size comes from the style sheet and reaches label->font() only when the label
        // is polished. Measuring earlier would wrap the text for another font.
        label->ensurePolished();
        const int textWidth = room - kTextInset;
        label->setText(wrappedText(text, label->font(), textWidth));
        const int textHeight = label->heightForWidth(textWidth);
        setFixedSize(room, std::max(kHeight, textHeight + 2 * kPadding));
    }

    setStyleSheet(QStringLiteral("Toast { border-radius: 12px; }"));
    setProperty("borderColor", accentOf(type));
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The card is opaque, so what lies behind never muddles its text.
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, width(), height()), kRadius, kRadius);
    painter.fillPath(card, QColor(45, 38, 65));
    // The constructor leaves the type's colour in this dynamic property.
    const QVariant accent = property("borderColor");
    QPainterPath stripe;
    stripe.addRoundedRect(QRectF(0, 2, 4, height() - 4), 2, 2);
    painter.fillPath(stripe, accent.canConvert<QColor>() ? accent.value<QColor>() : QColor());
}

void Toast::setSlide(int slide)
{
    m_slide = slide;
    // Both setters move with both stored values, so a slide and a restack can run together without
    // one undoing the other's axis. A slide of 0 is the resting place.
    move(m_restX + m_slide, m_stackY);
}

void Toast::setStackY(int y)
{
    m_stackY = y;
    move(m_restX + m_slide, m_stackY);
}

QList<Toast*> Toast::stackOf(QWidget* host)
{
    QList<Toast*> toasts;
    if (host) {
        toasts = host->findChildren<Toast*>(Qt::FindDirectChildrenOnly);
    } else {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* toast = qobject_cast<Toast*>(w))
                toasts << toast;
        }
    }
    // A finished toast stays in the widget tree until its deferred deletion, so it is filtered out
    // here. One that is still leaving counts and keeps its place.
    toasts.removeIf([](const Toast* t) { return t->m_gone; });
    std::sort(toasts.begin(), toasts.end(), [](const Toast* a, const Toast* b) { return a->m_serial < b->m_serial; });
    return toasts;
}

void Toast::restack(QWidget* host)
{
    int y = kTop;
    for (Toast* toast : stackOf(host)) {
        QPropertyAnimation* glide = toast->m_stackAnimation;
        // A new toast is put straight at its height; only those already placed glide.
        if (!toast->m_placed) {
            toast->m_placed = true;
            toast->setStackY(y);
        } else {
            const bool gliding = glide->state() == QAbstractAnimation::Running;
            // A running glide is judged by its goal, not by where it is. One on its way from 100
            // to 40 is left alone when 40 is wanted, and is turned from its current height when 60
            // is.
            const int target = gliding ? glide->endValue().toInt() : toast->m_stackY;
            if (target != y) {
                glide->stop();
                glide->setStartValue(toast->m_stackY);
                glide->setEndValue(y);
                glide->start();
            }
        }
        y += toast->height() + kStackGap;
    }
}

void Toast::leave()
{
    // The timer and a full stack can both send a toast away; the second call does nothing.
    if (m_leaving)
        return;
    m_leaving = true;
    m_timer->stop();
    // A toast sent away while it still slides in turns round where it is.
    m_entry->stop();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    auto* exit = new QParallelAnimationGroup(this);
    exit->addAnimation(animation(this, "slide", m_slide, m_away, kExitMs, QEasingCurve::InBack, exit));
    if (effect)
        exit->addAnimation(animation(effect, "opacity", effect->opacity(), 0.0, kFadeMs, QEasingCurve::InCubic, exit));
    QWidget* host = parentWidget();
    QObject::connect(exit, &QAbstractAnimation::finished, this, [this, host] {
        qDebug() << "[Toast] 出场动画结束，销毁Toast";
        // Set before restack, which would otherwise still reserve this toast's place. Deletion is
        // deferred because this runs inside a signal of the toast's own child animation.
        m_gone = true;
        hide();
        restack(host);
        deleteLater();
    });
    exit->start();
}

void Toast::show(QWidget* parent, const QString& text, Toast::Type type, int durationMs)
{
    qDebug() << "[Toast] 创建Toast:" << text << ", type =" << int(type) << ", duration =" << durationMs;
    // The top-level window is the host, so toasts asked for by different widgets of one window
    // share a stack.
    QWidget* host = parent ? parent->window() : nullptr;
    auto* toast = new Toast(host, text, type, durationMs);
    toast->adjustSize();
    static quint64 serials = 0;
    toast->m_serial = ++serials;

    // It slides in from just beyond the right edge to kEdgeGap inside it.
    const int hostWidth = host ? host->width() : kHostlessWidth;
    // For a host 1000 wide, a toast 300 wide and a gap of 20, the toast rests at x = 680 and
    // m_away is 340, so it starts at x = 1020, beyond the edge.
    toast->m_restX = hostWidth - toast->width() - kEdgeGap;
    toast->m_away = hostWidth + kEdgeGap - toast->m_restX;
    toast->m_slide = toast->m_away;
    // Has to exist before restack, which reads it for each toast in the stack.
    toast->m_stackAnimation = new QPropertyAnimation(toast, "stackY", toast);
    toast->m_stackAnimation->setDuration(kRestackMs);
    toast->m_stackAnimation->setEasingCurve(QEasingCurve::OutCubic);

    // A full stack makes room: its oldest toasts leave at once.
    QList<Toast*> staying = stackOf(host);
    // The new toast is already a child of the host and would be counted, and those leaving have
    // made room already.
    staying.removeIf([toast](const Toast* t) { return t == toast || t->m_leaving; });
    while (staying.size() >= kMaxStacked)
        staying.takeFirst()->leave();
    restack(host);

    auto* effect = new QGraphicsOpacityEffect(toast);
    // Invisible before it is first shown, so it does not flash up ahead of the fade.
    effect->setOpacity(0.0);
    toast->setGraphicsEffect(effect);

    toast->m_entry = new QParallelAnimationGroup(toast);
    toast->m_entry->addAnimation(
        animation(toast, "slide", toast->m_away, 0, kEntryMs, QEasingCurve::OutBack, toast->m_entry));
    toast->m_entry->addAnimation(animation(effect, "opacity", 0.0, 1.0, kFadeMs, QEasingCurve::OutCubic, toast->m_entry));

    toast->m_timer = new QTimer(toast);
    toast->m_timer->setSingleShot(true);
    QObject::connect(toast->m_timer, &QTimer::timeout, toast, [toast] {
        qDebug() << "[Toast] 定时器触发，开始出场动画";
        toast->leave();
    });

    // Qualified because the static show() hides the inherited one.
    toast->QWidget::show();
    toast->m_entry->start();
    qDebug() << "[Toast] Toast已show，入场动画启动";
    // Starts together with the entry, so the slide-in counts towards the duration.
    toast->m_timer->start(durationMs);
}
