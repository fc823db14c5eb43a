#include "account/DataUrlImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace {

// What the allocation limit of the image reader allows: a full-colour
// picture of kMaxSide × kMaxSide, in MiB.
constexpr int kAllocationLimitMiB = DataUrlImage::kMaxSide * DataUrlImage::kMaxSide * 4 / (1024 * 1024);

} // namespace

QImage DataUrlImage::readBounded(const QByteArray& bytes, const char* format)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    reader.setAutoDetectImageFormat(format == nullptr);
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize announced = reader.size();
    if (announced.isValid() && (announced.width() > kMaxSide || announced.height() > kMaxSide))
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return {};
    return image;
}

QImage DataUrlImage::fromDataUrl(const QString& dataUrl)
{
    if (dataUrl.size() > kMaxTextBytes)
        return {};
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (comma <= 0)
        return {};
    const QString header = dataUrl.left(comma);
    if (!header.startsWith(QLatin1String("data:image/")))
        return {};
    const QByteArray payload = dataUrl.mid(comma + 1).toLatin1();
    const QByteArray bytes = header.contains(QLatin1String(";base64"))
        ? QByteArray::fromBase64(payload)
        : QUrl::fromPercentEncoding(payload).toUtf8();
    return readBounded(bytes, nullptr);
}

QImage DataUrlImage::fromBase64Png(const QString& dataUrl)
{
    if (dataUrl.isEmpty() || dataUrl.size() > kMaxTextBytes)
        return {};
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    return readBounded(QByteArray::fromBase64(dataUrl.mid(comma + 1).toUtf8()), "PNG");
}
