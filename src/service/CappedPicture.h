#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>

class QNetworkReply;
class QObject;

// Small pictures from outside (avatars, payment pictures): a body of at most
// kMaxBytes, decoded no larger than it is shown, and decoded on a worker
// thread when the picture is large, so the window never waits on it.
class CappedPicture
{
public:
    CappedPicture() = delete;

    static constexpr qint64 kMaxBytes = 1024 * 1024;
    // Pictures of more pixels than this (or of a size their header does not
    // tell) are decoded on a worker thread.
    static constexpr qint64 kLargePixels = 512 * 512;

    // Ends `reply` as soon as more than kMaxBytes of body are announced or
    // have arrived.
    static void bound(QNetworkReply* reply);
    // The body of a finished reply; empty after an error, or when the body is
    // empty or larger than kMaxBytes.
    static QByteArray body(QNetworkReply* reply);

    // The picture in `bytes` (its format told by the data), decoded at its
    // size scaled to `shown` by `mode` but never enlarged. Null when it does
    // not decode.
    static QImage decode(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode);
    // Decodes as decode() and hands the picture (null when it does not
    // decode) to `done` on `context`'s thread: within this call for a small
    // picture, later from a worker for a large one. Nothing is called once
    // `context` is gone.
    static void decodeThen(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode, QObject* context,
                           std::function<void(const QImage&)> done);
    static bool isLarge(const QByteArray& bytes);
};
