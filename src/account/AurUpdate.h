#pragma once

#include <QString>

// Updating through the Arch User Repository. Not offered by this build: no
// backend is detected, no helper is found and nothing is launched; only the
// package's name and web page are known.
int detectLinuxInstallBackend();
QString aurPackageName();
QString aurPackagePageUrl();
QString findAurHelper();
QString aurUpdateCommand();
bool launchAurUpdateInTerminal();
