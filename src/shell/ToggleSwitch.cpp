/*
 * Draws an on/off switch from three changing values: the knob's position, the press squash and the
 * progress of the liquid-glass look. A change of the checked state starts the knob animation, a
 * press or release the pressure animation; both write back through the properties and lead to a
 * repaint. paintEvent then picks the plain look, the glass look or a blend of the two from the
 * progress, which follows AppearanceSettings.
 */
#include "shell/ToggleSwitch.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/LiquidGlass.h"
#include "shell/glass/LiquidGlassBackdrop.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace {

// Blends every channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b, and
// alphas 38 and 255 meet between 146 and 147 halfway.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_knobAnimation = new QPropertyAnimation(this, "knob", this);
    // Only a starting value: animateTo sets duration and curve again before each slide.
    m_knobAnimation->setDuration(150);
    m_knobAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::animateTo);

    m_pressureAnimation = new QPropertyAnimation(this, "pressure", this);
    // setPressure does not repaint by itself, so the animation's steps ask for it here.
    connect(m_pressureAnimation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePressure(1.0); });
    connect(this, &QAbstractButton::released, this, [this] { animatePressure(0.0); });

    AppearanceSettings* appearance = AppearanceSettings::instance();
    // The signal reports later changes only, so the present progress has to be read once.
    m_liquidProgress = appearance->liquidGlassProgress();
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, this, [this](double p) {
        m_liquidProgress = p;
        // At 0 paintEvent no longer reaches the glass surface, so it is cleared.
        if (p <= 0.0)
            m_glass.clear();
        update();
    });
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(44, 24);
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

void ToggleSwitch::setKnob(double knob)
{
    // The comparison is written so that NaN, which fails it, ends up as 0 like a negative value.
    const double k = knob > 0.0 ? std::min(knob, 1.0) : 0.0;
    // qFuzzyCompare does not work against 0, a normal resting place of the knob, so both sides are
    // shifted by 1.
    if (qFuzzyCompare(1.0 + k, 1.0 + m_knob))
        return;
    m_knob = k;
    update();
}

void ToggleSwitch::setPressure(double pressure)
{
    if (pressure != m_pressure)
        m_pressure = pressure;
}

// setChecked comes through here even while signals are blocked and toggled stays silent, so the
// knob still follows the state. When toggled does arrive as well, animateTo finds the slide under
// way and returns.
void ToggleSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateTo(isChecked());
}

bool ToggleSwitch::liquidInUse() const
{
    // Either condition is enough, so the glass timings also hold while the look is still fading
    // out.
    return AppearanceSettings::instance()->liquidGlassEnabled() || m_liquidProgress > 0.0;
}

void ToggleSwitch::animateTo(bool on)
{
    const double target = on ? 1.0 : 0.0;
    if (m_knobAnimation->state() == QAbstractAnimation::Running && m_knobAnimation->endValue().toDouble() == target)
        return;
    // Stopping leaves the knob where it is: a switch turned back at 0.4 slides on from 0.4 rather
    // than jumping to an end first.
    m_knobAnimation->stop();
    if (qFuzzyCompare(1.0 + m_knob, 1.0 + target))
        return;
    if (liquidInUse()) {
        m_knobAnimation->setDuration(on ? 250 : 280);
        m_knobAnimation->setEasingCurve(QEasingCurve::OutCubic);
    } else {
        m_knobAnimation->setDuration(150);
        m_knobAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    }
    m_knobAnimation->setStartValue(m_knob);
    m_knobAnimation->setEndValue(target);
    m_knobAnimation->start();
}

void ToggleSwitch::animatePressure(double target)
{
    // Only a press is dropped in the plain look. A release goes on, so a squash begun before the
    // look was switched off still returns to 0.
    if (target > 0.0 && !liquidInUse())
        return;
    m_pressureAnimation->stop();
    // A release without a squash, as in the plain look, has nothing to undo.
    if (target == m_pressure)
        return;
    if (target > 0.0) {
        m_pressureAnimation->setDuration(90);
        m_pressureAnimation->setEasingCurve(QEasingCurve::OutQuad);
    } else {
        m_pressureAnimation->setDuration(230);
        m_pressureAnimation->setEasingCurve(QEasingCurve::OutQuint);
    }
    m_pressureAnimation->setStartValue(m_pressure);
    m_pressureAnimation->setEndValue(target);
    m_pressureAnimation->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const double p = m_liquidProgress;
    if (p <= 0.0) {
        paintStandard(painter, dark);
        return;
    }
    const LiquidGlass::Backdrop& backdrop = LiquidGlass::shellBackdrop(this);
    // Without a backdrop picture there is nothing for the glass to show, so the plain look stands
    // in at any progress.
    if (backdrop.image().isNull()) {
        paintStandard(painter, dark);
        return;
    }
    // During the fade the plain switch lies fully opaque below and the glass covers it with
    // opacity p; at 1 the plain one is left out.
    if (p < 1.0) {
        paintStandard(painter, dark);
        painter.setOpacity(p);
    }
    paintLiquid(painter, backdrop, dark);
}

void ToggleSwitch::paintStandard(QPainter& painter, bool dark) const
{
    const double w = width();
    const double h = height();
    const double t = std::clamp(m_knob, 0.0, 1.0);
    const bool enabled = isEnabled();
    QColor off = dark ? QColor(255, 255, 255, 38) : QColor(66, 91, 125, 65);
    QColor on(0x40, 0xC5, 0xF1);
    if (!enabled) {
        off.setAlpha(22);
        on.setAlpha(90);
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(off, on, t));
    // A pixel in from the edge, which the keyboard's ring runs along.
    painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), h / 2.0 - 1, h / 2.0 - 1);
    const double d = h - 8.0;
    painter.setBrush(enabled ? QColor(255, 255, 255, 245) : QColor(255, 255, 255, 150));
    // At 44 by 24 the knob is 16 wide and its left edge runs from 4 to 24, which leaves 4 pixels
    // free at either end.
    painter.drawEllipse(QRectF((w - d - 8.0) * m_knob + 4.0, 4.0, d, d));
    painter.restore();
}

void ToggleSwitch::paintLiquid(QPainter& painter, const LiquidGlass::Backdrop& backdrop, bool dark)
{
    const double w = width();
    const double h = height();
    const double k = h - 5.0;
    // The squash widens the knob and flattens it: at 24 high it goes from 19 by 19 to 22.5 by 17.7
    // at full pressure.
    const double knobWidth = k + 3.5 * m_pressure;
    const double knobHeight = k - 1.3 * m_pressure;
    double centre = 2.5 + k / 2.0 + m_knob * (w - k - 5.0);
    // The widened knob must stay 2.5 inside the track. At 44 wide and full pressure the centre is
    // held between 13.75 and 30.25, where the resting knob uses 12 to 32.
    centre = std::min(centre, w - 2.5 - knobWidth / 2.0);
    centre = std::max(centre, 2.5 + knobWidth / 2.0);

    LiquidGlass::ControlRecipe recipe;
    recipe.track = QRectF(0, 0, w, h);
    recipe.knob = QRectF(centre - knobWidth / 2.0, (h - knobHeight) / 2.0, knobWidth, knobHeight);
    recipe.trackRadius = h / 2.0;
    recipe.knobRadius = knobHeight / 2.0;
    recipe.pressure = m_pressure;
    recipe.dark = dark;
    // This is the logical state, which has already changed while the knob is still sliding.
    recipe.checked = isChecked();
    // The source rectangle is given in the window's coordinates, so that the glass takes the part
    // of the backdrop that lies under the switch.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    m_glass.paint(painter, QRectF(0, 0, w, h), backdrop, QRectF(QPointF(origin), QSizeF(w, h)), recipe);
}
