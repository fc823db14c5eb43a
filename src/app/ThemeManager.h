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
    QString currentStyleSheet() const;
    // The whole text of one style sheet, or an empty text when it cannot be read.
    QString loadStyleSheet(const QString& path) const;

    void loadSettings();
    void saveSettings();

Q_SIGNALS:
    void themeChanged(Theme::ThemeMode mode);

private:
    ThemeMode m_mode = ThemeMode::System;
    QSettings* m_settings = nullptr;
};

} // namespace Theme
