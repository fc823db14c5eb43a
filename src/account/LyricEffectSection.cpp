/*
 * Builds the lyric effect controls from one static table and keeps them in step with
 * LyricEffectSettings. The constructor walks the table and addRow makes a slider or a switch for
 * each entry, reading and writing through the entry's member pointers, so no setting needs code of
 * its own. User changes go straight to the settings singleton. The other direction is a pull:
 * after a change made elsewhere, refreshLyricEffectControls has to be called for the controls to
 * show it.
 */
#include "account/LyricEffectSection.h"

#include "account/SettingsKit.h"
#include "lyrics/LyricEffectSettings.h"
#include "shell/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using S = LyricEffectSettings;
using F = LyricEffectSection::Format;

// The aggregate is filled by position, so the order here must follow the members of Row. The bool
// accessors stay null, and callers test isSlider or the control's slider pointer before they use
// either pair.
LyricEffectSection::Row slider(const char* key, int low, int high, F format, double (S::*get)() const,
                               void (S::*set)(double))
{
    return {key, true, low, high, format, get, set, nullptr, nullptr};
}

LyricEffectSection::Row toggle(const char* key, bool (S::*get)() const, void (S::*set)(bool))
{
    return {key, false, 0, 0, F::Percent, nullptr, nullptr, get, set};
}

// Rounds instead of truncating because many hundredths have no exact double: 1.15 * 100 comes out
// just under 115, and a plain cast would show 114 for a setting the user left at 115.
int positionOf(double value)
{
    return int(std::lround(value * 100.0));
}

// Rows whose switch decides whether other sliders are enabled.
constexpr const char* kDistanceBlur = "lyricDistanceBlur";
constexpr const char* kBackground = "amllBackgroundEnabled";

// Compares the characters, since the same key may be written as separate literals whose addresses
// need not be equal.
bool sameKey(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace

const QList<LyricEffectSection::Row>& LyricEffectSection::rows()
{
    // Built once and never changed, so the address of an entry stays valid until the program ends.
    // Control::row and the lambdas in addRow rely on that. The order is also the order on screen
    // and that of the lists returned by sliders(), valueLabels() and switches().
    static const QList<Row> table = {
        slider("lyricFontScale", 60, 220, F::Percent, &S::fontScale, &S::setFontScale),
        slider("lyricLineSpacing", 65, 200, F::Percent, &S::lineSpacing, &S::setLineSpacing),
        slider("lyricAlignPosition", 15, 85, F::Percent, &S::alignPosition, &S::setAlignPosition),
        slider("lyricInactiveScale", 80, 100, F::Percent, &S::inactiveScale, &S::setInactiveScale),
        toggle(kDistanceBlur, &S::distanceBlur, &S::setDistanceBlur),
        slider("lyricBlurStrength", 0, 250, F::Percent, &S::blurStrength, &S::setBlurStrength),
        toggle("lyricWordSweep", &S::wordSweep, &S::setWordSweep),
        toggle("lyricWordFloat", &S::wordFloat, &S::setWordFloat),
        toggle("lyricEmphasisGlow", &S::emphasisGlow, &S::setEmphasisGlow),
        slider("lyricSpringStrength", 30, 250, F::Factor, &S::springStrength, &S::setSpringStrength),
        slider("lyricSpringDamping", 30, 250, F::Factor, &S::springDamping, &S::setSpringDamping),
        toggle(kBackground, &S::backgroundEnabled, &S::setBackgroundEnabled),
        slider("amllFlowSpeed", 0, 250, F::Percent, &S::backgroundFlowSpeed, &S::setBackgroundFlowSpeed),
        slider("amllBassReactivity", 0, 250, F::Percent, &S::backgroundBassReactivity,
               &S::setBackgroundBassReactivity),
        slider("amllScrimStrength", 20, 95, F::Percent, &S::backgroundScrimStrength, &S::setBackgroundScrimStrength),
    };
    return table;
}

LyricEffectSection::LyricEffectSection(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
{
    const QList<Row>& table = rows();
    m_controls.reserve(table.size());
    layout->addWidget(kit->createCaption("lyricEffectsSection", parent));
    layout->addWidget(kit->createInfo("lyricEffectsHint", parent));
    for (const Row& row : table) {
        // The background switch opens the second group: divider and group caption go in before its
        // row, the hint right after it, and the sliders that depend on it follow from the next
        // table entries.
        if (sameKey(row.captionKey, kBackground)) {
            layout->addWidget(SettingsKit::createDivider(parent));
            layout->addWidget(kit->createCaption("amllBackgroundSection", parent));
            addRow(kit, layout, parent, row);
            layout->addWidget(kit->createInfo("amllBackgroundHint", parent));
            continue;
        }
        addRow(kit, layout, parent, row);
    }
    m_reset = SettingsKit::createLinkButton(SettingsKit::text("effectsResetDefaults"), parent);
    layout->addWidget(m_reset, 0, Qt::AlignLeft);
    connect(m_reset, &QPushButton::clicked, this, &LyricEffectSection::resetToDefaults);
    // Runs last because enabling the dependent sliders looks them up in m_controls, which is
    // complete only after the loop.
    refreshLyricEffectControls();
}

void LyricEffectSection::addRow(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, const Row& row)
{
    LyricEffectSettings* settings = LyricEffectSettings::instance();
    Control control;
    control.row = &row;
    if (!row.isSlider) {
        control.toggle = new ToggleSwitch(parent);
        control.toggle->setChecked((settings->*row.flag)());
        auto* line = new QHBoxLayout();
        line->addWidget(kit->createCaption(row.captionKey, parent), 1);
        line->addWidget(control.toggle, 0, Qt::AlignRight);
        layout->addLayout(line);
        // Only these two switches change what else is enabled, so the other switches skip the full
        // refresh.
        const bool drivesOthers = sameKey(row.captionKey, kDistanceBlur) || sameKey(row.captionKey, kBackground);
        // The captured row refers to the static table entry, not to a local, so it outlives this
        // call. The flag is written before the refresh, which reads it back from the settings.
        connect(control.toggle, &ToggleSwitch::toggled, this, [this, &row, drivesOthers](bool on) {
            (LyricEffectSettings::instance()->*row.setFlag)(on);
            if (drivesOthers)
                refreshLyricEffectControls();
        });
        m_controls.append(control);
        return;
    }

    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* line = new QHBoxLayout();
    line->addWidget(kit->createCaption(row.captionKey, box), 1);
    control.value = new QLabel(box);
    control.value->setObjectName(QStringLiteral("settingsInfo"));
    control.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    control.value->setMinimumWidth(68);
    line->addWidget(control.value);
    column->addLayout(line);
    control.slider = new QSlider(Qt::Horizontal, box);
    control.slider->setObjectName(QStringLiteral("settingsSlider"));
    // The range has to come before the value: a new QSlider ends at 99 and would clamp a position
    // such as 150. The value is set before the signal is connected, so building the row writes
    // nothing to the settings.
    control.slider->setRange(row.minimum, row.maximum);
    control.slider->setValue(positionOf((settings->*row.value)()));
    control.slider->setFixedHeight(22);
    column->addWidget(control.slider);
    layout->addWidget(box);
    control.value->setText(valueText(control.slider->value(), row.format));

    QLabel* value = control.value;
    // Undoes positionOf: position 125 is stored as 1.25, and the label then shows 125% or ×1.25
    // depending on the row's format.
    connect(control.slider, &QSlider::valueChanged, this, [&row, value](int position) {
        (LyricEffectSettings::instance()->*row.setValue)(position / 100.0);
        value->setText(valueText(position, row.format));
    });
    m_controls.append(control);
}

QString LyricEffectSection::valueText(int position, Format format)
{
    if (format == Format::Factor)
        return QStringLiteral("×%1").arg(QString::number(position / 100.0, 'f', 2));
    return QStringLiteral("%1%").arg(position);
}

// The pointer leads into m_controls and holds only until the list is next appended to. An unknown
// key gives null, which the callers check.
LyricEffectSection::Control* LyricEffectSection::controlFor(const char* captionKey)
{
    for (Control& control : m_controls) {
        if (sameKey(control.row->captionKey, captionKey))
            return &control;
    }
    return nullptr;
}

void LyricEffectSection::refreshLyricEffectControls()
{
    LyricEffectSettings* settings = LyricEffectSettings::instance();
    {
        // Holds every control silent until the inner block ends. Otherwise setValue would run the
        // lambda from addRow and write the position back, changing a stored value that is out of
        // range or finer than a hundredth: 1.234 would become 1.23. A vector is used because
        // QSignalBlocker can be moved but not copied.
        std::vector<QSignalBlocker> blockers;
        blockers.reserve(m_controls.size());
        for (const Control& control : m_controls) {
            if (control.slider) {
                blockers.emplace_back(control.slider);
                control.slider->setValue(positionOf((settings->*control.row->value)()));
            } else {
                blockers.emplace_back(control.toggle);
                control.toggle->setChecked((settings->*control.row->flag)());
            }
        }
    }
    // The blocked valueChanged signals did not update the labels, so they are set here. They use
    // the slider's own position, which is already clamped to the row's range.
    for (const Control& control : m_controls) {
        if (control.slider)
            control.value->setText(valueText(control.slider->value(), control.row->format));
    }
    // Blur strength depends on the distance blur switch, the three background sliders on the
    // background switch. A disabled slider keeps its position and its setting.
    const bool blur = settings->distanceBlur();
    const bool background = settings->backgroundEnabled();
    if (Control* c = controlFor("lyricBlurStrength"))
        c->slider->setEnabled(blur);
    for (const char* key : {"amllFlowSpeed", "amllBassReactivity", "amllScrimStrength"}) {
        if (Control* c = controlFor(key))
            c->slider->setEnabled(background);
    }
}

void LyricEffectSection::retranslate()
{
    // The reset button is the only widget whose text this class fetches itself; value labels are
    // built from numbers and units.
    m_reset->setText(SettingsKit::text("effectsResetDefaults"));
    refreshLyricEffectControls();
}

void LyricEffectSection::resetToDefaults()
{
    // Nothing here listens to the settings, so the controls show the defaults only through this
    // explicit refresh.
    LyricEffectSettings::instance()->resetToDefaults();
    refreshLyricEffectControls();
}

// A control has either a slider with its value label or a switch, so entry n here belongs to entry
// n of valueLabels().
QList<QSlider*> LyricEffectSection::sliders() const
{
    QList<QSlider*> out;
    for (const Control& control : m_controls) {
        if (control.slider)
            out << control.slider;
    }
    return out;
}

QList<QLabel*> LyricEffectSection::valueLabels() const
{
    QList<QLabel*> out;
    for (const Control& control : m_controls) {
        if (control.value)
            out << control.value;
    }
    return out;
}

QList<ToggleSwitch*> LyricEffectSection::switches() const
{
    QList<ToggleSwitch*> out;
    for (const Control& control : m_controls) {
        if (control.toggle)
            out << control.toggle;
    }
    return out;
}
