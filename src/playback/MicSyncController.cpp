#include "playback/MicSyncController.h"

#include "i18n/I18n.h"

#include <memory>

MicSyncController* MicSyncController::instance()
{
    static std::unique_ptr<MicSyncController> s(new MicSyncController);
    return s.get();
}

MicSyncController::MicSyncController(QObject* parent)
    : QObject(parent)
{
}

bool MicSyncController::isSupported()
{
    return false;
}

void MicSyncController::toggle()
{
    if (m_enabled) {
        m_enabled = false;
        Q_EMIT enabledChanged(false);
        return;
    }
    if (!isSupported()) {
        Q_EMIT failed(I18n::instance()->tr(QStringLiteral("micSyncUnsupported")));
        return;
    }
    // A backend would be started here; none exists on this platform.
}
