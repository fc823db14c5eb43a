#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Reads QR pictures back with zbarimg (zbar-tools).
class QrReader
{
public:
    QrReader() = delete;

    // The zbarimg executable, or empty when it is not installed.
    static QString zbarimg();
    // The raw bytes of the symbol zbarimg reads in the picture, without the
    // trailing line feeds; empty when it reads nothing.
    static QByteArray decode(const QImage& image);
};
