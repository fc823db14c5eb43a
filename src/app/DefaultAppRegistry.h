#pragma once

#include <QString>

// The desktop's table of default applications by MIME type, as the
// default-player check sees it. Implementations must be usable from any
// thread and must not touch the program's Qt objects.
class DefaultAppRegistry
{
public:
    virtual ~DefaultAppRegistry() = default;

    // The desktop id ("name.desktop") that opens `mimeType` by default, or
    // an empty text when there is none or it cannot be asked.
    virtual QString defaultHandler(const QString& mimeType) = 0;
    // Makes `desktopId` the default for `mimeType`; failures are not reported.
    virtual void setDefaultHandler(const QString& mimeType, const QString& desktopId) = 0;
    // The program's own desktop id, or an empty text when its desktop file is
    // not installed (a default pointing at it would open nothing).
    virtual QString ownHandlerId() = 0;
};
