/*
 * Holds the chosen theme mode, resolves it to dark or light and builds the style sheets for both
 * looks. A look's sheet is its own base file followed by a shared one, whose @NAME@ marks are
 * filled from kTokens. A new mode, or a new system scheme while the mode is System, ends in
 * announce(), which sends themeChanged between a signal before and one after the switch.
 */
#include "app/ThemeManager.h"

#include "app/AppSettings.h"
#include "app/StyleSheetGuard.h"
#include "app/SystemColorScheme.h"
#include "app/ThemePalette.h"

#include <QFile>
#include <QSettings>

#include <memory>

namespace Theme {

namespace {
const QString kModeKey = QStringLiteral("themeMode");

// One @NAME@ mark and its text for each look. The pointers are read up to a terminating zero, so
// the palette texts must end in one.
struct Token
{
    const char* name;
    const char* dark;
    const char* light;
};

// Values are inserted verbatim (alpha written 0..255).
constexpr Token kTokens[] = {
    {"INK", ThemePalette::ink(true).data(), ThemePalette::ink(false).data()},
    {"SECONDARY", ThemePalette::secondaryInk(true).data(), ThemePalette::secondaryInk(false).data()},
    {"MUTED", "#8193AB", "#667C94"},
    {"ACCENT", ThemePalette::accent(true).data(), ThemePalette::accent(false).data()},
    {"ACCENTLINE", "rgba(100,205,240,65)", "rgba(22,119,184,65)"},
    {"LINE", "rgba(190,215,248,26)", "rgba(66,105,148,30)"},
    {"SURFACE", "rgba(32,46,68,135)", "rgba(255,255,255,150)"},
    {"HOVER", "rgba(137,190,224,28)", "rgba(255,255,255,220)"},
    {"SELECTED", "rgba(64,197,241,25)", "rgba(22,119,184,22)"},
    {"POPUP", ThemePalette::popup(true).data(), ThemePalette::popup(false).data()},
    {"SCROLL", "rgba(166,191,220,65)", "rgba(67,96,130,65)"},
    {"CTA", "#B0E8F5", ThemePalette::kButton.data()},
    {"CTATEXT", ThemePalette::onAccent(true).data(), ThemePalette::onAccent(false).data()},
};
} // namespace

ThemeManager* ThemeManager::instance()
{
    static std::unique_ptr<ThemeManager> s(new ThemeManager);
    return s.get();
}

ThemeManager::ThemeManager(QObject* parent)
    : QObject(parent)
    , m_settings(new QSettings(this))
{
    loadSettings();
    // Creates the system scheme object at the latest here, so at exit it is destroyed after the
    // manager made by instance().
    connect(SystemColorScheme::instance(), &SystemColorScheme::colorSchemeChanged, this, [this] {
        if (m_mode == ThemeMode::System)
            announce();
    });
}

ThemeManager::~ThemeManager() = default;

void ThemeManager::loadSettings()
{
    bool ok = false;
    const int stored = m_settings->value(kModeKey, 0).toInt(&ok);
    // Anything but a number from 0 to 2, such as 7 or a word, becomes System.
    m_mode = (ok && stored >= 0 && stored <= 2) ? static_cast<ThemeMode>(stored) : ThemeMode::System;
}

void ThemeManager::saveSettings()
{
    AppSettings().setValue(kModeKey, static_cast<int>(m_mode));
}

void ThemeManager::setMode(ThemeMode mode)
{
    if (mode == m_mode)
        return;
    // Set and saved before announcing, because listeners ask for the mode and the sheets anew.
    m_mode = mode;
    saveSettings();
    announce();
}

void ThemeManager::announce()
{
    // Read once so that both outer signals carry the same value. They go out even if the look
    // stays the same, as when System on a dark desktop becomes Dark.
    const bool dark = isDarkMode();
    Q_EMIT lookSwitching(dark);
    Q_EMIT themeChanged(m_mode);
    Q_EMIT lookSwitched(dark);
}

bool ThemeManager::isDarkMode() const
{
    switch (m_mode) {
    case ThemeMode::Dark:
        return true;
    case ThemeMode::Light:
        return false;
    case ThemeMode::System:
        break;
    }
    // An Unknown system scheme counts as light.
    return SystemColorScheme::instance()->scheme() == SystemColorScheme::Scheme::Dark;
}

QString ThemeManager::loadStyleSheet(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ThemeManager::currentStyleSheet() const
{
    // Decide once, so the base sheet and the token values always agree.
    return lookStyleSheet(isDarkMode());
}

QString ThemeManager::lookName(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

QString ThemeManager::windowStyleSheet() const
{
    // Both looks share one sheet, each rule bound to its look name, so the text is the same in
    // either look. It is built on the first call and kept until the program ends.
    static const QString sheet = StyleSheetGuard::forSubjects(lookStyleSheet(true), kLookProperty, lookName(true))
        + StyleSheetGuard::forSubjects(lookStyleSheet(false), kLookProperty, lookName(false));
    return sheet;
}

QString ThemeManager::lookStyleSheet(bool dark) const
{
    const QString base = loadStyleSheet(dark ? QStringLiteral(":/style.qss") : QStringLiteral(":/style-light.qss"));
    QString shared = loadStyleSheet(QStringLiteral(":/style-modern.qss"));
    // The closing @ keeps ACCENT from matching inside @ACCENTLINE@, so the order of the table does
    // not matter.
    for (const Token& token : kTokens) {
        shared.replace(QLatin1Char('@') + QLatin1String(token.name) + QLatin1Char('@'),
                       QLatin1String(dark ? token.dark : token.light));
    }
    // The shared sheet comes last: between rules of equal weight the later one wins, so it
    // overrides the base.
    return base + QLatin1Char('\n') + shared;
}

} // namespace Theme
