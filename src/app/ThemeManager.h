#pragma once

#include <QObject>
#include <QString>

class QSettings;

namespace Theme {

Q_NAMESPACE

// The user's choice of look, stored as "themeMode".
enum class ThemeMode : int { System = 0, Dark = 1, Light = 2 };
Q_ENUM_NS(ThemeMode)

// Keeps the chosen look, says whether the interface is dark now and composes
// the application style sheet: the dark or light base sheet followed by the
// shared sheet with its colour placeholders ("@INK@" ...) filled for the look.
class ThemeManager : public QObject
{
    Q_OBJECT
public:
    static ThemeManager* instance();

    // Starts as System, then reads the stored mode; follows the system colour
    // scheme while the mode is System.
    explicit ThemeManager(QObject* parent = nullptr);
    ~ThemeManager() override;

    ThemeMode currentMode() const { return m_mode; }
    void setMode(ThemeMode mode);

    bool isDarkMode() const;
    // The sheet of the look shown now.
    QString currentStyleSheet() const;
    QString lookStyleSheet(bool dark) const;
    // Both looks' sheets in one, for the windows that switch looks by a
    // property (LookRestyler): each rule holds only for a widget whose
    // `kLookProperty` is lookName() of its look. The same text for the whole
    // run.
    QString windowStyleSheet() const;
    static constexpr const char* kLookProperty = "look";
    static QString lookName(bool dark);
    // The whole text of one style sheet, or an empty text when it cannot be read.
    QString loadStyleSheet(const QString& path) const;

    void loadSettings();
    void saveSettings();

Q_SIGNALS:
    // A change of mode or, in System mode, of the system's scheme comes as
    // three signals in this order: lookSwitching before any receiver of
    // themeChanged runs, lookSwitched after the last one.
    void lookSwitching(bool dark);
    void themeChanged(Theme::ThemeMode mode);
    void lookSwitched(bool dark);

private:
    void announce();

    ThemeMode m_mode = ThemeMode::System;
    QSettings* m_settings = nullptr;
};

} // namespace Theme
