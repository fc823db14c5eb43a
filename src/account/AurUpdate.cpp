/*
 * Answers questions about an AUR update with fixed values; the package page's address alone is put
 * together, from the configured host and the package name.
 */
#include "account/AurUpdate.h"

#include "account/OutsideHosts.h"

int detectLinuxInstallBackend()
{
    return 0;
}

QString aurPackageName()
{
    return QStringLiteral("vesk-cloud-music");
}

QString aurPackagePageUrl()
{
    return OutsideHosts::at(OutsideHosts::defaults().aurWeb, QStringLiteral("/packages/") + aurPackageName())
        .toString();
}

QString findAurHelper()
{
    return {};
}

QString aurUpdateCommand()
{
    return {};
}

bool launchAurUpdateInTerminal()
{
    return false;
}
