/*
 * Builds a menu whose style sheet is fixed in the constructor, while addHeaderAction() reads the
 * theme again for each icon. Sheet and icons therefore match when the menu is created and filled
 * under the same look.
 */
#include "pages/browse/HeaderActionMenu.h"

#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"

#include <QAction>
#include <QIcon>

HeaderActionMenu::HeaderActionMenu(QWidget* parent)
    : QMenu(parent)
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    // One arg() call fills the six places in a single pass, so a percent sign inside a value is
    // not taken for another place. The values go by position: %1 background, %2 border, %3 text,
    // %4 selected row, %5 disabled text, %6 separator.
    const QString sheet =
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 10px; padding: 6px 0px; }"
                       "QMenu::item { color: %3; padding: 9px 20px 9px 14px; background: transparent; }"
                       "QMenu::item:selected { background: %4; }"
                       "QMenu::item:disabled { color: %5; }"
                       "QMenu::separator { height: 1px; background: %6; margin: 6px 12px; }")
            .arg(ThemePalette::raisedSurface(dark),
                 dark ? QStringLiteral("rgba(255,255,255,0.1)") : QStringLiteral("rgba(33,37,41,0.12)"),
                 dark ? QStringLiteral("#eee") : QString(ThemePalette::ink(false)),
                 dark ? QStringLiteral("rgba(22, 119, 184,0.2)") : QStringLiteral("rgba(22, 119, 184,0.12)"),
                 dark ? QStringLiteral("rgba(238,238,238,0.38)") : QStringLiteral("rgba(33,37,41,0.38)"),
                 dark ? QStringLiteral("rgba(255,255,255,0.1)") : QStringLiteral("rgba(33,37,41,0.1)"));
    setStyleSheet(sheet);
}

QAction* HeaderActionMenu::addHeaderAction(const QString& text, const char* iconName, bool enabled)
{
    QAction* action = addAction(text);
    action->setEnabled(enabled);
    // The pointer is tested before it is read, so null and "" both leave the action with its text
    // alone.
    if (iconName && *iconName) {
        const bool dark = Theme::ThemeManager::instance()->isDarkMode();
        const QColor colour = dark ? QColor(244, 246, 255, 200) : QColor(33, 37, 41, 200);
        action->setIcon(QIcon(Icons::renderNamed(iconName, kIconSize, colour)));
    }
    return action;
}
