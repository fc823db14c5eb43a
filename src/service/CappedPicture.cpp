#include "service/CappedPicture.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool startsWith(const QByteArray& bytes, const char* magic, qsizetype at = 0)
{
    return bytes.mid(at, qsizetype(qstrlen(magic))) == magic;
}

// The kinds of picture that come from outside and whose header gives the
// size their decoder allocates: PNG, JPEG, GIF, BMP, WebP, SVG and the
// portable any-maps. Others
// are refused before any decoder sees them: containers such as icons, whose
// header may give 256 x 256 for a PNG inside of any size, and compressed SVG,
// whose size is known only once it is inflated.
bool isOutsideKind(const QByteArray& bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n") || startsWith(bytes, "\xff\xd8\xff") || startsWith(bytes, "GIF87a")
        || startsWith(bytes, "GIF89a") || startsWith(bytes, "BM")
        || (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)))
        return true;
    // Portable any-map (P1 to P6), as plain data addresses may give.
    if (bytes.size() > 2 && bytes.at(0) == 'P' && bytes.at(1) >= '1' && bytes.at(1) <= '6'
        && QChar::isSpace(uchar(bytes.at(2))))
        return true;
    // SVG: markup, after a byte-order mark and white space.
    qsizetype at = startsWith(bytes, "\xef\xbb\xbf") ? 3 : 0;
    while (at < bytes.size() && QChar::isSpace(uchar(bytes.at(at))))
        ++at;
    return at < bytes.size() && bytes.at(at) == '<';
}

// A reader over `buffer`, the format told by the data, not by a name or a
// header, unless `format` is given. Orientation tags are applied.
void openReader(QBuffer& buffer, QImageReader& reader, const QByteArray& bytes, const char* format = nullptr)
{
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setAutoTransform(true);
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

// The size the reader's header gives, when the picture may be decoded at
// all: one of the outside kinds, its size told by its header, and no more
// than kMaxPixels, whatever size it is shown at (not every decoder can
// decode at a smaller size; some hold the whole picture before they scale
// it). An invalid size otherwise: nothing is decoded then, so no decoder
// ever allocates more than the bound.
QSize boundedSize(const QByteArray& bytes, QImageReader& reader)
{
    if (!isOutsideKind(bytes))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || pixels(size) > CappedPicture::kMaxPixels)
        return {};
    return size;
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
    const QSize size = boundedSize(bytes, reader);
    if (!size.isValid())
        return {};
    if (shown.isValid() && !shown.isEmpty()) {
        // Decoded at the size it is shown when that takes fewer pixels:
        // decoders that can (JPEG, SVG) never hold the whole picture then.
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
    const QSize size = boundedSize(bytes, reader);
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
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
    return !size.isValid() || pixels(size) > kLargePixels;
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
