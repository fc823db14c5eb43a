/*
 * Prepares an isolated home for a start of the real program. prepare() makes the folders and the
 * settings file, and environment() points the program's variables at the same root. The folder
 * names in the two must agree, and prepare() has to come first so that the program finds its
 * settings.
 */
#include "support/ProgramHome.h"

#include "shell/DefaultPlayerPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

namespace {

// Names both the folder and the file, giving config/VezoRivev/VezoRivev.conf under the root.
const QString kAppName = QStringLiteral("VezoRivev");

} // namespace

QString ProgramHome::builtProgram()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/vezorivev");
    if (QFileInfo(program).isExecutable())
        return program;
    std::fprintf(stderr, "%s is not built\n", qUtf8Printable(program));
    return {};
}

bool ProgramHome::prepare(const QString& root, const QString& apiBase, const QVariantMap& settings)
{
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime", "tmp"}) {
        if (!QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)))
            return false;
    }
    // The XDG rules want the runtime folder open to its owner alone (mode 0700), and mkpath()
    // follows the umask instead.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QSettings file(root + QStringLiteral("/config/%1/%1.conf").arg(kAppName), QSettings::IniFormat);
    file.setValue(QStringLiteral("legal/consentVersion"), QStringLiteral("1.0"));
    file.setValue(QLatin1String(DefaultPlayerPrompt::kSkipKey), true);
    file.setValue(QStringLiteral("network/apiBase"), apiBase);
    // Written last, so a caller's value replaces a default above with the same key.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        file.setValue(it.key(), it.value());
    // QSettings writes lazily; without sync() the status would not yet tell whether the file could
    // be written.
    file.sync();
    return file.status() == QSettings::NoError;
}

QProcessEnvironment ProgramHome::environment(const QString& root, const QString& platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("VESK_LAN_TARGETS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("VESK_OUTSIDE_HOSTS"), QStringLiteral("https://127.0.0.1:9"));
    // Bus libraries may then look for a socket in XDG_RUNTIME_DIR, which already points into this
    // root.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Only xcb needs the X display; any other platform runs without sight of it.
    if (platform != QLatin1String("xcb"))
        env.remove(QStringLiteral("DISPLAY"));
    return env;
}
