#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers shared by the tests.
class TestFiles
{
public:
    TestFiles() = delete;

    static QByteArray read(const QString& path);
    static bool write(const QString& path, const QByteArray& data);
    // Permission bits of `path` (e.g. 0600), or -1 when it does not exist.
    static int mode(const QString& path);
    // `bytes` that look like noise, the same ones at every run for one `seed`
    // (a file that fails once fails every time).
    static QByteArray noise(qsizetype bytes, quint32 seed = 1);
};
