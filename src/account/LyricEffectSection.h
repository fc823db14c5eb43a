#pragma once

#include <QList>
#include <QObject>

class LyricEffectSettings;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;
class SettingsKit;
class ToggleSwitch;

// The lyric-effect rows of the Appearance card: ten sliders and five switches
// over LyricEffectSettings, in the order of kRows, and the reset button. A
// slider position is the setting times 100. The controls write through the
// settings' setters; refreshing them never writes.
class LyricEffectSection : public QObject
{
    Q_OBJECT
public:
    enum class Format { Percent, Factor };

    // One row of the section. Sliders use the double members, switches the
    // bool ones.
    struct Row
    {
        const char* captionKey;
        bool isSlider;
        int minimum;
        int maximum;
        Format format;
        double (LyricEffectSettings::*value)() const;
        void (LyricEffectSettings::*setValue)(double);
        bool (LyricEffectSettings::*flag)() const;
        void (LyricEffectSettings::*setFlag)(bool);
    };
    static const QList<Row>& rows();

    LyricEffectSection(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // Shows the current settings: slider positions, switch states, value
    // labels and the enabling of the dependent sliders.
    void refreshLyricEffectControls();
    void retranslate();

    // The text of a value label for a slider position.
    static QString valueText(int position, Format format);

    // In table order.
    QList<QSlider*> sliders() const;
    QList<QLabel*> valueLabels() const;
    QList<ToggleSwitch*> switches() const;
    QPushButton* resetButton() const { return m_reset; }

private:
    struct Control
    {
        const Row* row = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        ToggleSwitch* toggle = nullptr;
    };

    void addRow(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, const Row& row);
    Control* controlFor(const char* captionKey);
    void resetToDefaults();

    QList<Control> m_controls;
    QPushButton* m_reset = nullptr;
};
