#pragma once

#include "shell/glass/LiquidGlassControlSurface.h"

#include <QAbstractButton>

class QPropertyAnimation;

namespace LiquidGlass {
class Backdrop;
}

// An on/off switch with a sliding knob. With the liquid-glass look it becomes
// a glass track with a glass knob that squashes while pressed.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(double knob READ knob WRITE setKnob)
    Q_PROPERTY(double pressure READ pressure WRITE setPressure)
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    double knob() const { return m_knob; }
    // Clamped to 0..1; repaints when it changed.
    void setKnob(double knob);
    double pressure() const { return m_pressure; }
    void setPressure(double pressure);

    // Slides the knob to 1 (on) or 0 (off).
    void animateTo(bool on);
    // Animates the press squash to `target` (a squash only in the liquid look).
    void animatePressure(double target);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void paintStandard(QPainter& painter, bool dark) const;
    void paintLiquid(QPainter& painter, const LiquidGlass::Backdrop& backdrop, bool dark);

    // The knob slide and press animations, for tests that look at their timing.
    QPropertyAnimation* knobAnimation() const { return m_knobAnimation; }
    QPropertyAnimation* pressureAnimation() const { return m_pressureAnimation; }
    const LiquidGlass::ControlSurface& glass() const { return m_glass; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;

private:
    bool liquidInUse() const;

    double m_knob = 0.0;
    double m_pressure = 0.0;
    double m_liquidProgress = 0.0;
    QPropertyAnimation* m_knobAnimation = nullptr;
    QPropertyAnimation* m_pressureAnimation = nullptr;
    LiquidGlass::ControlSurface m_glass;
};
