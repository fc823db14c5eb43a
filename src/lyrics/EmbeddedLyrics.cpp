/*
 * Extracts lyrics from an audio file by walking its tag structures byte by byte. The entry point
 * opens the file and tries an ID3v2 tag first, then FLAC metadata; the first non-empty text wins.
 * Both readers seek to the start themselves, so the second does not depend on where the first left
 * the file. Lengths found in the file are compared with the bytes that remain before they are used
 * to read or skip, and one that does not fit stops the walk it belongs to. Failures of every kind
 * come back as an empty string.
 */
#include "lyrics/EmbeddedLyrics.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace {

// Shifts the bytes in from the highest down: 00 01 02 gives 258. `bytes` must not exceed 4, or the
// leading ones are shifted out of the 32 bits.
quint32 bigEndian(const char* p, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

quint32 littleEndian32(const char* p)
{
    // Each byte is widened to quint32 before its shift; as an int, a top byte of 0x80 or more
    // would not fit after a shift by 24.
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
        | quint32(quint8(p[3])) << 24;
}

// Four bytes of seven bits each; false when a top bit is set.
bool synchsafe(const char* p, quint32* value)
{
    // 00 00 02 01 gives 2 x 128 + 1 = 257. The output is written on success alone, so a caller's
    // initial value survives a failure.
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        if (quint8(p[i]) > 0x7F)
            return false;
        v = (v << 7) | quint8(p[i]);
    }
    *value = v;
    return true;
}

// Undoes ID3 unsynchronisation: every 0xFF 0x00 pair loses its 0x00.
QByteArray resynchronise(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        out.append(in.at(i));
        // The dropped zero is not examined again: FF 00 00 becomes FF 00, which keeps a zero that
        // belongs to the data.
        if (quint8(in.at(i)) == 0xFF && i + 1 < in.size() && in.at(i + 1) == 0)
            ++i;
    }
    return out;
}

// The bytes of an ID3 tag after its header, either read whole into memory or
// left in the file and read piece by piece.
class TagData
{
public:
    // The file is borrowed and must outlive this object; `offset` is the absolute position of the
    // tag's byte 0.
    TagData(QFile* file, qint64 offset, qint64 size)
        : m_file(file)
        , m_offset(offset)
        , m_size(size)
    {
    }
    // The size comes from m_bytes, as the parameter has already been moved from. This needs
    // m_bytes to be declared before m_size.
    explicit TagData(QByteArray bytes)
        : m_bytes(std::move(bytes))
        , m_size(m_bytes.size())
    {
    }

    qint64 size() const { return m_size; }

    // Exactly `length` bytes at `pos` (inside the tag), or false.
    bool read(qint64 pos, qint64 length, QByteArray* out) const
    {
        // Subtracting from m_size instead of adding pos and length keeps huge values from
        // overflowing the check.
        if (pos < 0 || length < 0 || pos > m_size || length > m_size - pos)
            return false;
        if (!m_file) {
            *out = m_bytes.mid(pos, length);
            return true;
        }
        // Seeks on every call, so reads may come in any order and other users of the file do not
        // disturb them.
        if (!m_file->seek(m_offset + pos))
            return false;
        *out = m_file->read(length);
        return out->size() == length;
    }

private:
    // Null selects the bytes in memory.
    QFile* m_file = nullptr;
    QByteArray m_bytes;
    qint64 m_offset = 0;
    qint64 m_size = 0;
};

QString decodeUtf16(const char* p, qsizetype bytes, bool bigEndianOrder)
{
    // The string starts uninitialised, so the loop has to fill every unit; a trailing odd byte is
    // ignored.
    QString s(bytes / 2, Qt::Uninitialized);
    QChar* d = s.data();
    for (qsizetype i = 0; i < bytes / 2; ++i) {
        const quint8 a = quint8(p[2 * i]);
        const quint8 b = quint8(p[2 * i + 1]);
        d[i] = QChar(char16_t(bigEndianOrder ? (a << 8 | b) : (b << 8 | a)));
    }
    return s;
}

// The lyrics of a "USLT"/"ULT" frame's content: encoding, language, content
// descriptor, then the text.
QString decodeLyricsFrame(const QByteArray& content)
{
    // Byte 0 is the encoding and bytes 1 to 3 the language, so the descriptor starts at 4.
    if (content.size() <= 4)
        return QString();
    const quint8 encoding = quint8(content.at(0));
    const bool wide = encoding == 1 || encoding == 2;
    qsizetype start = -1;
    if (wide) {
        // Steps of two stay on character boundaries: in 41 00 00 4E the middle zeros belong to two
        // characters and do not end the descriptor. An empty descriptor has its zeros at 4 and 5,
        // so the text starts at 6.
        for (qsizetype i = 4; i + 1 < content.size(); i += 2) {
            if (content.at(i) == 0 && content.at(i + 1) == 0) {
                start = i + 2;
                break;
            }
        }
    } else {
        const qsizetype zero = content.indexOf('\0', 4);
        if (zero >= 0)
            start = zero + 1;
    }
    if (start < 0)
        return QString();
    const char* p = content.constData() + start;
    const qsizetype bytes = content.size() - start;
    QString text;
    if (encoding == 0) {
        text = QString::fromLatin1(p, bytes);
    } else if (wide) {
        // Rounds down to whole UTF-16 units, 7 bytes to 6.
        const qsizetype even = bytes & ~qsizetype(1);
        if (even < 2)
            return QString();
        // Encoding 2 is big-endian by definition. Encoding 1 takes its order from the byte order
        // mark, which is cut off, and counts as little-endian when there is none.
        if (encoding == 2)
            text = decodeUtf16(p, even, true);
        else if (quint8(p[0]) == 0xFF && quint8(p[1]) == 0xFE)
            text = decodeUtf16(p + 2, even - 2, false);
        else if (quint8(p[0]) == 0xFE && quint8(p[1]) == 0xFF)
            text = decodeUtf16(p + 2, even - 2, true);
        else
            text = decodeUtf16(p, even, false);
    } else {
        // Encoding 3, and any unknown value too.
        text = QString::fromUtf8(p, bytes);
    }
    // Tagging tools end the text with its terminator; it is no part of the lyrics.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    // Trimming comes after the zeros are gone: a zero is not white space and would shield the
    // blanks before it.
    return text.trimmed();
}

// Makes a lyrics frame's content plain: false for a compressed or encrypted
// frame, which is skipped; grouping bytes and a data-length indicator are
// stripped and unsynchronisation undone.
bool plainFrameContent(int version, quint8 formatFlags, bool tagUnsynchronised, QByteArray* content)
{
    // Version 2 frames have no flags and match neither branch, so their content passes unchanged.
    qsizetype skip = 0;
    bool unsynchronised = false;
    if (version == 3) {
        if (formatFlags & (0x80 | 0x40))
            return false;
        if (formatFlags & 0x20)
            skip += 1;
    } else if (version == 4) {
        if (formatFlags & (0x08 | 0x04))
            return false;
        if (formatFlags & 0x40)
            skip += 1;
        if (formatFlags & 0x01)
            skip += 4;
        unsynchronised = tagUnsynchronised || (formatFlags & 0x02);
    }
    if (skip > content->size())
        return false;
    // The extra bytes lie in front of the text, so they must go before decodeLyricsFrame reads
    // byte 0 as the encoding.
    content->remove(0, skip);
    if (unsynchronised)
        *content = resynchronise(*content);
    return true;
}

QString readId3Lyrics(QFile& file)
{
    if (file.size() < 10 || !file.seek(0))
        return QString();
    const QByteArray header = file.read(10);
    if (header.size() != 10 || !header.startsWith("ID3"))
        return QString();
    const int version = quint8(header.at(3));
    const quint8 flags = quint8(header.at(5));
    quint32 tagSize = 0;
    if (!synchsafe(header.constData() + 6, &tagSize) || tagSize > EmbeddedLyrics::kMaxId3TagSize)
        return QString();
    // The tag size excludes the 10 header bytes, hence the comparison with the file size less 10.
    if (version < 2 || version > 4 || qint64(tagSize) > file.size() - 10)
        return QString();
    const bool tagUnsynchronised = flags & 0x80;

    // Before 2.4 the frame sizes count resynchronised bytes, so an
    // unsynchronised tag can only be walked once resynchronised as a whole.
    TagData tag(&file, 10, tagSize);
    if (tagUnsynchronised && version < 4) {
        QByteArray whole;
        if (!tag.read(0, tagSize, &whole))
            return QString();
        // From here on positions and tag.size() count resynchronised bytes, and reads come from
        // memory.
        tag = TagData(resynchronise(whole));
    }

    qint64 pos = 0;
    if (flags & 0x40) {
        QByteArray ext;
        if (version == 2 || !tag.read(0, 4, &ext))
            return QString();
        if (version == 3) {
            const qint64 extSize = bigEndian(ext.constData(), 4);
            if (extSize < 6 || extSize > tag.size())
                return QString();
            // In 2.3 the extended header's size leaves out its own 4 bytes: a size of 6 puts the
            // first frame at 10. In 2.4 the size includes them and is used as it is.
            pos = 4 + extSize;
        } else {
            quint32 extSize = 0;
            if (!synchsafe(ext.constData(), &extSize) || extSize < 4 || extSize > tag.size())
                return QString();
            pos = extSize;
        }
    }

    const qint64 headerLength = version == 2 ? 6 : 10;
    const QByteArray lyricsId = version == 2 ? QByteArrayLiteral("ULT") : QByteArrayLiteral("USLT");
    QByteArray frameHeader;
    // A 2.2 frame header has just 6 bytes, but asking for 10 loses nothing: a shorter last frame
    // holds under 4 content bytes, too few for lyrics.
    while (tag.size() - pos >= 10) {
        if (!tag.read(pos, 10, &frameHeader))
            return QString();
        const char* h = frameHeader.constData();
        if (h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0)
            return QString(); // padding
        qint64 frameSize = 0;
        if (version == 4) {
            quint32 v = 0;
            if (!synchsafe(h + 4, &v))
                return QString();
            frameSize = v;
        } else if (version == 3) {
            frameSize = bigEndian(h + 4, 4);
        } else {
            frameSize = bigEndian(h + 3, 3);
        }
        // Also guarantees that the step to the next frame stays inside the tag.
        if (frameSize > tag.size() - pos - headerLength)
            return QString();
        if (frameHeader.left(lyricsId.size()) == lyricsId) {
            QByteArray content;
            if (!tag.read(pos + headerLength, frameSize, &content))
                return QString();
            const quint8 formatFlags = version == 2 ? 0 : quint8(h[9]);
            if (plainFrameContent(version, formatFlags, tagUnsynchronised, &content)) {
                const QString text = decodeLyricsFrame(content);
                // An empty or undecodable lyrics frame does not end the search; a later one may
                // hold text.
                if (!text.isEmpty())
                    return text;
            }
        }
        // The header length is added even for an empty frame, so the loop always advances.
        pos += headerLength + frameSize;
    }
    return QString();
}

// The last non-empty lyrics comment of a VORBIS_COMMENT block. False when the
// block is malformed, which ends the search.
bool vorbisCommentLyrics(const QByteArray& block, QString* lyrics)
{
    const qint64 n = block.size();
    if (n < 4)
        return false;
    const qint64 vendorLength = littleEndian32(block.constData());
    if (vendorLength > n - 4 || n < vendorLength + 8)
        return false;
    const quint32 count = littleEndian32(block.constData() + 4 + vendorLength);
    qint64 pos = vendorLength + 8;
    // `count` comes from the file and may be far too large; the breaks below end the loop when the
    // bytes run out, and lyrics found until then are kept.
    for (quint32 i = 0; i < count; ++i) {
        if (n - pos < 4)
            break;
        const qint64 length = littleEndian32(block.constData() + pos);
        pos += 4;
        if (length > n - pos)
            break;
        const QByteArrayView comment(block.constData() + pos, length);
        pos += length;
        // '=' never occurs inside a multi-byte UTF-8 sequence, so only the key
        // is decoded before it is known to be a lyrics field (other fields may
        // hold megabytes, such as a picture in base64).
        const qsizetype eq = comment.indexOf('=');
        // Skips a comment without '=' (-1) and one with an empty key (0).
        if (eq < 1)
            continue;
        const QString key = QString::fromUtf8(comment.first(eq)).trimmed().toUpper();
        if (key != QLatin1String("LYRICS") && key != QLatin1String("UNSYNCEDLYRICS"))
            continue;
        const QString value = QString::fromUtf8(comment.sliced(eq + 1)).trimmed();
        if (!value.isEmpty())
            *lyrics = value;
    }
    return true;
}

QString readFlacLyrics(QFile& file)
{
    if (!file.seek(0) || file.read(4) != "fLaC")
        return QString();
    qint64 pos = 4;
    for (int visited = 0; visited < EmbeddedLyrics::kMaxFlacBlocks; ++visited) {
        if (!file.seek(pos))
            return QString();
        const QByteArray header = file.read(4);
        if (header.size() != 4)
            return QString();
        const bool last = quint8(header.at(0)) & 0x80;
        const int type = quint8(header.at(0)) & 0x7F;
        const qint64 length = bigEndian(header.constData() + 1, 3);
        pos += 4;
        // Checked before the read below, so a false length allocates nothing.
        if (length > file.size() - pos)
            return QString();
        if (type == 4) {
            const QByteArray block = file.read(length);
            if (block.size() != length)
                return QString();
            QString lyrics;
            if (!vorbisCommentLyrics(block, &lyrics))
                return QString();
            if (!lyrics.isEmpty())
                return lyrics;
        }
        // Tested after the block's content, since the comment block may itself be the last one.
        if (last)
            return QString();
        pos += length;
    }
    return QString();
}

} // namespace

namespace EmbeddedLyrics {

QString readEmbeddedLyricsText(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString fromId3 = readId3Lyrics(file);
    if (!fromId3.isEmpty())
        return fromId3;
    return readFlacLyrics(file);
}

} // namespace EmbeddedLyrics
