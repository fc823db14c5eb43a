/*
 * Builds tag bytes by plain concatenation, with the integer helpers writing the size fields. The
 * pieces nest: lyricsContent() goes into id3Frame() and frames into id3Tag(), while
 * vorbisComment() goes into flacBlock(). Sizes and ids are not checked, so a caller can make
 * malformed input.
 */
#include "support/TagBytes.h"

QByteArray TagBytes::synchsafe(quint32 value)
{
    QByteArray out(4, '\0');
    // Seven bits go into each byte from the last one back, leaving every top bit clear: 257
    // becomes 00 00 02 01.
    for (int i = 3; i >= 0; --i) {
        out[i] = char(value & 0x7F);
        value >>= 7;
    }
    return out;
}

QByteArray TagBytes::bigEndian(quint32 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(value & 0xFF);
        value >>= 8;
    }
    return out;
}

QByteArray TagBytes::littleEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

QByteArray TagBytes::lyricsContent(quint8 encoding, const QByteArray& descriptorWithTerminator, const QByteArray& text,
                                   const QByteArray& language)
{
    return QByteArray(1, char(encoding)) + language.left(3) + descriptorWithTerminator + text;
}

QByteArray TagBytes::id3Frame(int version, const QByteArray& id, const QByteArray& content, quint8 formatFlags,
                              qint64 sizeField)
{
    // A `sizeField` of 0 counts as given, so a frame can claim to be empty while content follows.
    const quint32 size = quint32(sizeField >= 0 ? sizeField : content.size());
    // Version 2 headers have no flag bytes, so `formatFlags` is ignored here.
    if (version == 2)
        return id.left(3) + bigEndian(size, 3) + content;
    // 200 bytes of content give 00 00 01 48 in version 4, but 00 00 00 C8 in version 3.
    const QByteArray sizeBytes = version == 4 ? synchsafe(size) : bigEndian(size, 4);
    return id.left(4) + sizeBytes + QByteArray(1, '\0') + QByteArray(1, char(formatFlags)) + content;
}

QByteArray TagBytes::id3Tag(int version, const QByteArray& body, quint8 flags)
{
    return QByteArray("ID3") + char(version) + '\0' + char(flags) + synchsafe(quint32(body.size())) + body;
}

QByteArray TagBytes::unsynchronise(const QByteArray& bytes)
{
    QByteArray out;
    for (char c : bytes) {
        out.append(c);
        if (quint8(c) == 0xFF)
            out.append('\0');
    }
    return out;
}

QByteArray TagBytes::flacBlock(int type, const QByteArray& content, bool last)
{
    // The top bit marks the last block: type 4 gives 0x84 when last, 0x04 otherwise.
    return QByteArray(1, char((last ? 0x80 : 0) | (type & 0x7F))) + bigEndian(quint32(content.size()), 3) + content;
}

QByteArray TagBytes::vorbisComment(const QList<QByteArray>& comments, const QByteArray& vendor)
{
    QByteArray out = littleEndian32(quint32(vendor.size())) + vendor + littleEndian32(quint32(comments.size()));
    for (const QByteArray& c : comments)
        out += littleEndian32(quint32(c.size())) + c;
    return out;
}
