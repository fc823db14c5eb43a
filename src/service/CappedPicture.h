#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>

class QNetworkReply;
class QObject;

// Small pictures from outside (avatars, payment pictures, pictures inside
// answers): a body of at most kMaxBytes, decoded no larger than it is shown
// and never into more than kMaxPixels, and decoded on a worker thread when the
// picture is large, so the window never waits on it. Service covers go
// through CoverCache instead, which keeps its own cache and reader.
class CappedPicture
{
public:
    CappedPicture() = delete;

    static constexpr qint64 kMaxBytes = 1024 * 1024;
    // Pictures of more pixels than this (or of a size their header does not
    // tell) are decoded on a worker thread.
    static constexpr qint64 kLargePixels = 512 * 512;
    // A picture of more pixels than this (64 MiB at four bytes a pixel) is
    // refused, however small it is shown.
    static constexpr qint64 kMaxPixels = 4096 * 4096;

    // Ends `reply` as soon as more than kMaxBytes of body are announced or
    // have arrived.
    static void bound(QNetworkReply* reply);
    // The body of a finished reply; empty after an error, or when the body is
    // empty or larger than kMaxBytes.
    static QByteArray body(QNetworkReply* reply);

    // The picture in `bytes` (its format told by the data), decoded at its
    // size scaled to `shown` by `mode` but never enlarged. Null when it does
    // not decode or has more than kMaxPixels.
    static QImage decode(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode);
    // The whole picture in `bytes`, unscaled; null when it does not decode or
    // is wider or higher than `maxSide`. `format` may be null (told by the
    // data).
    static QImage decodeWhole(const QByteArray& bytes, int maxSide, const char* format = nullptr);
    // Decodes as decode() and hands the picture (null when it does not
    // decode) to `done` on `context`'s thread: within this call for a small
    // picture, later from a worker for a large one. Nothing is called once
    // `context` is gone.
    static void decodeThen(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode, QObject* context,
                           std::function<void(const QImage&)> done);
    static bool isLarge(const QByteArray& bytes);
};
