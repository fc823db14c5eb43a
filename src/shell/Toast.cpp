#include "shell/Toast.h"

#include "app/Icons.h"
#include "app/ThemePalette.h"
#include "app/WindowTranslucency.h"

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
    const QString last = QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    return text.left(lastStart) + last;
}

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
    if (parent)
        setAttribute(Qt::WA_TranslucentBackground, true);
    else
        WindowTranslucency::apply(this, nullptr, kRadius);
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
    const qint64 natural = advance <= 200 ? 300 : advance + 100;
    const int room = std::max(kMinWrappedWidth, (parent ? parent->width() : kHostlessWidth) - 2 * kEdgeGap);
    if (natural <= room) {
        label->setText(text);
        setFixedSize(int(natural), kHeight);
    } else {
        label->setWordWrap(true);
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
    // The card is opaque: a newer toast in the same place covers an older one.
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, width(), height()), kRadius, kRadius);
    painter.fillPath(card, QColor(45, 38, 65));
    const QVariant accent = property("borderColor");
    QPainterPath stripe;
    stripe.addRoundedRect(QRectF(0, 2, 4, height() - 4), 2, 2);
    painter.fillPath(stripe, accent.canConvert<QColor>() ? accent.value<QColor>() : QColor());
}

void Toast::show(QWidget* parent, const QString& text, Toast::Type type, int durationMs)
{
    qDebug() << "[Toast] 创建Toast:" << text << ", type =" << int(type) << ", duration =" << durationMs;
    QWidget* host = parent ? parent->window() : nullptr;
    auto* toast = new Toast(host, text, type, durationMs);
    toast->adjustSize();

    const int hostWidth = host ? host->width() : 800;
    const QPoint start(hostWidth + kEdgeGap, kTop);
    const QPoint end(hostWidth - toast->width() - kEdgeGap, kTop);
    toast->move(start);

    auto* effect = new QGraphicsOpacityEffect(toast);
    effect->setOpacity(0.0);
    toast->setGraphicsEffect(effect);

    auto* entry = new QParallelAnimationGroup(toast);
    entry->addAnimation(animation(toast, "pos", start, end, kEntryMs, QEasingCurve::OutBack, entry));
    entry->addAnimation(animation(effect, "opacity", 0.0, 1.0, kFadeMs, QEasingCurve::OutCubic, entry));

    auto* exit = new QParallelAnimationGroup(toast);
    exit->addAnimation(animation(toast, "pos", end, start, kExitMs, QEasingCurve::InBack, exit));
    exit->addAnimation(animation(effect, "opacity", 1.0, 0.0, kFadeMs, QEasingCurve::InCubic, exit));
    QObject::connect(exit, &QAbstractAnimation::finished, toast, [toast] {
        qDebug() << "[Toast] 出场动画结束，销毁Toast";
        toast->deleteLater();
    });

    auto* timer = new QTimer(toast);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, toast, [exit] {
        qDebug() << "[Toast] 定时器触发，开始出场动画";
        exit->start();
    });

    toast->QWidget::show();
    entry->start();
    qDebug() << "[Toast] Toast已show，入场动画启动";
    timer->start(durationMs);
}
