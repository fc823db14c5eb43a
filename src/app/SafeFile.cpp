/*
 * Replaces files in one step and narrows files and folders to their owner. A write fills a
 * temporary file in the target's own folder, syncs it and renames it over the target; on an early
 * return the temporary file's destructor removes it. ensurePrivateFile creates a missing file
 * through that same write.
 */
#include "app/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool SafeFile::write(const QString& path, const QByteArray& data,
                     QFileDevice::Permissions permissions, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };

    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return fail(QStringLiteral("cannot create folder %1").arg(target.absolutePath()));

    // QTemporaryFile creates the file with owner-only access, so a secret is
    // never readable by others, not even for a moment.
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                       + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return fail(tmp.errorString());
    if (!tmp.setPermissions(permissions))
        return fail(QStringLiteral("cannot set permissions: %1").arg(tmp.errorString()));
    // write() may only fill Qt's buffer, so flush() is needed to bring out an error such as a full
    // disk before the rename.
    if (tmp.write(data) != data.size() || !tmp.flush())
        return fail(QStringLiteral("short write: %1").arg(tmp.errorString()));
    // The bytes must be on disk before the name moves, or a crash could leave the target empty.
    if (::fsync(tmp.handle()) != 0)
        return fail(QStringLiteral("fsync failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));

    const QByteArray from = QFile::encodeName(tmp.fileName());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    // std::rename replaces an existing target, which QFile::rename refuses to do.
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(QStringLiteral("rename failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The temporary name is gone after the rename, so the destructor has nothing left to remove.
    tmp.setAutoRemove(false);
    return true;
}

bool SafeFile::ensurePrivateDir(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow a link, so a symbolic link in the folder's place is refused, as is
    // another user's folder.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Others lose every right; the owner's own rights stay as the owner set
    // them (a folder made read-only on purpose is not opened again).
    const mode_t own = st.st_mode & 0700;
    // Mode 0755 becomes 0700 and 0555 becomes 0500; 0700 needs no call.
    if ((st.st_mode & 0777) != own && ::chmod(native.constData(), own) != 0)
        return false;
    return true;
}

bool SafeFile::ensurePrivateFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path))
        return write(path, QByteArray(), kUserOnly);
    constexpr QFileDevice::Permissions kBeyondOwnerReadWrite = QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = QFile::permissions(path);
    // 0644 carries group and other read rights and is cut to 0600, while 0400 has nothing to lose
    // and returns here.
    if (!(now & kBeyondOwnerReadWrite))
        return true;
    // A file the owner made read-only stays read-only.
    return QFile::setPermissions(path, now & kUserOnly);
}

QString SafeFile::withoutBidiControls(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Each of these characters is a single UTF-16 unit outside the surrogate range, so going
        // unit by unit splits no pair.
        const bool control = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        if (!control)
            result.append(c);
    }
    return result;
}
