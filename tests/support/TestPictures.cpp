#include "support/TestPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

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

} // namespace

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
    QImageReader::setAllocationLimit(4);
}

TestPictures::DecodeLimit::~DecodeLimit()
{
    QImageReader::setAllocationLimit(m_previous);
}
