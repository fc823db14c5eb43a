#pragma once

#include <QMetaType>

// How an offered update is installed. Passed as an int across signals.
enum class UpdateInstallKind : int {
    DownloadInstaller = 0, // download the package, then show it in its folder
    AurHelper = 1,         // update through an AUR helper in a terminal
    OpenWebPage = 2,       // open the package's web page
};
Q_DECLARE_METATYPE(UpdateInstallKind)
