/*
 * Checks that lyrics are read from ID3v2 tags and FLAC comment blocks, and that malformed or
 * oversized input yields an empty string. Files come from two sources: real tagging tools applied
 * to short tones in initTestCase, and byte sequences assembled here so that a single field can be
 * made wrong. Both are written to one temporary directory and go through the same call,
 * readEmbeddedLyricsText, with the path alone. The tool fixtures must exist before the table tests
 * run, which Qt Test ensures by calling initTestCase first and skipping the rest if it fails.
 */
#include "lyrics/EmbeddedLyrics.h"

#include "support/AudioFixtures.h"
#include "support/TagBytes.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using T = TagBytes;

namespace {

// Writes each 16-bit unit as two bytes in the given order and adds no byte-order mark, so callers
// decide about the mark. For 歌, U+6B4C, big-endian gives 6B 4C and little-endian 4C 6B. Characters
// beyond 16 bits are already two units in a QString and come out as a surrogate pair.
QByteArray utf16(const QString& s, bool bigEndianOrder)
{
    QByteArray out;
    for (QChar c : s) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        out += bigEndianOrder ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

// The explicit lengths matter for the zero constants: built from the literal alone, a QByteArray
// would end at the first zero byte and be empty.
const QByteArray kBomLE("\xFF\xFE", 2);
const QByteArray kBomBE("\xFE\xFF", 2);
const QByteArray kZero2("\0\0", 2);
const QByteArray kZero1("\0", 1);

// Version 2.2 has three-letter frame ids and later versions have four, so the id must follow the
// version.
QByteArray uslt(int version, const QByteArray& content, quint8 flags = 0)
{
    return T::id3Frame(version, version == 2 ? "ULT" : "USLT", content, flags);
}

// Encoding 3 is UTF-8, whose descriptor ends with a single zero byte; the UTF-16 encodings need a
// zero pair instead and are built by hand in the rows.
QByteArray utf8Lyrics(const QString& text, const QByteArray& descriptor = "d")
{
    return T::lyricsContent(3, descriptor + kZero1, text.toUtf8());
}

// Only joins the marker and the blocks. Each block carries its own last-block flag, so the caller
// must set it on the right one.
QByteArray flac(const QList<QByteArray>& blocks)
{
    QByteArray out("fLaC");
    for (const QByteArray& b : blocks)
        out += b;
    return out;
}

// Block type 4 holds the comments. Pass last = false when another block has to be reached after
// this one.
QByteArray comments(const QList<QByteArray>& list, bool last = true)
{
    return T::flacBlock(4, T::vorbisComment(list), last);
}

} // namespace

class TestEmbeddedLyrics : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Maps a fixture's name to its path, for files made by tagged() only; the plain tones are not
    // in it.
    QHash<QString, QString> m_toolFiles;

    // Row names serve as file names, so everything but letters, digits, dots and hyphens becomes
    // an underscore: "id3-2.2 ULT.bin" turns into "id3-2.2_ULT.bin". A failed write aborts the
    // run, since QVERIFY can't be used in a function that returns a value.
    QString writeFile(QString name, const QByteArray& bytes)
    {
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
        const QString path = m_dir.filePath(name);
        if (!TestFiles::write(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A copy of a tone with the given tool applied to it.
    bool tagged(const QString& name, const QString& tone, const QString& program, const QStringList& args)
    {
        const QString path = m_dir.filePath(name);
        // QFile::copy doesn't overwrite, so an older copy has to go first.
        QFile::remove(path);
        if (!QFile::copy(tone, path))
            return false;
        m_toolFiles.insert(name, path);
        // The path is always the last argument. The Python script relies on this: it finds the
        // text in sys.argv[1] and the file in sys.argv[2].
        return AudioFixtures::runTool(program, args + QStringList{path});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString mp3 = AudioFixtures::tone(m_dir.path(), "tone", 0.3, 440, "mp3");
        const QString wav = AudioFixtures::tone(m_dir.path(), "tone", 0.3, 440, "wav");
        const QString fl = AudioFixtures::tone(m_dir.path(), "tone", 0.3, 440, "flac");
        QVERIFY(!mp3.isEmpty() && !wav.isEmpty() && !fl.isEmpty());

        // mid3v2 takes "descriptor:text:language" and writes version 2.4 in UTF-8.
        QVERIFY(tagged("v24.mp3", mp3, "mid3v2", {"-e", "--USLT", "desc:第一行 first line\\n second line:eng"}));
        // A large picture frame next to the lyrics.
        const QString picture = writeFile("cover.jpg", QByteArray(3 * 1024 * 1024, '\xFF'));
        QVERIFY(tagged("picture.mp3", mp3, "mid3v2",
                       {"-p", picture + ":front:3:image/jpeg", "--USLT", "desc:behind the picture:eng"}));
        // mid3v2 cannot write 2.3; mutagen itself (same package) can, and then
        // stores the text as UTF-16 with byte-order marks.
        QVERIFY(tagged("v23.wav", wav, "/usr/bin/python3",
                       {"-c",
                        "import sys\n"
                        "from mutagen.id3 import ID3, USLT, Encoding\n"
                        "t = ID3()\n"
                        "t.add(USLT(encoding=Encoding.UTF8, lang='deu', desc='Beschreibung', text=sys.argv[1]))\n"
                        "t.save(sys.argv[2], v2_version=3)\n",
                        "  Zweite Fassung 歌词  "}));
        // Keys are matched without regard to case: the third file below uses "lyrics" and "Lyrics"
        // and both count as the same field.
        QVERIFY(tagged("lyrics.flac", fl, "metaflac", {"--set-tag=LYRICS=[00:01.00]flac lyrics"}));
        QVERIFY(tagged("unsynced.flac", fl, "metaflac", {"--set-tag=UNSYNCEDLYRICS=plain words"}));
        QVERIFY(tagged("twice.flac", fl, "metaflac", {"--set-tag=lyrics=  first  ", "--set-tag=Lyrics=second"}));
        QVERIFY(tagged("emptyfirst.flac", fl, "metaflac", {"--set-tag=LYRICS=", "--set-tag=UNSYNCEDLYRICS=text"}));
        QVERIFY(tagged("none.flac", fl, "metaflac", {"--set-tag=TITLE=no lyrics here"}));
        // An ID3 tag put in front of a FLAC file that has lyrics: never read as FLAC.
        QVERIFY(tagged("id3front.flac", fl, "metaflac", {"--set-tag=LYRICS=hidden"}));
        // Runs on the copy that metaflac has just tagged, so the file holds both an ID3 tag and a
        // FLAC lyrics field.
        QVERIFY(AudioFixtures::runTool("mid3v2", {"-t", "Title", m_toolFiles.value("id3front.flac")}));
    }

    void toolFixtures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lyrics");
        // Only the ends of the text are trimmed: the space that starts the second line is kept.
        QTest::newRow("mid3v2, 2.4, UTF-8, two lines") << "v24.mp3" << "第一行 first line\n second line";
        QTest::newRow("mid3v2, lyrics after a 3 MiB picture") << "picture.mp3" << "behind the picture";
        QTest::newRow("mutagen, 2.3, UTF-16 with marks, trimmed") << "v23.wav" << "Zweite Fassung 歌词";
        QTest::newRow("metaflac LYRICS") << "lyrics.flac" << "[00:01.00]flac lyrics";
        QTest::newRow("metaflac UNSYNCEDLYRICS") << "unsynced.flac" << "plain words";
        QTest::newRow("metaflac, the last field wins") << "twice.flac" << "second";
        QTest::newRow("metaflac, an empty field does not") << "emptyfirst.flac" << "text";
        QTest::newRow("metaflac, no lyrics field") << "none.flac" << "";
        QTest::newRow("ID3 in front of FLAC") << "id3front.flac" << "";
        QTest::newRow("untagged mp3") << "tone.mp3" << "";
        QTest::newRow("untagged flac") << "tone.flac" << "";
    }

    void toolFixtures()
    {
        QFETCH(QString, name);
        QFETCH(QString, lyrics);
        // The untagged tones are missing from the map, so their path falls back to the name inside
        // the directory.
        const QString path = m_toolFiles.value(name, m_dir.filePath(name));
        QVERIFY(QFile::exists(path));
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(path), lyrics);
    }

    void id3Bytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("lyrics");
        const QByteArray plain = uslt(3, utf8Lyrics("plain"));

        // A lyrics frame without text doesn't end the search; the next one is still tried.
        QTest::newRow("2.3: an empty frame, then one with text")
            << T::id3Tag(3, uslt(3, utf8Lyrics("")) + uslt(3, utf8Lyrics("second"))) << "second";
        QTest::newRow("2.3: other frames first") << T::id3Tag(3, T::id3Frame(3, "TIT2", "\3title") + plain)
                                                 << "plain";
        QTest::newRow("2.2 ULT") << T::id3Tag(2, T::id3Frame(2, "TT2", "\0t") + uslt(2, utf8Lyrics("v2.2 text")))
                                 << "v2.2 text";
        // In 2.2 only the id ULT means lyrics. USL, the first three letters of the later id, must
        // not match.
        QTest::newRow("2.2 USLT is not lyrics") << T::id3Tag(2, T::id3Frame(2, "USL", utf8Lyrics("no"))) << "";
        QTest::newRow("encoding 0, Latin-1") << T::id3Tag(4, uslt(4, T::lyricsContent(0, "d\0"_ba, "caf\xE9")))
                                             << "café";
        QTest::newRow("encoding 3, UTF-8") << T::id3Tag(4, uslt(4, utf8Lyrics("歌词"))) << "歌词";
        // 9 is not a defined encoding; the text is still used instead of being dropped.
        QTest::newRow("unknown encoding read as UTF-8")
            << T::id3Tag(4, uslt(4, T::lyricsContent(9, "d\0"_ba, "歌词"_ba))) << "歌词";
        // Descriptor and text each start with their own mark. The one in the descriptor is
        // followed by "d" and a zero pair, and only then does the text begin.
        QTest::newRow("encoding 1, FF FE, descriptor with its own mark")
            << T::id3Tag(3, uslt(3, T::lyricsContent(1, kBomLE + utf16("d", false) + kZero2,
                                                     kBomLE + utf16("Hi 歌", false))))
            << "Hi 歌";
        QTest::newRow("encoding 1, FE FF")
            << T::id3Tag(3, uslt(3, T::lyricsContent(1, kBomBE + utf16("d", true) + kZero2,
                                                     kBomBE + utf16("Hi 歌", true))))
            << "Hi 歌";
        QTest::newRow("encoding 1 without a mark is little-endian")
            << T::id3Tag(3, uslt(3, T::lyricsContent(1, kZero2, utf16("no mark", false)))) << "no mark";
        // Encoding 2 is big-endian without a mark. The text is 00 61 00 62 63: two whole units and
        // a lone byte that can't form a third.
        QTest::newRow("encoding 2, odd length drops the last byte")
            << T::id3Tag(4, uslt(4, T::lyricsContent(2, kZero2, utf16("ab", true) + "\x63"))) << "ab";
        // The descriptor's units are 41 00 and 00 42, so the zeros at offsets 1 and 2 belong to
        // two different characters. The search must step by two and find the pair at offset 4;
        // stopping at the first zeros would shift the text by a byte.
        QTest::newRow("encoding 2, a zero pair at an odd offset is no terminator")
            << T::id3Tag(4, uslt(4, T::lyricsContent(2, "\x41\x00\x00\x42\x00\x00"_ba, utf16("ok", true))))
            << "ok";
        QTest::newRow("encoding 2, a single byte of text") << T::id3Tag(4, uslt(4, T::lyricsContent(2, kZero2, "x")))
                                                           << "";
        // Without the zero byte the descriptor never ends, so "abc" is not taken for text.
        QTest::newRow("no descriptor terminator") << T::id3Tag(4, uslt(4, QByteArray("\3engabc"))) << "";
        QTest::newRow("content of four bytes") << T::id3Tag(4, uslt(4, QByteArray("\3eng"))) << "";
        QTest::newRow("white space only") << T::id3Tag(4, uslt(4, utf8Lyrics(" \r\n\t "))) << "";
        QTest::newRow("trimmed") << T::id3Tag(4, uslt(4, utf8Lyrics("\n  text \r\n"))) << "text";
        // The trailing zeros have to go before the white space is trimmed. A null character is not
        // white space, so trimming first would stop at it and leave the space after "text".
        QTest::newRow("terminators after the text go")
            << T::id3Tag(3, uslt(3, T::lyricsContent(1, kBomLE + kZero2,
                                                     kBomLE + utf16("text ", false) + kZero2 + kZero2)))
            << "text";

        // Frame flags.
        const QByteArray garbage = T::bigEndian(100, 4) + QByteArray("\x78\x9C\xFF\x00garbage", 11);
        // Flag bits depend on the version. In 2.3, 0x80 means compressed, 0x40 encrypted and 0x20
        // grouped; in 2.4, 0x40 means grouped, 0x08 compressed and 0x04 encrypted. Skipped frames
        // must be stepped over by their size so that the readable frame behind them is found.
        QTest::newRow("2.3 compressed frame skipped")
            << T::id3Tag(3, uslt(3, garbage, 0x80) + plain) << "plain";
        QTest::newRow("2.3 encrypted frame skipped") << T::id3Tag(3, uslt(3, "\x80" + garbage, 0x40) + plain)
                                                     << "plain";
        // The group byte stands before the content; left in place, the 5 would be taken for the
        // text encoding.
        QTest::newRow("2.3 group byte stripped") << T::id3Tag(3, uslt(3, "\x05" + utf8Lyrics("grouped"), 0x20))
                                                 << "grouped";
        QTest::newRow("2.4 compressed frame skipped")
            << T::id3Tag(4, uslt(4, garbage, 0x08 | 0x01) + uslt(4, utf8Lyrics("plain"))) << "plain";
        QTest::newRow("2.4 encrypted frame skipped")
            << T::id3Tag(4, uslt(4, "\x80" + garbage, 0x04) + uslt(4, utf8Lyrics("plain"))) << "plain";
        // Chosen for its FF bytes. The mark is FF FE and each ÿ is FF 00 in little-endian order,
        // and both pairs get an extra zero byte from unsynchronisation. If that isn't undone, the
        // text comes out garbled.
        const QByteArray wide = T::lyricsContent(1, kBomLE + kZero2, kBomLE + utf16("ÿÿ wide", false));
        QTest::newRow("2.4 data length indicator stripped")
            << T::id3Tag(4, uslt(4, T::synchsafe(quint32(wide.size())) + wide, 0x01)) << "ÿÿ wide";
        // The extra fields stand in a fixed order, group byte first and the four length bytes
        // second, so five bytes precede the encoding.
        QTest::newRow("2.4 group byte and data length indicator")
            << T::id3Tag(4, uslt(4, "\x07" + T::synchsafe(quint32(wide.size())) + wide, 0x40 | 0x01)) << "ÿÿ wide";
        QTest::newRow("2.4 frame unsynchronised") << T::id3Tag(4, uslt(4, T::unsynchronise(wide), 0x02))
                                                  << "ÿÿ wide";
        // The indicator gives the size after resynchronisation, wide.size(), which is smaller than
        // the number of bytes stored here. It must not be used as the stored length.
        QTest::newRow("2.4 unsynchronised with a data length indicator")
            << T::id3Tag(4, uslt(4, T::synchsafe(quint32(wide.size())) + T::unsynchronise(wide), 0x02 | 0x01))
            << "ÿÿ wide";
        // Only the tag's flag is set, not the frame's. In 2.4 the frame header stays as it is and
        // its size counts the stored bytes, so each frame's content is resynchronised by itself.
        QTest::newRow("2.4 whole tag unsynchronised")
            << T::id3Tag(4, uslt(4, T::unsynchronise(wide)), 0x80) << "ÿÿ wide";
        // Before 2.4 frame sizes count resynchronised bytes: the picture-like
        // frame in front is 4 bytes long but stored as 8.
        QTest::newRow("2.3 whole tag unsynchronised")
            << T::id3Tag(3, T::unsynchronise(T::id3Frame(3, "PRIV", "\xFF\xFF\xFF\xFF"_ba) + uslt(3, wide)), 0x80)
            << "ÿÿ wide";
        // The PIC size counts two bytes but more are stored. A scan that stepped over the stored
        // bytes by that size would land inside this frame and miss the lyrics.
        QTest::newRow("2.2 whole tag unsynchronised")
            << T::id3Tag(2, T::unsynchronise(T::id3Frame(2, "PIC", "\xFF\xFF"_ba) + uslt(2, wide)), 0x80)
            << "ÿÿ wide";

        // Headers and sizes.
        QTest::newRow("2.3 extended header") << T::id3Tag(3, T::bigEndian(6, 4) + QByteArray(6, '\0') + plain, 0x40)
                                             << "plain";
        // In 2.3 the size leaves out its own four bytes, and at least six must follow. A smaller
        // value makes the whole tag unusable, although a lyrics frame stands right behind it.
        QTest::newRow("2.3 extended header too small")
            << T::id3Tag(3, T::bigEndian(5, 4) + QByteArray(5, '\0') + plain, 0x40) << "";
        QTest::newRow("2.3 extended header larger than the tag")
            << T::id3Tag(3, T::bigEndian(100000, 4) + plain, 0x40) << "";
        // In 2.4 the size is synchsafe and includes itself: 6 is the four size bytes plus the two
        // that follow.
        QTest::newRow("2.4 extended header")
            << T::id3Tag(4, T::synchsafe(6) + "\x01\x00"_ba + uslt(4, utf8Lyrics("x4")), 0x40) << "x4";
        // A synchsafe byte uses only its lower seven bits. Masking 0x86 would give the valid size
        // 6 and reveal the frame, so the empty result shows that the top bit is refused, not
        // ignored.
        QTest::newRow("2.4 extended header with a top bit")
            << T::id3Tag(4, "\x00\x00\x00\x86\x01\x00"_ba + uslt(4, utf8Lyrics("x4")), 0x40) << "";
        // The same header bit 0x40 that announces an extended header in 2.3 and 2.4 means
        // compression in 2.2.
        QTest::newRow("2.2 compression flag: not read") << T::id3Tag(2, uslt(2, utf8Lyrics("no")), 0x40) << "";
        QTest::newRow("version 5") << T::id3Tag(5, uslt(4, utf8Lyrics("no"))) << "";
        QTest::newRow("tag size with a top bit") << "ID3\x03\x00\x00\x00\x00\x00\x80"_ba + plain << "";
        // Cuts the file in the middle of the tag, so the size in the header promises more than
        // there is.
        QTest::newRow("tag longer than the file") << T::id3Tag(3, plain).left(20) << "";
        QTest::newRow("frame size past the tag") << T::id3Tag(3, T::id3Frame(3, "USLT", utf8Lyrics("x"), 0, 1000))
                                                 << "";
        // Added to an offset in 32 bits this size would wrap around, 10 + 0xFFFFFFFF = 9, and
        // appear to fit. The comparison with the tag's end has to hold for it as well.
        QTest::newRow("2.3 frame size 0xFFFFFFFF")
            << T::id3Tag(3, T::id3Frame(3, "USLT", utf8Lyrics("x"), 0, 0xFFFFFFFF)) << "";
        // Read as a plain number the size is 128, and the 200 bytes of filler leave enough room
        // for it. The top bit alone is the reason for the refusal.
        QTest::newRow("2.4 frame size with a top bit")
            << T::id3Tag(4, "USLT\x00\x00\x00\x80\x00\x00"_ba + utf8Lyrics("x") + QByteArray(200, 'p')) << "";
        // A zero byte where a frame id should start means padding, so the frame behind it is out
        // of reach.
        QTest::newRow("padding ends the scan") << T::id3Tag(3, QByteArray(16, '\0') + plain) << "";
        QTest::newRow("ID3 data that is not at the start") << "junk"_ba + T::id3Tag(3, plain) << "";
        QTest::newRow("a file starting with ID3 is never read as FLAC")
            << T::id3Tag(3, T::id3Frame(3, "TIT2", "\3t")) + flac({comments({"LYRICS=flac"})}) << "";
    }

    void id3Bytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, lyrics);
        // The row's name makes the file recognisable in the directory.
        const QString path = writeFile(QStringLiteral("id3-%1.bin").arg(QTest::currentDataTag()), file);
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(path), lyrics);
    }

    void flacBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("lyrics");
        // 34 bytes is the fixed length of a stream info block. Most rows leave it out, as the
        // search doesn't insist on it.
        const QByteArray streamInfo = T::flacBlock(0, QByteArray(34, '\0'), false);
        QTest::newRow("after stream info") << flac({streamInfo, comments({"LYRICS=a"})}) << "a";
        QTest::newRow("empty key ignored") << flac({comments({"=text"})}) << "";
        QTest::newRow("spaces around the key") << flac({comments({" LYRICS =x"})}) << "x";
        // The last field wins only if it has text, so a blank one doesn't erase the earlier value.
        QTest::newRow("blank value is no lyrics") << flac({comments({"LYRICS=a", "LYRICS=   "})}) << "a";
        QTest::newRow("other fields only") << flac({comments({"TITLE=t", "ARTIST=a"})}) << "";
        // Neither a comment block without lyrics nor a block of another type ends the search while
        // the last-block flag is unset.
        QTest::newRow("next block after one without lyrics")
            << flac({comments({"TITLE=t"}, false), T::flacBlock(1, QByteArray(10, '\0'), false),
                     comments({"LYRICS=later"})})
            << "later";
        QTest::newRow("the block marked last ends the search")
            << flac({comments({"TITLE=t"}, true), comments({"LYRICS=after the end"})}) << "";
        // The block isn't marked last and good lyrics follow, yet the search gives up: a comment
        // block that contradicts its own length ends it.
        QTest::newRow("vendor length past the block ends the search")
            << flac({T::flacBlock(4, T::littleEndian32(500) + "abc", false), comments({"LYRICS=x"})}) << "";
        QTest::newRow("no room for the comment count")
            << flac({T::flacBlock(4, T::littleEndian32(2) + "ab"_ba, true)}) << "";
        // The count is not believed: comments are read until the block runs out. The single entry,
        // eight bytes long, is still used.
        QTest::newRow("comment count beyond the block")
            << flac({T::flacBlock(4, T::littleEndian32(0) + T::littleEndian32(100000) + T::littleEndian32(8)
                                         + "LYRICS=c", true)})
            << "c";
        // Overwrites the count at offset 4 with 2 and then appends a second entry by hand. Its
        // length points far past the block, which stops the reading but keeps what was found
        // before.
        QTest::newRow("a comment past the block stops the block")
            << flac({T::flacBlock(4, T::vorbisComment({"LYRICS=kept"}, "").replace(4, 4, T::littleEndian32(2))
                                         + T::littleEndian32(0x7FFFFFFF) + "LYRICS=lost", true)})
            << "kept";
        // The header still promises the full length, so the block is refused as a whole even
        // though the cut is only two bytes.
        QTest::newRow("block longer than the file") << flac({comments({"LYRICS=x"})}).chopped(2) << "";
        // A block header has four bytes; here two are left.
        QTest::newRow("truncated block header") << "fLaC\x84\x00"_ba << "";
        QTest::newRow("no fLaC") << "fLaX"_ba + comments({"LYRICS=x"}) << "";
        // At most 64 blocks are looked at. With 63 in front the comment block is the last one
        // within the limit; the row after the next list puts it one further.
        QList<QByteArray> blocks63(63, T::flacBlock(1, QByteArray(4, '\0'), false));
        QTest::newRow("comment as the 64th block") << flac(blocks63 + QList<QByteArray>{comments({"LYRICS=64"})})
                                                   << "64";
        QList<QByteArray> blocks64(64, T::flacBlock(1, QByteArray(4, '\0'), false));
        QTest::newRow("comment as the 65th block is not reached")
            << flac(blocks64 + QList<QByteArray>{comments({"LYRICS=65"})}) << "";
    }

    void flacBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, lyrics);
        const QString path = writeFile(QStringLiteral("flac-%1.bin").arg(QTest::currentDataTag()), file);
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(path), lyrics);
    }

    void lyricsBehindAPictureNearTheBlockLimit()
    {
        // A block's length field has 24 bits, so 0xFFFFFF is its maximum. Eight bytes less stays
        // within it and forces the reader to pass almost 16 MiB before the lyrics.
        const QByteArray picture(0xFFFFFF - 8, '\x5A');
        const QString path = writeFile("bigpicture.flac", flac({T::flacBlock(0, QByteArray(34, '\0'), false),
                                                                T::flacBlock(6, picture, false),
                                                                comments({"LYRICS=behind 16 MiB"})}));
        // Guards the fixture itself: 4 bytes of marker, 4 + 34 of stream info, 4 of picture
        // header, the picture and the comment block. If the file came out shorter, the next check
        // would prove nothing.
        QCOMPARE(QFileInfo(path).size(), 4 + 38 + 4 + picture.size() + comments({"LYRICS=behind 16 MiB"}).size());
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(path), QStringLiteral("behind 16 MiB"));
    }

    // A header that claims 60 MiB is refused before anything of the tag is
    // read, even though the lyrics frame is right there; under the limit the
    // same file is read.
    void oversizedTagIsRefused_data()
    {
        QTest::addColumn<quint32>("claimed");
        QTest::addColumn<QString>("lyrics");
        QTest::newRow("60 MiB") << quint32(60 * 1024 * 1024) << "";
        QTest::newRow("one byte over 50 MiB") << quint32(EmbeddedLyrics::kMaxId3TagSize + 1) << "";
        // The limit is inclusive. This row also shows that the frame is readable, so the empty
        // results above come from the size alone.
        QTest::newRow("exactly 50 MiB") << quint32(EmbeddedLyrics::kMaxId3TagSize) << "found";
    }

    void oversizedTagIsRefused()
    {
        QFETCH(quint32, claimed);
        QFETCH(QString, lyrics);
        // The tag size is written by hand because it has to differ from the real length of the
        // frames behind it.
        const QByteArray head = "ID3\x04\x00\x00"_ba + T::synchsafe(claimed) + uslt(4, utf8Lyrics("found"));
        const QString path = writeFile(QStringLiteral("big-%1.mp3").arg(claimed), head);
        QFile f(path);
        // Makes the file as long as the header claims, ten header bytes included. Otherwise the
        // tag would be refused for exceeding the file, and the size limit would not be tested.
        QVERIFY(f.resize(10 + qint64(claimed) + 1024)); // sparse: zeros read as padding
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(path), lyrics);
    }

    void unusablePaths()
    {
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(QString()), QString());
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(m_dir.filePath("missing.mp3")), QString());
        // A directory with a fitting suffix exists but has no content to read.
        QVERIFY(QDir(m_dir.path()).mkpath("folder.mp3"));
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(m_dir.filePath("folder.mp3")), QString());
        // Three bytes match the start of a tag but fall short of its ten-byte header.
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(writeFile("short.mp3", "ID3")), QString());
        // A named pipe would block the reading thread: it is no regular file.
        const QString fifo = m_dir.filePath("pipe.mp3");
        // mkfifo takes the path in the file system's encoding, which encodeName supplies; the
        // temporary byte array lives until the call has returned.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(EmbeddedLyrics::readEmbeddedLyricsText(fifo), QString());
    }
};

// Creates a QCoreApplication but needs no display.
QTEST_GUILESS_MAIN(TestEmbeddedLyrics)
#include "tst_embeddedlyrics.moc"
