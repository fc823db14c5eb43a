/*
 * Applies one on/off choice in several places: apply writes it to the settings first, then passes
 * it to the bar, the page and the lyrics window, and storedEnabled reads it back. The views are
 * held weakly and skipped when unset or gone.
 */
#include "shell/DesktopLyricsSwitch.h"

#include "app/AppSettings.h"
#include "i18n/I18n.h"
#include "lyrics/DesktopLrc.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "shell/Toast.h"

#include <QSettings>

namespace {
const QString kSettingKey = QStringLiteral("desktopLyrics");
}

DesktopLyricsSwitch::DesktopLyricsSwitch(QWidget* toastWindow)
    : m_toastWindow(toastWindow)
{
}

void DesktopLyricsSwitch::setViews(PlayerBar* bar, PlayerPage* page, DesktopLrc* lyrics)
{
    // Calling apply before this stores the choice but reaches no view, and setViews does not catch
    // up on it.
    m_bar = bar;
    m_page = page;
    m_lyrics = lyrics;
}

bool DesktopLyricsSwitch::storedEnabled()
{
    return QSettings().value(kSettingKey, false).toBool();
}

void DesktopLyricsSwitch::apply(bool enabled, bool showToast)
{
    qInfo("%s", qUtf8Printable(QStringLiteral("[UI] 桌面歌词 -> %1").arg(enabled ? QStringLiteral("开") : QStringLiteral("关"))));
    AppSettings().setValue(kSettingKey, enabled);
    if (m_bar)
        m_bar->setDesktopLyricsChecked(enabled);
    if (m_page)
        m_page->setDesktopLyricsChecked(enabled);
    if (m_lyrics) {
        if (enabled)
            m_lyrics->showWindow();
        else
            m_lyrics->hideWindow();
    }
    // The toast window is a plain pointer, so it must still exist when a toast is asked for.
    if (showToast)
        Toast::show(m_toastWindow,
                    I18n::instance()->tr(enabled ? QStringLiteral("desktopLyricsEnabled")
                                                 : QStringLiteral("desktopLyricsDisabled")),
                    Toast::Info, 3000);
}
