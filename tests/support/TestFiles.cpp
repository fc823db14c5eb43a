/*
 * Reads, writes and inspects files for tests, and makes repeatable pseudo-random bytes.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

QByteArray TestFiles::read(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool TestFiles::write(const QString& path, const QByteArray& data)
{
    // Missing parent folders are made first, as QFile does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

int TestFiles::mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type bits and keeps setuid, setgid and sticky.
    return int(st.st_mode & 07777);
}

QByteArray TestFiles::noise(qsizetype bytes, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray b(bytes, Qt::Uninitialized);
    for (char& c : b)
        c = char(generator.bounded(256));
    return b;
}
