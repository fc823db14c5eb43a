#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>

class QNetworkReply;
class QObject;

// The one reader of pictures from outside (covers, avatars, payment
// pictures, pictures inside answers). Small pictures take a body of at most
// kMaxBytes. Every picture is decoded no larger than it is shown and only
// when its header tells a size of at most kMaxPixels and it is of a kind
// whose header tells the size its decoder allocates (PNG, JPEG, GIF, BMP,
// WebP, SVG, the portable any-maps); anything else is refused before a
// decoder allocates anything.
// Large pictures may be decoded on a worker thread, so the window never
// waits on them. CoverCache keeps its own byte cap and cache, and decodes
// through here.
//
// Qt's own allocation limit is one value for the whole process
// (QImageReader::setAllocationLimit is static) and bounds the user's own
// pictures too; this bound is checked per picture instead, before it is
// decoded.
class CappedPicture
{
public:
    CappedPicture() = delete;

    static constexpr qint64 kMaxBytes = 1024 * 1024;
    // Pictures of more pixels than this (or of a size their header does not
    // tell) are decoded on a worker thread.
    static constexpr qint64 kLargePixels = 512 * 512;
    // A picture of more pixels than this (64 MiB at four bytes a pixel), or
    // whose header does not tell its size, is refused, however small it is
    // shown.
    static constexpr qint64 kMaxPixels = 4096 * 4096;

    // Ends `reply` as soon as more than kMaxBytes of body are announced or
    // have arrived.
    static void bound(QNetworkReply* reply);
    // The body of a finished reply; empty after an error, or when the body is
    // empty or larger than kMaxBytes.
    static QByteArray body(QNetworkReply* reply);

    // The picture in `bytes` (its format told by the data), decoded at its
    // size scaled to `shown` by `mode` but never enlarged, orientation tags
    // applied. Null when it does not decode, is not of a kind above, or its
    // header tells no size or one of more than kMaxPixels.
    static QImage decode(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode);
    // The whole picture in `bytes`, unscaled; null when it does not decode,
    // is refused as by decode(), or is wider or higher than `maxSide`.
    // `format` may be null (told by the data).
    static QImage decodeWhole(const QByteArray& bytes, int maxSide, const char* format = nullptr);
    // Decodes as decode() and hands the picture (null when it does not
    // decode) to `done` on `context`'s thread: within this call for a small
    // picture, later from a worker for a large one. Nothing is called once
    // `context` is gone.
    static void decodeThen(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode, QObject* context,
                           std::function<void(const QImage&)> done);
    static bool isLarge(const QByteArray& bytes);
};
