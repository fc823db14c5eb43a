/*
 * Builds the theme, liquid-glass, lyric-effect and backdrop rows into a layout handed in by the
 * caller, and ties the first two to their settings singletons in both directions. A user's choice
 * goes out through the control's signal; a change made elsewhere comes back through the
 * singleton's signal, with the control's own signals blocked so that it isn't sent out again. The
 * lyric and backdrop rows are left to two section objects, which are told of a language change
 * through retranslate().
 */
#include "account/AppearanceSettingsCard.h"

#include "account/BackdropSection.h"
#include "account/LyricEffectSection.h"
#include "account/SettingsKit.h"
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/ToggleSwitch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

AppearanceSettingsCard::AppearanceSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
{
    m_theme = SettingsKit::createCombo(parent);
    {
        // The first item added to an empty combo box becomes current, which would signal a change
        // before the stored mode is selected below.
        const QSignalBlocker block(m_theme);
        // The order system, dark, light is fixed: themeIndexFor() and fillThemeTexts() address the
        // entries by position, while the handler below reads the mode from the item data.
        m_theme->addItem(QString(), int(Theme::ThemeMode::System));
        m_theme->addItem(QString(), int(Theme::ThemeMode::Dark));
        m_theme->addItem(QString(), int(Theme::ThemeMode::Light));
        fillThemeTexts();
        m_theme->setCurrentIndex(themeIndexFor(int(Theme::ThemeManager::instance()->currentMode())));
    }
    SettingsKit::addRow(layout, kit->createCaption("theme", parent), m_theme);
    // activated comes only from a user's choice, so setCurrentIndex() in code never leads to
    // setMode().
    connect(m_theme, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_theme->itemData(index);
        if (data.isValid())
            Theme::ThemeManager::instance()->setMode(static_cast<Theme::ThemeMode>(data.toInt()));
    });
    // The mode also changes elsewhere (the assistant's tools): the box shows it.
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, m_theme, [this](Theme::ThemeMode mode) {
        const QSignalBlocker block(m_theme);
        m_theme->setCurrentIndex(themeIndexFor(int(mode)));
    });

    AppearanceSettings* appearance = AppearanceSettings::instance();
    m_liquidGlassCaption = kit->createCaption("liquidGlass", parent);
    m_liquidGlass = new ToggleSwitch(parent);
    m_liquidGlass->setObjectName(QStringLiteral("liquidGlassToggle"));
    m_liquidGlass->setAccessibleName(m_liquidGlassCaption->text());
    m_liquidGlass->setChecked(appearance->liquidGlassEnabled());
    auto* glassRow = new QHBoxLayout();
    glassRow->addWidget(m_liquidGlassCaption, 1);
    glassRow->addWidget(m_liquidGlass, 0, Qt::AlignRight);
    layout->addLayout(glassRow);
    // Connected after the stored value is set above, so loading it doesn't write it back.
    connect(m_liquidGlass, &ToggleSwitch::toggled, appearance, &AppearanceSettings::setLiquidGlassEnabled);
    connect(appearance, &AppearanceSettings::liquidGlassChanged, m_liquidGlass, [this](bool on) {
        const QSignalBlocker block(m_liquidGlass);
        m_liquidGlass->setChecked(on);
    });

    layout->addWidget(SettingsKit::createDivider(parent));
    m_lyricEffects = new LyricEffectSection(kit, layout, parent, this);
    layout->addWidget(SettingsKit::createDivider(parent));
    m_backdrop = new BackdropSection(kit, layout, parent, this);
    layout->addStretch(1);
}

int AppearanceSettingsCard::themeIndexFor(int mode)
{
    switch (mode) {
    case int(Theme::ThemeMode::System):
        return 0;
    case int(Theme::ThemeMode::Dark):
        return 1;
    // Any mode other than system and dark, light included, selects the third entry.
    default:
        return 2;
    }
}

void AppearanceSettingsCard::fillThemeTexts()
{
    m_theme->setItemText(0, SettingsKit::text("themeSystem"));
    m_theme->setItemText(1, SettingsKit::text("themeDark"));
    m_theme->setItemText(2, SettingsKit::text("themeLight"));
}

void AppearanceSettingsCard::retranslate()
{
    fillThemeTexts();
    // The accessible name was copied from the caption as plain text, so it doesn't follow a
    // language change by itself.
    m_liquidGlass->setAccessibleName(SettingsKit::text("liquidGlass"));
    m_lyricEffects->retranslate();
    m_backdrop->retranslate();
}
