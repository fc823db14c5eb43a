#include "account/DataUrlImage.h"

#include "service/CappedPicture.h"

#include <QUrl>

QImage DataUrlImage::readBounded(const QByteArray& bytes, const char* format)
{
    return CappedPicture::decodeWhole(bytes, kMaxSide, format);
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
