#include "playback/platform/VeskMicSyncBackend.h"

#include "i18n/I18n.h"

bool veskMicSyncBackendAvailable()
{
    return false;
}

void veskMicSyncBackendSetPlayer(PlayerEngine*)
{
}

QString veskMicSyncBackendDeviceLabel()
{
    return QStringLiteral("VezoRivevMic");
}

QString veskMicSyncBackendHintKey()
{
    // Says only that the feature is missing: which platforms have it is not
    // this program's to promise.
    return QStringLiteral("micSyncNotSupportedHint");
}

bool veskMicSyncBackendCanInstallBundled()
{
    return false;
}

bool veskMicSyncBackendInstallBundled()
{
    return false;
}

bool veskMicSyncBackendStart(QString* error)
{
    if (error)
        *error = I18n::text("micSyncBackendUnsupported");
    return false;
}

void veskMicSyncBackendStop()
{
}
