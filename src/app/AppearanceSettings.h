#pragma once

#include <QObject>

class QVariantAnimation;

// The liquid-glass look: the stored on/off choice and a progress between 0 and
// 1 that eases towards it, which painters blend by.
class AppearanceSettings : public QObject
{
    Q_OBJECT
public:
    static AppearanceSettings* instance();

    // Reads "appearance/liquidGlass"; the progress starts at the stored state.
    explicit AppearanceSettings(QObject* parent = nullptr);

    bool liquidGlassEnabled() const { return m_enabled; }
    double liquidGlassProgress() const { return m_progress; }

    // Stores the choice at once and eases the progress to 1 (on) or 0 (off).
    void setLiquidGlassEnabled(bool on);

    // Length of the easing from `from` to `to`: 260 ms (on) or 320 ms (off) for
    // the full distance, in proportion for less, never below 120 ms.
    static int transitionDurationMs(double from, double to);

Q_SIGNALS:
    void liquidGlassChanged(bool enabled);
    void liquidGlassProgressChanged(double progress);

private:
    bool m_enabled = false;
    double m_progress = 0.0;
    QVariantAnimation* m_animation = nullptr;
};
