#pragma once

#include <QPixmap>
#include <QString>

// Turns a payment text (a payment link or code of an order) into a QR picture.
class VipQrCode
{
public:
    VipQrCode() = delete;

    // The QR picture of the trimmed text, drawn with a two-module white quiet
    // zone at a whole-pixel module scale, so at most `size` wide and high (up
    // to n + 3 pixels less for n modules); dark modules are #1A1A1A. Medium
    // error correction, low when the text does not fit medium. A null picture
    // for a size below 32, a blank text or a text that fits no QR version.
    static QPixmap pixmapFromText(const QString& text, int size);
};
