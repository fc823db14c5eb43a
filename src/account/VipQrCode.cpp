/*
 * Encodes the text with qrcodegen and paints each dark module as a filled square on a white image.
 * Failure at any step, from a blank text to a failed allocation, comes back as a null image, which
 * pixmapFromText() turns into a null pixmap.
 */
#include "account/VipQrCode.h"

#include <QImage>
#include <QPainter>

#include <exception>
#include <optional>

#include <qrcodegen/qrcodegen.hpp>

namespace {

constexpr int kQuietModules = 2;
constexpr int kMinSize = 32;

// The library reports a text too long for a level by throwing; this is the
// only place where its exceptions are turned into a plain "no symbol".
std::optional<qrcodegen::QrCode> encode(const QByteArray& utf8, qrcodegen::QrCode::Ecc level)
{
    try {
        return qrcodegen::QrCode::encodeText(utf8.constData(), level);
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QImage drawCode(const QString& text, int size)
{
    const QByteArray utf8 = text.trimmed().toUtf8();
    if (size < kMinSize || utf8.isEmpty())
        return {};
    std::optional<qrcodegen::QrCode> code = encode(utf8, qrcodegen::QrCode::Ecc::MEDIUM);
    // Low correction leaves more room for data, so a text too long for medium may still fit.
    if (!code)
        code = encode(utf8, qrcodegen::QrCode::Ecc::LOW);
    if (!code)
        return {};
    const int n = code->getSize();
    if (n < 1)
        return {};
    const int modules = n + 2 * kQuietModules;
    // Whole pixels keep the modules equal and sharp. A symbol of 33 modules is 37 with its border;
    // for size 220 the scale is 5 and the side 185.
    const int scale = qMax(1, size / modules);
    const int side = modules * scale;
    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    const QColor dark(26, 26, 26);
    QPainter painter(&image);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // The border shifts each module: at scale 5, module (0, 0) starts at pixel (10, 10).
            if (code->getModule(x, y))
                painter.fillRect((x + kQuietModules) * scale, (y + kQuietModules) * scale, scale, scale, dark);
        }
    }
    // The painter would otherwise still be active on the image when it is returned.
    painter.end();
    return image;
}

} // namespace

QPixmap VipQrCode::pixmapFromText(const QString& text, int size)
{
    const QImage image = drawCode(text, size);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}
