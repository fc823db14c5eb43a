#pragma once

#include "app/DefaultAppRegistry.h"

#include <QStringList>

// DefaultAppRegistry over the xdg-mime tool ("xdg-mime query default <type>",
// "xdg-mime default <desktop id> <type>"), run with a fixed argument list and
// never through a shell.
class XdgMimeRegistry : public DefaultAppRegistry
{
public:
    explicit XdgMimeRegistry(QString program = QStringLiteral("xdg-mime"), int timeoutMs = 5000);

    QString defaultHandler(const QString& mimeType) override;
    void setDefaultHandler(const QString& mimeType, const QString& desktopId) override;
    QString ownHandlerId() override;

    static inline const QString kDesktopId = QStringLiteral("vezorivev.desktop");
    // Bytes of tool output read at most; a desktop id is a short line.
    static constexpr qint64 kMaxOutput = 4096;

private:
    // Runs the tool; false when it does not start, times out or fails.
    bool run(const QStringList& arguments, QByteArray* output);

    QString m_program;
    int m_timeoutMs;
};
