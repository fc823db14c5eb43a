#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Byte-built ID3v2 tags and FLAC metadata for the tag readers' tests and
// benchmarks: the shapes tagging tools never write (v2.2, unsynchronised or
// compressed frames, bad sizes, huge blocks) as well as plain ones.
class TagBytes
{
public:
    TagBytes() = delete;

    static QByteArray synchsafe(quint32 value);
    static QByteArray bigEndian(quint32 value, int bytes);
    static QByteArray littleEndian32(quint32 value);

    // Content of a "USLT"/"ULT" frame: encoding byte, language, then the
    // descriptor and the text exactly as given (terminators included by the caller).
    static QByteArray lyricsContent(quint8 encoding, const QByteArray& descriptorWithTerminator,
                                    const QByteArray& text, const QByteArray& language = "eng");
    // One frame of the given version (2, 3 or 4): the size field is the
    // content's length unless `sizeField` is given (>= 0).
    static QByteArray id3Frame(int version, const QByteArray& id, const QByteArray& content, quint8 formatFlags = 0,
                               qint64 sizeField = -1);
    // "ID3", version, revision 0, flags, synchsafe size of `body`, then body.
    static QByteArray id3Tag(int version, const QByteArray& body, quint8 flags = 0);
    // ID3 unsynchronisation: a 0x00 after every 0xFF.
    static QByteArray unsynchronise(const QByteArray& bytes);

    // One FLAC metadata block header and content.
    static QByteArray flacBlock(int type, const QByteArray& content, bool last);
    // A VORBIS_COMMENT block's content.
    static QByteArray vorbisComment(const QList<QByteArray>& comments, const QByteArray& vendor = "test vendor");
};
