/*
 * Turns the text of a data address into a picture: the length is checked, the text is split at its
 * first comma, and the decoded bytes go to CappedPicture with the side limit. Refused text gives a
 * null QImage.
 */
#include "account/DataUrlImage.h"

#include "service/CappedPicture.h"

#include <QUrl>

QImage DataUrlImage::fromDataUrl(const QString& dataUrl)
{
    if (dataUrl.size() > kMaxTextBytes)
        return {};
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    // A comma at 0 leaves no header to check and is refused here, while fromBase64Png accepts it.
    if (comma <= 0)
        return {};
    const QString header = dataUrl.left(comma);
    if (!header.startsWith(QLatin1String("data:image/")))
        return {};
    const QByteArray payload = dataUrl.mid(comma + 1).toLatin1();
    const QByteArray bytes = header.contains(QLatin1String(";base64"))
        ? QByteArray::fromBase64(payload)
        : QUrl::fromPercentEncoding(payload).toUtf8();
    return CappedPicture::decodeWhole(bytes, kMaxSide, nullptr);
}

QImage DataUrlImage::fromBase64Png(const QString& dataUrl)
{
    if (dataUrl.isEmpty() || dataUrl.size() > kMaxTextBytes)
        return {};
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    return CappedPicture::decodeWhole(QByteArray::fromBase64(dataUrl.mid(comma + 1).toUtf8()), kMaxSide, "PNG");
}
