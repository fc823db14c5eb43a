#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AppSettings;

// The user's settings of the immersive lyrics: how the lyrics view lays out and
// animates its lines and how the cover background behind it moves. Values are
// loaded once, kept clamped to their ranges and all written back whenever one
// changes. Three signals tell listeners what to redo.
class LyricEffectSettings : public QObject
{
    Q_OBJECT
public:
    // The one instance of the program, on the application's settings store.
    static LyricEffectSettings* instance();

    // On the given settings file (INI) when one is named, else on the
    // application's settings store. Sets the defaults, then load().
    explicit LyricEffectSettings(const QString& settingsFile = QString(), QObject* parent = nullptr);
    ~LyricEffectSettings() override;

    double fontScale() const { return m_fontScale; }
    double lineSpacing() const { return m_lineSpacing; }
    double alignPosition() const { return m_alignPosition; }
    double inactiveScale() const { return m_inactiveScale; }
    bool distanceBlur() const { return m_distanceBlur; }
    double blurStrength() const { return m_blurStrength; }
    bool wordSweep() const { return m_wordSweep; }
    bool wordFloat() const { return m_wordFloat; }
    bool emphasisGlow() const { return m_emphasisGlow; }
    double springStrength() const { return m_springStrength; }
    double springDamping() const { return m_springDamping; }
    bool backgroundEnabled() const { return m_backgroundEnabled; }
    double backgroundFlowSpeed() const { return m_backgroundFlowSpeed; }
    double backgroundBassReactivity() const { return m_backgroundBassReactivity; }
    double backgroundScrimStrength() const { return m_backgroundScrimStrength; }

    void setFontScale(double value);
    void setLineSpacing(double value);
    void setAlignPosition(double value);
    void setInactiveScale(double value);
    void setDistanceBlur(bool on);
    void setBlurStrength(double value);
    void setWordSweep(bool on);
    void setWordFloat(bool on);
    void setEmphasisGlow(bool on);
    void setSpringStrength(double value);
    void setSpringDamping(double value);
    void setBackgroundEnabled(bool on);
    void setBackgroundFlowSpeed(double value);
    void setBackgroundBassReactivity(double value);
    void setBackgroundScrimStrength(double value);

    // Every value back to its default; always saves and emits all three signals.
    void resetToDefaults();

    // Reads every key, clamped, and migrates the old "lyricEffects/enabled"
    // switch. Emits nothing.
    void load();
    // Writes every key.
    void save() const;

Q_SIGNALS:
    void layoutChanged();
    void effectsChanged();
    void backgroundChanged();

private:
    enum class Group { Layout, Effects, Background };

    std::unique_ptr<AppSettings> openStore() const;
    void setNumber(double& field, double value, double low, double high, Group group);
    void setFlag(bool& field, bool on, Group group);
    void announce(Group group);
    void applyDefaults();

    QString m_settingsFile;

    double m_fontScale = 1.0;
    double m_lineSpacing = 1.0;
    double m_alignPosition = 0.35;
    double m_inactiveScale = 0.97;
    bool m_distanceBlur = true;
    double m_blurStrength = 1.0;
    bool m_wordSweep = true;
    bool m_wordFloat = true;
    bool m_emphasisGlow = true;
    double m_springStrength = 1.0;
    double m_springDamping = 1.0;
    bool m_backgroundEnabled = true;
    double m_backgroundFlowSpeed = 1.0;
    double m_backgroundBassReactivity = 1.0;
    double m_backgroundScrimStrength = 0.68;
};
