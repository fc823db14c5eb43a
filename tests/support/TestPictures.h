#pragma once

#include <QByteArray>
#include <QColor>

// Encoded pictures for tests of what the program decodes.
class TestPictures
{
public:
    TestPictures() = delete;

    // A PNG of one colour.
    static QByteArray png(int width, int height, const QColor& colour);

    static constexpr int kLargeSide = 2000;
    // A picture far larger than anything shows it: a kLargeSide square JPEG
    // of one colour, a few kilobytes on the wire and 16 MB when held whole.
    static QByteArray largeJpeg(const QColor& colour);

    // While one lives, image readers refuse pictures that take more than
    // 4 MB, so only a decoder that reads largeJpeg() at a smaller size shows it.
    class DecodeLimit
    {
    public:
        DecodeLimit();
        ~DecodeLimit();
        DecodeLimit(const DecodeLimit&) = delete;
        DecodeLimit& operator=(const DecodeLimit&) = delete;

    private:
        int m_previous;
    };
};
