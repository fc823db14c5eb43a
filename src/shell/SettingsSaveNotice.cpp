/*
 * Turns the settings guard's signals into toasts on the window. The constructor connects both
 * signals and looks once for trouble found earlier; tell() sets m_told along with its error toast,
 * and the end of the trouble clears it, so a recovery is announced only after a failure was.
 */
#include "shell/SettingsSaveNotice.h"

#include "i18n/I18n.h"
#include "shell/Toast.h"

#include <QDir>
#include <QTimer>
#include <QWidget>

#include <utility>

SettingsSaveNotice::SettingsSaveNotice(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    SettingsGuard* guard = SettingsGuard::instance();
    connect(guard, &SettingsGuard::troubleBegan, this, &SettingsSaveNotice::tell);
    connect(guard, &SettingsGuard::troubleEnded, this, [this] {
        if (!std::exchange(m_told, false) || !m_window)
            return;
        Toast::show(m_window, I18n::text("settingsSavedAgain"), Toast::Success, 3000);
    });
    // The start-up check ran before the window existed: say it once the
    // window is shown.
    if (guard->trouble() != SettingsGuard::Trouble::None) {
        QTimer::singleShot(0, this, [this] {
            // Asked again here, because the trouble may have ended between construction and this
            // turn of the event loop.
            SettingsGuard* g = SettingsGuard::instance();
            if (g->trouble() != SettingsGuard::Trouble::None)
                tell(g->trouble(), g->troubleFolder());
        });
    }
}

QString SettingsSaveNotice::text(SettingsGuard::Trouble trouble, const QString& folder)
{
    const char* key = trouble == SettingsGuard::Trouble::NoSpace ? "settingsDiskFull" : "settingsNotWritable";
    return I18n::text(key).arg(QDir::toNativeSeparators(folder));
}

void SettingsSaveNotice::tell(SettingsGuard::Trouble trouble, const QString& folder)
{
    // A second trouble signal within the same spell stops here.
    if (m_told || !m_window)
        return;
    m_told = true;
    Toast::show(m_window, text(trouble, folder), Toast::Error, kShowMs);
}
