#pragma once

#include <QObject>

class BackdropSection;
class LyricEffectSection;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;
class SettingsKit;
class ToggleSwitch;

// The Appearance tab's card: the theme mode, the liquid-glass switch, the
// lyric effects and the window backdrop. Every control writes through the
// settings object that owns the value; the card stores nothing itself.
class AppearanceSettingsCard : public QObject
{
    Q_OBJECT
public:
    AppearanceSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // The theme combo's index for a mode: system, dark, then light.
    static int themeIndexFor(int mode);

    void retranslate();

    QComboBox* themeCombo() const { return m_theme; }
    ToggleSwitch* liquidGlassToggle() const { return m_liquidGlass; }
    LyricEffectSection* lyricEffects() const { return m_lyricEffects; }
    BackdropSection* backdrop() const { return m_backdrop; }

private:
    void fillThemeTexts();

    QComboBox* m_theme = nullptr;
    QLabel* m_liquidGlassCaption = nullptr;
    ToggleSwitch* m_liquidGlass = nullptr;
    LyricEffectSection* m_lyricEffects = nullptr;
    BackdropSection* m_backdrop = nullptr;
};
