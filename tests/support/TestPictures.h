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

    // A PNG of a few hundred bytes whose header declares `side` x `side`
    // pixels (a grey picture whose rows are all but missing): a decoder that
    // believes it allocates the whole picture before it finds out.
    static QByteArray declaredPng(int side);
    // An icon file of one entry that its directory calls 256 x 256 (the most
    // an icon header can tell) holding `png`, whatever size that is.
    static QByteArray iconHolding(const QByteArray& png);

    // While one lives, image readers may allocate at most kLimitMiB for one
    // picture, and every decoder that asks for more (Qt refuses it, with a
    // warning) is counted: a reader that bounds pictures before they are
    // decoded leaves the count at 0.
    class LargeAllocationWatch
    {
    public:
        static constexpr int kLimitMiB = 64;
        LargeAllocationWatch();
        ~LargeAllocationWatch();
        LargeAllocationWatch(const LargeAllocationWatch&) = delete;
        LargeAllocationWatch& operator=(const LargeAllocationWatch&) = delete;

        int refused() const;

    private:
        int m_previousLimit;
    };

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
