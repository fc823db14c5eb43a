#include "service/CappedPicture.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A reader over `buffer`, the format told by the data, not by a name or a
// header, unless `format` is given.
void openReader(QBuffer& buffer, QImageReader& reader, const QByteArray& bytes, const char* format = nullptr)
{
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    if (format) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    } else {
        reader.setDecideFormatFromContent(true);
    }
}

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

} // namespace

void CappedPicture::bound(QNetworkReply* reply)
{
    // Checked as the head and each piece arrive: progress reports come at
    // most every so often, by which time much more may have been buffered.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxBytes)
            reply->abort();
    });
}

QByteArray CappedPicture::body(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return {};
    QByteArray bytes = reply->read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        return {};
    return bytes;
}

QImage CappedPicture::decode(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    QImageReader reader;
    openReader(buffer, reader, bytes);
    const QSize size = reader.size();
    // Refused whatever size it is shown at: not every decoder can decode at
    // a smaller size, some hold the whole picture before they scale it.
    if (size.isValid() && pixels(size) > kMaxPixels)
        return {};
    if (size.isValid() && !size.isEmpty() && shown.isValid() && !shown.isEmpty()) {
        // Decoded at the size it is shown when that takes fewer pixels:
        // decoders that can (JPEG) never hold the whole picture then.
        const QSize target = size.scaled(shown, mode);
        if (!target.isEmpty() && pixels(target) < pixels(size))
            reader.setScaledSize(target);
    }
    return reader.read();
}

QImage CappedPicture::decodeWhole(const QByteArray& bytes, int maxSide, const char* format)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    QImageReader reader;
    openReader(buffer, reader, bytes, format);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide || pixels(size) > kMaxPixels))
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.width() > maxSide || image.height() > maxSide)
        return {};
    return image;
}

bool CappedPicture::isLarge(const QByteArray& bytes)
{
    QBuffer buffer;
    QImageReader reader;
    openReader(buffer, reader, bytes);
    const QSize size = reader.size();
    return !size.isValid() || qint64(size.width()) * size.height() > kLargePixels;
}

void CappedPicture::decodeThen(const QByteArray& bytes, const QSize& shown, Qt::AspectRatioMode mode, QObject* context,
                               std::function<void(const QImage&)> done)
{
    if (!context || !done)
        return;
    if (!isLarge(bytes)) {
        done(decode(bytes, shown, mode));
        return;
    }
    // The watcher goes with `context`; a picture decoded after that is dropped.
    auto* watcher = new QFutureWatcher<QImage>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        done(image);
    });
    watcher->setFuture(QtConcurrent::run([bytes, shown, mode] { return decode(bytes, shown, mode); }));
}
