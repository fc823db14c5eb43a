#pragma once

#include <QImage>
#include <QString>

// Pictures the service sends inline as "data:" addresses. Both readers are
// bounded: a text longer than kMaxTextBytes or a picture larger than
// kMaxSide × kMaxSide pixels gives no picture.
class DataUrlImage
{
public:
    DataUrlImage() = delete;

    static constexpr qsizetype kMaxTextBytes = 2 * 1024 * 1024;
    static constexpr int kMaxSide = 2048;

    // The QR code's picture: the header before the first comma must begin
    // with "data:image/"; ";base64" in it selects Base64, otherwise the
    // payload is percent-decoded. The format is recognised from the content.
    static QImage fromDataUrl(const QString& dataUrl);

    // A captcha picture: whatever precedes the first comma, the rest is
    // Base64 and read as PNG.
    static QImage fromBase64Png(const QString& dataUrl);
};
