#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// File writes that never leave a half-written target behind: the bytes go to a
// temporary file beside the target, every write is checked, and only a complete
// file is moved over the target in one step.
class SafeFile
{
public:
    SafeFile() = delete;

    static constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Writes `data` to `path` with `permissions` (set before any byte is written).
    // On failure the target is left as it was and `error` says why.
    static bool write(const QString& path, const QByteArray& data,
                      QFileDevice::Permissions permissions, QString* error = nullptr);

    // Creates `path` (and missing parents) and makes it enterable by its owner
    // only (0700): others lose every right, the owner keeps the rights the
    // owner set (a folder made read-only stays so). False when it cannot be
    // created, is not a folder, or its mode cannot be set.
    static bool ensurePrivateDir(const QString& path);

    // Makes the file at `path` readable and writable by its owner only (0600;
    // one the owner made read-only stays so), creating it empty when it is
    // missing. False when it cannot be created or
    // its mode cannot be set.
    static bool ensurePrivateFile(const QString& path);

    // `name` without the characters that reorder text as it is shown
    // (bidirectional marks, embeddings, overrides and isolates): in a file
    // name from outside they would make "x\u202Egnp.exe" read as "xexe.png".
    static QString withoutBidiControls(const QString& name);
};
