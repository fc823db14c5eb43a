/*
 * Holds the lyric effect values in memory and mirrors them to a settings store. Construction fills
 * them through load(), which clamps what it reads. The setters funnel into setNumber or setFlag,
 * which drop a change that makes no difference, then assign the field, write the whole set and
 * emit the one signal of the field's group. That order matters: save() reads the fields, and a
 * listener that calls a getter from its slot must find the new value. The store is opened afresh
 * for each load or save, so between them the fields are the working copy.
 */
#include "lyrics/LyricEffectSettings.h"

#include "app/AppSettings.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// These strings are the storage format: after a rename the saved value is no longer found and
// load() falls back to the default.
const QString kFontScale = QStringLiteral("lyricEffects/fontScale");
const QString kLineSpacing = QStringLiteral("lyricEffects/lineSpacing");
const QString kAlignPosition = QStringLiteral("lyricEffects/alignPosition");
const QString kInactiveScale = QStringLiteral("lyricEffects/inactiveScale");
const QString kDistanceBlur = QStringLiteral("lyricEffects/distanceBlur");
const QString kBlurStrength = QStringLiteral("lyricEffects/blurStrength");
const QString kWordSweep = QStringLiteral("lyricEffects/wordSweep");
const QString kWordFloat = QStringLiteral("lyricEffects/wordFloat");
const QString kEmphasisGlow = QStringLiteral("lyricEffects/emphasisGlow");
const QString kSpringStrength = QStringLiteral("lyricEffects/springStrength");
const QString kSpringDamping = QStringLiteral("lyricEffects/springDamping");
const QString kBackgroundEnabled = QStringLiteral("lyricEffects/amllBackground/enabled");
const QString kBackgroundFlowSpeed = QStringLiteral("lyricEffects/amllBackground/flowSpeed");
const QString kBackgroundBassReactivity = QStringLiteral("lyricEffects/amllBackground/bassReactivity");
const QString kBackgroundScrimStrength = QStringLiteral("lyricEffects/amllBackground/scrimStrength");
// Written by old versions only: false meant "plain lyrics".
const QString kLegacyEnabled = QStringLiteral("lyricEffects/enabled");

// Inclusive limits. `low` must not exceed `high`, as std::clamp is undefined otherwise.
struct Range
{
    double low;
    double high;
};

// Each default has to lie inside its range, because load() clamps its fallback while
// applyDefaults() assigns without clamping.
constexpr Range kFontScaleRange{0.6, 2.2};
constexpr Range kLineSpacingRange{0.65, 2.0};
constexpr Range kAlignPositionRange{0.15, 0.85};
constexpr Range kInactiveScaleRange{0.8, 1.0};
constexpr Range kBlurStrengthRange{0.0, 2.5};
constexpr Range kSpringRange{0.3, 2.5};
constexpr Range kBackgroundRange{0.0, 2.5};
constexpr Range kScrimRange{0.2, 0.95};

// Not a number counts as 0, like text that is no number.
double clampTo(double value, Range range)
{
    // std::clamp would hand NaN straight back, since its comparisons with NaN are false. As 0 it
    // ends at the nearest limit: 0.6 for the font scale, 0 for the blur strength.
    if (std::isnan(value))
        value = 0.0;
    return std::clamp(value, range.low, range.high);
}

// Equal within 1e-12 relative, shifted by one so that values near 0 compare sensibly.
bool fuzzyEqual(double a, double b)
{
    // With the shift, 0 and 1e-13 are equal (0.1 <= 1), but 0 and 0.001 are not. A purely relative
    // test would call 0 different from every other value, however small.
    const double p = a + 1.0;
    const double q = b + 1.0;
    return std::abs(p - q) * 1e12 <= std::min(std::abs(p), std::abs(q));
}

} // namespace

LyricEffectSettings* LyricEffectSettings::instance()
{
    // Constructed on the first call with an empty file name, which selects the application's
    // store.
    static LyricEffectSettings s;
    return &s;
}

LyricEffectSettings::LyricEffectSettings(const QString& settingsFile, QObject* parent)
    : QObject(parent)
    , m_settingsFile(settingsFile)
{
    load();
}

LyricEffectSettings::~LyricEffectSettings() = default;

// The caller owns the store and drops it when its load or save ends.
std::unique_ptr<AppSettings> LyricEffectSettings::openStore() const
{
    if (m_settingsFile.isEmpty())
        return std::make_unique<AppSettings>();
    return std::make_unique<AppSettings>(m_settingsFile, QSettings::IniFormat);
}

// The same defaults also stand in load() as fallbacks and in the class as member initialisers;
// change all three together. Neither saves nor emits.
void LyricEffectSettings::applyDefaults()
{
    m_fontScale = 1.0;
    m_lineSpacing = 1.0;
    m_alignPosition = 0.35;
    m_inactiveScale = 0.97;
    m_distanceBlur = true;
    m_blurStrength = 1.0;
    m_wordSweep = true;
    m_wordFloat = true;
    m_emphasisGlow = true;
    m_springStrength = 1.0;
    m_springDamping = 1.0;
    m_backgroundEnabled = true;
    m_backgroundFlowSpeed = 1.0;
    m_backgroundBassReactivity = 1.0;
    m_backgroundScrimStrength = 0.68;
}

void LyricEffectSettings::load()
{
    const std::unique_ptr<AppSettings> store = openStore();
    const auto number = [&](const QString& key, double fallback, Range range) {
        // The fallback serves a missing key alone. Text that is no number converts to 0 and is
        // then clamped, so a font scale of "abc" loads as 0.6, not 1.0; a stored 5.0 loads as 2.2.
        // The store keeps its old text until the next save().
        return clampTo(store->value(key, fallback).toDouble(), range);
    };
    const auto flag = [&](const QString& key, bool fallback) { return store->value(key, fallback).toBool(); };
    m_fontScale = number(kFontScale, 1.0, kFontScaleRange);
    m_lineSpacing = number(kLineSpacing, 1.0, kLineSpacingRange);
    m_alignPosition = number(kAlignPosition, 0.35, kAlignPositionRange);
    m_inactiveScale = number(kInactiveScale, 0.97, kInactiveScaleRange);
    m_distanceBlur = flag(kDistanceBlur, true);
    m_blurStrength = number(kBlurStrength, 1.0, kBlurStrengthRange);
    m_wordSweep = flag(kWordSweep, true);
    m_wordFloat = flag(kWordFloat, true);
    m_emphasisGlow = flag(kEmphasisGlow, true);
    m_springStrength = number(kSpringStrength, 1.0, kSpringRange);
    m_springDamping = number(kSpringDamping, 1.0, kSpringRange);
    m_backgroundEnabled = flag(kBackgroundEnabled, true);
    m_backgroundFlowSpeed = number(kBackgroundFlowSpeed, 1.0, kBackgroundRange);
    m_backgroundBassReactivity = number(kBackgroundBassReactivity, 1.0, kBackgroundRange);
    m_backgroundScrimStrength = number(kBackgroundScrimStrength, 0.68, kScrimRange);

    // Runs after the normal reads because it overrides three of their results. The other effects
    // keep the values just loaded.
    if (store->contains(kLegacyEnabled)) {
        if (!store->value(kLegacyEnabled).toBool()) {
            m_inactiveScale = 1.0;
            m_distanceBlur = false;
            m_wordSweep = false;
            // Written here directly, since load() does not call save(); without this the next load
            // would bring the old effects back.
            store->setValue(kInactiveScale, m_inactiveScale);
            store->setValue(kDistanceBlur, m_distanceBlur);
            store->setValue(kWordSweep, m_wordSweep);
        }
        // Removed whichever value it had, so the migration happens once. If the key stayed at
        // false, each load would undo the user's later choices for these three.
        store->remove(kLegacyEnabled);
    }
}

// Since all keys are written, a value that something else changed in the store after load() is
// replaced by the one held here.
void LyricEffectSettings::save() const
{
    const std::unique_ptr<AppSettings> store = openStore();
    store->setValue(kFontScale, m_fontScale);
    store->setValue(kLineSpacing, m_lineSpacing);
    store->setValue(kAlignPosition, m_alignPosition);
    store->setValue(kInactiveScale, m_inactiveScale);
    store->setValue(kDistanceBlur, m_distanceBlur);
    store->setValue(kBlurStrength, m_blurStrength);
    store->setValue(kWordSweep, m_wordSweep);
    store->setValue(kWordFloat, m_wordFloat);
    store->setValue(kEmphasisGlow, m_emphasisGlow);
    store->setValue(kSpringStrength, m_springStrength);
    store->setValue(kSpringDamping, m_springDamping);
    store->setValue(kBackgroundEnabled, m_backgroundEnabled);
    store->setValue(kBackgroundFlowSpeed, m_backgroundFlowSpeed);
    store->setValue(kBackgroundBassReactivity, m_backgroundBassReactivity);
    store->setValue(kBackgroundScrimStrength, m_backgroundScrimStrength);
}

// A new Group needs its own case here, or its changes are saved without a signal.
void LyricEffectSettings::announce(Group group)
{
    switch (group) {
    case Group::Layout:
        Q_EMIT layoutChanged();
        break;
    case Group::Effects:
        Q_EMIT effectsChanged();
        break;
    case Group::Background:
        Q_EMIT backgroundChanged();
        break;
    }
}

// `field` must be a member of this object, because save() writes the members and not the value
// passed in.
void LyricEffectSettings::setNumber(double& field, double value, double low, double high, Group group)
{
    // Clamping precedes the comparison, so a request beyond a limit already reached does nothing:
    // with the font scale at 2.2, asking for 3.0 neither saves nor emits.
    value = clampTo(value, {low, high});
    if (fuzzyEqual(field, value))
        return;
    field = value;
    save();
    announce(group);
}

// The counterpart of setNumber for switches, where plain equality is enough.
void LyricEffectSettings::setFlag(bool& field, bool on, Group group)
{
    if (field == on)
        return;
    field = on;
    save();
    announce(group);
}

// Like the other setters, this just binds a field to its range and group. The range must be the
// one load() uses, or a value accepted here would come back different after a restart.
void LyricEffectSettings::setFontScale(double v)
{
    setNumber(m_fontScale, v, kFontScaleRange.low, kFontScaleRange.high, Group::Layout);
}

void LyricEffectSettings::setLineSpacing(double v)
{
    setNumber(m_lineSpacing, v, kLineSpacingRange.low, kLineSpacingRange.high, Group::Layout);
}

void LyricEffectSettings::setAlignPosition(double v)
{
    setNumber(m_alignPosition, v, kAlignPositionRange.low, kAlignPositionRange.high, Group::Layout);
}

// Announced as an effect, not as layout, although it is a scale: a listener to layoutChanged()
// alone does not hear of it.
void LyricEffectSettings::setInactiveScale(double v)
{
    setNumber(m_inactiveScale, v, kInactiveScaleRange.low, kInactiveScaleRange.high, Group::Effects);
}

void LyricEffectSettings::setDistanceBlur(bool on)
{
    setFlag(m_distanceBlur, on, Group::Effects);
}

void LyricEffectSettings::setBlurStrength(double v)
{
    setNumber(m_blurStrength, v, kBlurStrengthRange.low, kBlurStrengthRange.high, Group::Effects);
}

void LyricEffectSettings::setWordSweep(bool on)
{
    setFlag(m_wordSweep, on, Group::Effects);
}

void LyricEffectSettings::setWordFloat(bool on)
{
    setFlag(m_wordFloat, on, Group::Effects);
}

void LyricEffectSettings::setEmphasisGlow(bool on)
{
    setFlag(m_emphasisGlow, on, Group::Effects);
}

// Strength and damping share one range, so altering kSpringRange moves the limits of both.
void LyricEffectSettings::setSpringStrength(double v)
{
    setNumber(m_springStrength, v, kSpringRange.low, kSpringRange.high, Group::Effects);
}

void LyricEffectSettings::setSpringDamping(double v)
{
    setNumber(m_springDamping, v, kSpringRange.low, kSpringRange.high, Group::Effects);
}

// Switches the flag alone; flow speed, bass reactivity and scrim strength keep their values while
// it is off.
void LyricEffectSettings::setBackgroundEnabled(bool on)
{
    setFlag(m_backgroundEnabled, on, Group::Background);
}

void LyricEffectSettings::setBackgroundFlowSpeed(double v)
{
    setNumber(m_backgroundFlowSpeed, v, kBackgroundRange.low, kBackgroundRange.high, Group::Background);
}

void LyricEffectSettings::setBackgroundBassReactivity(double v)
{
    setNumber(m_backgroundBassReactivity, v, kBackgroundRange.low, kBackgroundRange.high, Group::Background);
}

// The lower limit is 0.2, unlike the 0 of the other two background numbers, so a request for 0
// gives 0.2.
void LyricEffectSettings::setBackgroundScrimStrength(double v)
{
    setNumber(m_backgroundScrimStrength, v, kScrimRange.low, kScrimRange.high, Group::Background);
}

// Assigns the fields directly, which costs one write instead of one per changed setter. All
// defaults are in place and saved before the first signal, so no listener sees a mix of old and
// new values.
void LyricEffectSettings::resetToDefaults()
{
    applyDefaults();
    save();
    Q_EMIT layoutChanged();
    Q_EMIT effectsChanged();
    Q_EMIT backgroundChanged();
}
