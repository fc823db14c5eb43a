/*
 * Holds the on/off choice and a progress value driven by one reusable animation. The constructor
 * takes both from the settings without animating. setLiquidGlassEnabled() saves and announces the
 * new choice first, then runs the animation from the current progress, and each step updates the
 * progress and emits it.
 */
#include "app/AppearanceSettings.h"

#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QSettings>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

namespace {
const QString kLiquidGlassKey = QStringLiteral("appearance/liquidGlass");
constexpr double kOnMsPerUnit = 260.0;
constexpr double kOffMsPerUnit = 320.0;
constexpr int kMinimumMs = 120;
} // namespace

AppearanceSettings* AppearanceSettings::instance()
{
    static std::unique_ptr<AppearanceSettings> s(new AppearanceSettings);
    return s.get();
}

AppearanceSettings::AppearanceSettings(QObject* parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_enabled = QSettings().value(kLiquidGlassKey, false).toBool();
    m_progress = m_enabled ? 1.0 : 0.0;
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        Q_EMIT liquidGlassProgressChanged(m_progress);
    });
    // The shared instance outlives the application object; a transition still
    // running then would be torn down against animation timers that are gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QObject::destroyed, m_animation, &QAbstractAnimation::stop);
}

int AppearanceSettings::transitionDurationMs(double from, double to)
{
    const double perUnit = to > from ? kOnMsPerUnit : kOffMsPerUnit;
    // std::round rounds halves away from zero.
    return qMax(kMinimumMs, int(std::round(std::abs(to - from) * perUnit)));
}

void AppearanceSettings::setLiquidGlassEnabled(bool on)
{
    if (on == m_enabled)
        return;
    // A switch made halfway through a transition turns back from the value now shown instead of
    // jumping to an end.
    const double start = m_progress;
    m_animation->stop();
    m_enabled = on;
    AppSettings().setValue(kLiquidGlassKey, on);
    Q_EMIT liquidGlassChanged(on);

    const double target = on ? 1.0 : 0.0;
    if (start == target) {
        Q_EMIT liquidGlassProgressChanged(target);
        return;
    }
    {
        // Rewinding the animation and changing its values can emit valueChanged, which would put
        // values of the previous run into m_progress. The block ends before start(), whose steps
        // must be heard.
        const QSignalBlocker blocker(m_animation);
        m_animation->setCurrentTime(0);
        m_animation->setDuration(transitionDurationMs(start, target));
        m_animation->setEasingCurve(QEasingCurve::InOutCubic);
        m_animation->setStartValue(start);
        m_animation->setEndValue(target);
    }
    m_animation->start();
}
