/*
 * Encodes one-colour pictures through Qt, and assembles PNG and icon bytes by hand so that their
 * headers can disagree with their content. The two guard classes change Qt's process-wide
 * allocation limit and put back the value they found, so nested guards must end in reverse order.
 * The watch also counts refusals through a message handler that feeds a global counter.
 */
#include "support/TestPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <atomic>

namespace {

QByteArray encoded(int width, int height, const QColor& colour, const char* format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // The negated low bit is all ones or zero, so the polynomial is mixed in only when a 1 is
        // shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    // The length counts the data alone, but the checksum covers the type as well.
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc32Of(typed));
}

// Atomic because Qt runs the message handler on whichever thread logs.
std::atomic<int> g_refused{0};
QtMessageHandler g_previousHandler = nullptr;

void countRefusals(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Tied to the wording of Qt's warning: a message phrased differently is not counted.
    if (message.contains(QLatin1String("exceeds the current allocation limit")))
        ++g_refused;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

QByteArray TestPictures::declaredPng(int side)
{
    QByteArray header = bigEndian32(quint32(side)) + bigEndian32(quint32(side));
    header.append(char(8)); // bit depth
    header.append(char(0)); // grey
    header.append(QByteArray(3, '\0'));
    // Four rows of the picture, filtered and deflated: a few bytes.
    const QByteArray rows(4 * (qsizetype(side) + 1), '\0');
    // Each row is one filter byte plus `side` grey bytes, so a side of 1000 deflates 4004 zeros.
    const QByteArray deflated = qCompress(rows, 9).mid(4); // without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", deflated)
        + pngChunk("IEND", QByteArray());
}

QByteArray TestPictures::iconHolding(const QByteArray& png)
{
    QByteArray icon = littleEndian(0, 2) + littleEndian(1, 2) + littleEndian(1, 2); // reserved, icon, one entry
    // 0 x 0 means 256 x 256; no palette; one plane; 32 bits a pixel.
    icon += littleEndian(0, 1) + littleEndian(0, 1) + littleEndian(0, 1) + littleEndian(0, 1);
    icon += littleEndian(1, 2) + littleEndian(32, 2);
    // The picture starts at offset 22, after the 6-byte file header and the single 16-byte entry.
    icon += littleEndian(quint32(png.size()), 4) + littleEndian(6 + 16, 4);
    return icon + png;
}

TestPictures::LargeAllocationWatch::LargeAllocationWatch()
    : m_previousLimit(QImageReader::allocationLimit())
{
    QImageReader::setAllocationLimit(kLimitMiB);
    // The counter and the saved handler are globals, so only one watch may live at a time.
    g_refused = 0;
    g_previousHandler = qInstallMessageHandler(countRefusals);
}

TestPictures::LargeAllocationWatch::~LargeAllocationWatch()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    QImageReader::setAllocationLimit(m_previousLimit);
}

int TestPictures::LargeAllocationWatch::refused() const
{
    return g_refused;
}

QByteArray TestPictures::png(int width, int height, const QColor& colour)
{
    return encoded(width, height, colour, "PNG");
}

QByteArray TestPictures::largeJpeg(const QColor& colour)
{
    return encoded(kLargeSide, kLargeSide, colour, "JPEG");
}

TestPictures::DecodeLimit::DecodeLimit()
    : m_previous(QImageReader::allocationLimit())
{
    // Counted in MiB: 2000 x 2000 pixels at 4 bytes take 16,000,000 bytes and are refused, while
    // 1000 x 1000 take 4,000,000 and fit.
    QImageReader::setAllocationLimit(4);
}

TestPictures::DecodeLimit::~DecodeLimit()
{
    QImageReader::setAllocationLimit(m_previous);
}
