#pragma once

#include "account/UpdateInstallKind.h"

#include <QMetaType>
#include <QString>

// The result of an update check that found another version.
struct UpdateInfo
{
    bool available = false;
    QString version;
    QString downloadUrl; // "{pc_ver}" already replaced; may be empty
    UpdateInstallKind installKind = UpdateInstallKind::DownloadInstaller;
};
Q_DECLARE_METATYPE(UpdateInfo)
