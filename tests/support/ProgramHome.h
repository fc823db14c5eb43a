#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

// A home of its own for one start of the real `vezorivev` by a benchmark:
// HOME, the XDG folders, the runtime folder and TMPDIR under one root, and
// the settings file of a user's second start (consent given, the
// default-player question answered, the service address).
class ProgramHome
{
public:
    ProgramHome() = delete;

    // The `vezorivev` beside the running executable (the build dir's bin
    // folder); empty, with a line on stderr, when it is not built.
    static QString builtProgram();

    // Makes the folders under `root` and writes the settings, `settings`
    // ("group/key" to value) besides. False when a folder or the file could
    // not be written.
    static bool prepare(const QString& root, const QString& apiBase, const QVariantMap& settings = {});
    // The program's environment in `root`: this process's environment with
    // the folders pointed there, LAN discovery and the outside hosts kept on
    // loopback, no session bus, and `platform` ("offscreen", or "xcb" on this
    // process's DISPLAY).
    static QProcessEnvironment environment(const QString& root, const QString& platform);
};
