/*
 * Shows a new text by fading between two labels that trade roles. On screen, setDisplayText()
 * loads the back label and starts the animation, and finishSwap() then makes that label the front
 * one. Off screen the front label takes the text directly. At most one change is in progress, so a
 * running one is completed before another begins or when the widget hides.
 */
#include "player/PbLyricArtistSlot.h"

#include "player/PbMarqueeLabel.h"

#include <QVariantAnimation>

#include <utility>

PbLyricArtistSlot::PbLyricArtistSlot(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pbLyricSlot"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    frontLabel = makeLabel();
    backLabel = makeLabel();
    backLabel->hide();
    swapAnimation = new QVariantAnimation(this);
    swapAnimation->setObjectName(QStringLiteral("pbLyricSwap"));
    swapAnimation->setDuration(250);
    swapAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(swapAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The old text is gone before the new one shows.
        const double v = value.toDouble();
        // Each label gets half of the run: at 0.25 the old text is at 0.5 and the new one,
        // computed as -0.5, is clamped to 0 by the label. At 0.5 both are invisible.
        frontLabel->setTextOpacity(1.0 - 2.0 * v);
        backLabel->setTextOpacity(2.0 * v - 1.0);
    });
    connect(swapAnimation, &QVariantAnimation::finished, this, &PbLyricArtistSlot::finishSwap);
}

// An empty text is ignored, so the last one stays on show.
void PbLyricArtistSlot::setDisplayText(const QString& text)
{
    if (text.isEmpty() || text == m_shownText)
        return;
    m_shownText = text;
    // A change still running ends first, also while hidden: finishing later
    // it would bring its own text back over this one.
    if (swapAnimation->state() == QAbstractAnimation::Running) {
        // Stopping midway does not emit finished(), so the swap has to be completed by hand.
        swapAnimation->stop();
        finishSwap();
    }
    if (!m_onScreen.isOnScreen()) {
        frontLabel->setMarqueeText(text);
        return;
    }
    backLabel->setMarqueeText(text);
    backLabel->setTextOpacity(0.0);
    backLabel->show();
    backLabel->raise();
    swapAnimation->setStartValue(0.0);
    swapAnimation->setEndValue(1.0);
    swapAnimation->start();
}

// Both labels get the limit because either may be in front after a swap.
void PbLyricArtistSlot::setLabelsMaxWidth(int width)
{
    frontLabel->setMaxTextWidth(width);
    backLabel->setMaxTextWidth(width);
}

void PbLyricArtistSlot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_onScreen.shown(this, event);
}

void PbLyricArtistSlot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_onScreen.hidden();
    // Off screen a change has nothing to show: it ends at once.
    if (swapAnimation->state() == QAbstractAnimation::Running) {
        swapAnimation->stop();
        finishSwap();
    }
}

PbMarqueeLabel* PbLyricArtistSlot::makeLabel()
{
    auto* label = new PbMarqueeLabel(this);
    label->setObjectName(QStringLiteral("pbLyric"));
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setLineHeight(kHeight);
    label->setSpeedFactor(2.0);
    return label;
}

// The pointers trade places, so frontLabel names the visible label again, and code that keeps an
// old copy of it would reach the hidden one. Both opacities return to 1.0, since the front label
// may next be used without a fade.
void PbLyricArtistSlot::finishSwap()
{
    frontLabel->hide();
    frontLabel->setTextOpacity(1.0);
    backLabel->setTextOpacity(1.0);
    std::swap(frontLabel, backLabel);
    frontLabel->show();
}
