/*
 * Checks how a song's quality tier is derived from a bit rate, a service's quality key, file
 * contents, a file name or HTTP response data, and how a tier is then labelled. The helpers build
 * WAV, FLAC, ID3 and MPEG headers byte by byte, so single fields can be made wrong on purpose. The
 * probing rows follow an order of evidence: a usable container header decides first, then an MPEG
 * frame found by scanning, then the name's suffix. Measurements that could not be made are
 * reported as 0.
 */
#include "playback/AudioQuality.h"

#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace AudioQuality;

// Lets Tier be stored in a QVariant, which the test data columns rely on. The macro has to stand
// at global scope, hence before the unnamed namespace.
Q_DECLARE_METATYPE(AudioQuality::Tier)

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(VZ_TEST_DATA_DIR "/playback/") + QLatin1String(name);
}

// WAV stores its numbers with the low byte first, whatever the order of the machine running the
// test.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Builds one RIFF chunk: id, size, data, and a zero byte after odd-sized data, which the size does
// not count. The default 0xFFFFFFFF stands for the real size; another value makes the chunk lie
// about its length.
QByteArray chunk(const QByteArray& id, const QByteArray& data, quint32 claimedSize = 0xFFFFFFFF)
{
    QByteArray c = id + le32(claimedSize == 0xFFFFFFFF ? quint32(data.size()) : claimedSize) + data;
    if (data.size() % 2)
        c += '\0';
    return c;
}

// These are the 16 bytes of a PCM format chunk: format 1, 2 channels, sample rate, byte rate,
// block size 4, bit depth. The block size stays 4 at other depths, and the byte rate is free to
// contradict the rest.
QByteArray fmtData(quint32 sampleRate, quint32 byteRate, quint16 bits)
{
    return le16(1) + le16(2) + le32(sampleRate) + le32(byteRate) + le16(4) + le16(bits);
}

// The RIFF size covers the four bytes of "WAVE" as well as the chunks, hence the + 4.
QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

// Builds 42 bytes: the marker, a 4-byte block header and a 34-byte STREAMINFO body. The body keeps
// its size whatever `length` claims, so a wrong claim can be tested.
QByteArray flacHead(quint32 sampleRate, int bits, int blockType = 0, quint32 length = 34)
{
    QByteArray d = "fLaC";
    // The top bit marks the last metadata block; the lower seven hold the block type, 0 being
    // STREAMINFO.
    d += char(0x80 | blockType);
    d += char(length >> 16);
    d += char(length >> 8);
    d += char(length);
    QByteArray info(34, '\0');
    // The sample rate fills 20 bits from byte 10 on: 44100 is 0xAC44, stored as 0x0A, 0xC4 and the
    // upper half of byte 12.
    info[10] = char(sampleRate >> 12);
    info[11] = char(sampleRate >> 4);
    // Below the rate come three bits for channels minus one, here 1 for stereo, then the top bit
    // of depth minus one. At 24 bits that is 23, binary 10111: a 1 goes here and 0111 into the
    // upper half of byte 13.
    info[12] = char(((sampleRate & 0x0F) << 4) | (1 << 1) | (((bits - 1) >> 4) & 1));
    info[13] = char(((bits - 1) & 0x0F) << 4);
    return d + info;
}

// The size is written seven bits to a byte, so no size byte has its top bit set: 5000 is 39 * 128
// + 8 and ends in the bytes 39 and 8. It does not count these ten header bytes.
QByteArray id3(quint32 size)
{
    QByteArray h = "ID3";
    h += char(3);
    h += char(0);
    h += char(0);
    h += char((size >> 21) & 0x7F);
    h += char((size >> 14) & 0x7F);
    h += char((size >> 7) & 0x7F);
    h += char(size & 0x7F);
    return h;
}

// An MPEG frame header with bit-rate index 11 (192 kbit/s in Layer III).
const QByteArray kFrame192 = QByteArray::fromHex("fffbb064") + QByteArray(16, '\0');

} // namespace

class TestAudioQuality : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Inputs from 64 to 4000 are read as kbit/s and multiplied by 1000; other positive ones are
    // already bit/s. So 4000 becomes 4000000 and is HiRes, while 4001 stays a tiny rate and is
    // Standard. The tiers then change at 160000, 320000, 441000 and 2000000, each limit belonging
    // to the higher tier.
    void bitrateRule_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("normalized");
        QTest::addColumn<Tier>("tier");
        QTest::newRow("320 taken as kbit/s") << 320 << 320000 << VeryHigh;
        QTest::newRow("64 lowest kbit/s") << 64 << 64000 << Standard;
        QTest::newRow("4000 highest kbit/s") << 4000 << 4000000 << HiRes;
        QTest::newRow("63 taken as bit/s") << 63 << 63 << Standard;
        QTest::newRow("4001 taken as bit/s") << 4001 << 4001 << Standard;
        QTest::newRow("128000") << 128000 << 128000 << Standard;
        QTest::newRow("159999") << 159999 << 159999 << Standard;
        QTest::newRow("160000") << 160000 << 160000 << High;
        QTest::newRow("192000") << 192000 << 192000 << High;
        QTest::newRow("319999") << 319999 << 319999 << High;
        QTest::newRow("440999") << 440999 << 440999 << VeryHigh;
        QTest::newRow("441000") << 441000 << 441000 << Lossless;
        QTest::newRow("CD rate") << 44100 * 16 * 2 << 1411200 << Lossless;
        QTest::newRow("1999999") << 1999999 << 1999999 << Lossless;
        QTest::newRow("2000000") << 2000000 << 2000000 << HiRes;
        QTest::newRow("zero") << 0 << 0 << Undetermined;
        // A negative rate is normalized to 0, so it counts as unknown like zero itself.
        QTest::newRow("negative") << -5 << 0 << Undetermined;
    }

    void bitrateRule()
    {
        QFETCH(int, input);
        QFETCH(int, normalized);
        QFETCH(Tier, tier);
        QCOMPARE(normalizeBitrateBps(input), normalized);
        QCOMPARE(tierFromBitrateBps(input), tier);
    }

    // Outer blanks and letter case are ignored, but inner blanks have to match exactly. "mq" gives
    // VeryHigh although the icon named MQ belongs to High, so keys and icon names must not be used
    // for each other.
    void apiQualityKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Tier>("tier");
        QTest::newRow("lq") << "lq" << Standard;
        QTest::newRow("standard") << "standard" << Standard;
        QTest::newRow("padded HQ") << " HQ " << VeryHigh;
        QTest::newRow("mq") << "mq" << VeryHigh;
        QTest::newRow("sq") << "sq" << Lossless;
        QTest::newRow("lossless") << "lossless" << Lossless;
        QTest::newRow("hires") << "hires" << HiRes;
        QTest::newRow("Hi-Res") << "Hi-Res" << HiRes;
        QTest::newRow("dolby") << "Dolby" << Dolby;
        QTest::newRow("atmos") << "atmos" << Dolby;
        QTest::newRow("dolby atmos") << "dolby atmos" << Dolby;
        QTest::newRow("chinese") << QStringLiteral("杜比") << Dolby;
        QTest::newRow("inner blank is no match") << "dolby  atmos" << Undetermined;
        QTest::newRow("flac") << "flac" << Undetermined;
        QTest::newRow("empty") << "" << Undetermined;
    }

    void apiQualityKeys()
    {
        QFETCH(QString, key);
        QFETCH(Tier, tier);
        QCOMPARE(tierFromApiQuality(key), tier);
    }

    void badgeTables()
    {
        struct Row { Tier tier; const char* label; const char* icon; const char* light; const char* dark; };
        const Row rows[] = {
            {Standard, "标准", "LQ", "#8b93a1", "#9aa3b2"},
            {High, "高清", "MQ", "#4a9ec9", "#5cb4e0"},
            {VeryHigh, "极高", "HQ", "#3fae7d", "#4fc38e"},
            {Lossless, "无损", "SQ", "#d99a2b", "#e8b04a"},
            {HiRes, "Hi-Res", "HiRes", "#e0567a", "#ff6f93"},
            {Dolby, "杜比", "Dolby", "#2f6fed", "#6f9bff"},
        };
        for (const Row& r : rows) {
            QCOMPARE(tierShortName(r.tier), QString::fromUtf8(r.label));
            QCOMPARE(tierIconName(r.tier), QString::fromLatin1(r.icon));
            QCOMPARE(tierColor(r.tier, false), QColor(r.light));
            QCOMPARE(tierColor(r.tier, true), QColor(r.dark));
            QCOMPARE(tierColor(r.tier, true).alpha(), 255);
        }
        // None of these values has a row above. They get no label, colour or tooltip, even with
        // full measurements, yet still an icon name, HQ.
        for (int v : {0, -1, 7, 100}) {
            const Tier t = static_cast<Tier>(v);
            QVERIFY(tierShortName(t).isEmpty());
            QCOMPARE(tierIconName(t), QStringLiteral("HQ"));
            QVERIFY(!tierColor(t, false).isValid());
            QVERIFY(!tierColor(t, true).isValid());
            QVERIFY(tierTooltip(t, {Lossless, 1411200, 44100, 16}).isEmpty());
        }
    }

    void tooltip()
    {
        // Rates are cut, not rounded, to whole kbps: 1411200 shows as 1411, and 192999 further
        // down as 192. Sample rates keep one decimal, and parts measured as 0 are left out.
        QCOMPARE(tierTooltip(Lossless, {Lossless, 1411200, 44100, 16}),
                 QStringLiteral("无损 · 1411 kbps · 44.1 kHz · 16 bit"));
        QCOMPARE(tierTooltip(Lossless, {}), QStringLiteral("无损"));
        // The label follows the argument, not the record's own tier.
        QCOMPARE(tierTooltip(HiRes, {Standard, 0, 96000, 0}), QStringLiteral("Hi-Res · 96.0 kHz"));
        QCOMPARE(tierTooltip(High, {High, 192999, 0, 0}), QStringLiteral("高清 · 192 kbps"));
    }

    void visibleAndDefinitive()
    {
        // Only the tier is replaced by VeryHigh; the distinct values 5, 6 and 7 show that the
        // measurements pass through in their places.
        const ProbeResult shown = ensureVisibleTier({Undetermined, 5, 6, 7});
        QCOMPARE(shown.tier, VeryHigh);
        QCOMPARE(shown.bitrateBps, 5);
        QCOMPARE(shown.sampleRate, 6);
        QCOMPARE(shown.bitDepth, 7);
        QCOMPARE(ensureVisibleTier({Standard, 0, 0, 0}).tier, Standard);

        QVERIFY(!isDefinitiveProbe({}));
        QVERIFY(!isDefinitiveProbe({Undetermined, 320000, 44100, 16}));
        // VeryHigh is also what an unknown suffix yields, so without a measurement it settles
        // nothing. One measured field is enough to change that, while Lossless counts without one.
        QVERIFY(!isDefinitiveProbe({VeryHigh, 0, 0, 0}));
        QVERIFY(isDefinitiveProbe({VeryHigh, 320000, 0, 0}));
        QVERIFY(isDefinitiveProbe({Standard, 0, 0, 8}));
        QVERIFY(isDefinitiveProbe({Lossless, 0, 0, 0}));
    }

    void probeRealFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Tier>("tier");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("bitDepth");
        // For FLAC the expected rate is that of the unpacked sound, 44100 * 16 * 2 = 1411200, not
        // that of the compressed file. WAV reaches the same number from its byte rate, 176400 * 8.
        QTest::newRow("flac 44.1/16") << fixture("flac-44100-16.flac") << Lossless << 44100 * 16 * 2 << 44100 << 16;
        QTest::newRow("flac 96/24") << fixture("flac-96000-24.flac") << HiRes << 96000 * 24 * 2 << 96000 << 24;
        QTest::newRow("wav 44.1/16") << fixture("wav-44100-16.wav") << Lossless << 176400 * 8 << 44100 << 16;
        // The ID3 tag holds a UTF-16 byte-order mark (FF FE) that looks like a
        // frame header; only skipping the tag finds the real 192 kbit/s frame.
        QTest::newRow("mp3 behind ID3") << fixture("mp3-192-id3.mp3") << High << 192000 << 0 << 0;
    }

    void probeRealFiles()
    {
        QFETCH(QString, path);
        QFETCH(Tier, tier);
        QFETCH(int, bitrate);
        QFETCH(int, sampleRate);
        QFETCH(int, bitDepth);
        // Reading the file, its bytes without a name, and the initial guess have to agree, so for
        // these files the contents decide and not the suffix.
        for (const ProbeResult& r : {probeFile(path), probeBuffer(TestFiles::read(path), QString()),
                                     guessInitialTier(true, path)}) {
            QCOMPARE(r.tier, tier);
            QCOMPARE(r.bitrateBps, bitrate);
            QCOMPARE(r.sampleRate, sampleRate);
            QCOMPARE(r.bitDepth, bitDepth);
        }
        // With false as first argument the same path is not probed at all.
        QCOMPARE(guessInitialTier(false, path).tier, Undetermined);
    }

    void probeCraftedHeaders_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<Tier>("tier");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("bitDepth");

        QTest::newRow("flac 48/24") << flacHead(48000, 24) << "" << HiRes << 48000 * 24 * 2 << 48000 << 24;
        // The depth is reported as 8 but counted as 16 in the rate, which keeps the result at
        // 1411200 and so Lossless.
        QTest::newRow("flac 8 bit counts as 16") << flacHead(44100, 8) << "" << Lossless << 44100 * 16 * 2 << 44100 << 8;
        // From here on the FLAC header is unusable in one way per row. The result then matches the
        // hint's suffix with nothing measured, which shows that no half-read header values leak
        // through.
        QTest::newRow("flac rate 0 goes on") << flacHead(0, 16) << "x.ogg" << High << 0 << 0 << 0;
        QTest::newRow("flac first block not STREAMINFO") << flacHead(44100, 16, 4) << "x.opus" << High << 0 << 0 << 0;
        QTest::newRow("flac block too short") << flacHead(44100, 16, 0, 17) << "x.mp3" << VeryHigh << 0 << 0 << 0;
        QTest::newRow("flac block longer than data") << flacHead(44100, 16, 0, 35) << "x.wav" << Lossless << 0 << 0 << 0;
        // One byte short of the 42 needed; with no hint either, the tier ends at VeryHigh.
        QTest::newRow("flac truncated") << flacHead(44100, 16).left(41) << "" << VeryHigh << 0 << 0 << 0;

        const QByteArray pcm(8, '\0');
        // Without a byte rate the tier comes from depth and sample rate: 8 bits give VeryHigh, 16
        // bits at 44100 Lossless, and either 96000 or 24 bits HiRes. The bit rate stays 0.
        QTest::newRow("wav byte rate 0, 8 bit") << riff(chunk("fmt ", fmtData(44100, 0, 8)) + chunk("data", pcm))
                                                << "" << VeryHigh << 0 << 44100 << 8;
        QTest::newRow("wav byte rate 0, 16 bit") << riff(chunk("fmt ", fmtData(44100, 0, 16)) + chunk("data", pcm))
                                                 << "" << Lossless << 0 << 44100 << 16;
        QTest::newRow("wav byte rate 0, 96k") << riff(chunk("fmt ", fmtData(96000, 0, 16)) + chunk("data", pcm))
                                              << "" << HiRes << 0 << 96000 << 16;
        QTest::newRow("wav byte rate 0, 24 bit") << riff(chunk("fmt ", fmtData(48000, 0, 24)) + chunk("data", pcm))
                                                 << "" << HiRes << 0 << 48000 << 24;
        // The 5-byte chunk is followed by a padding byte; a walk that ignored it would look for
        // "fmt " one byte early. Here 144000 * 8 = 1152000 decides, so 24 bits give Lossless, not
        // HiRes as with byte rate 0.
        QTest::newRow("wav fmt after odd-sized chunk")
            << riff(chunk("LIST", QByteArray(5, 'x')) + chunk("fmt ", fmtData(48000, 144000, 24)))
            << "" << Lossless << 1152000 << 48000 << 24;
        // A format chunk of 14 bytes ends before the bit depth, so it is passed over and the next
        // one is used.
        QTest::newRow("wav short fmt skipped, next decides")
            << riff(chunk("fmt ", QByteArray(14, '\0')) + chunk("fmt ", fmtData(44100, 176400, 16)))
            << "" << Lossless << 1411200 << 44100 << 16;
        // 0xFFFFFFF0 * 8 does not fit an int, so the rate is held at the largest int and still
        // lands in HiRes.
        QTest::newRow("wav huge byte rate stays positive")
            << riff(chunk("fmt ", fmtData(44100, 0xFFFFFFF0u, 16)) + chunk("data", pcm))
            << "" << HiRes << std::numeric_limits<qint32>::max() << 44100 << 16;
        // The claimed size reaches past the data, which ends the chunk walk. The frame scan then
        // finds 192 kbit/s, and that outranks the .flac hint.
        QTest::newRow("wav chunk runs past data, frame scan")
            << riff(chunk("LIST", QByteArray(24, '\0'), 0x7FFFFFFF) + kFrame192)
            << "x.flac" << High << 192000 << 0 << 0;
        // The format fields are complete, but the claimed size disqualifies the chunk. It lies so
        // near the 32-bit limit that adding an offset in 32 bits could wrap round and seem to fit.
        QTest::newRow("wav chunk runs past data, suffix")
            << riff(chunk("fmt ", fmtData(44100, 176400, 16), 0xFFFFFFF0u) + QByteArray(8, '\0'))
            << "a/b.FLAC" << Lossless << 0 << 0 << 0;

        // The tag body is 3 + 17 = 20 bytes, exactly what its header claims, so the scan starts at
        // the real frame.
        QTest::newRow("frame behind ID3 tag") << id3(20) + QByteArray::fromHex("fffe46") + QByteArray(17, 'x') + kFrame192
                                              << "" << High << 192000 << 0 << 0;
        // The same decoy bytes, but the tag claims more than there is and is not skipped. The scan
        // then takes the decoy for a header and reports 56000.
        QTest::newRow("ID3 longer than data not skipped")
            << id3(5000) + QByteArray::fromHex("fffe46") + QByteArray(17, 'x') << "" << Standard << 56000 << 0 << 0;
        // Four headers in a row: rate index 0 is free format, index 15 is invalid, and the third
        // has the reserved sample rate. Only the last is usable, with index 9 for 128 kbit/s.
        QTest::newRow("free, bad and reserved-rate headers skipped")
            << QByteArray::fromHex("fffb0000fffbf000fffbec00fffb9000") + QByteArray(8, '\0') << "" << Standard << 128000 << 0 << 0;
        // The scan needs data beyond the four header bytes; this is why kFrame192 carries 16 zero
        // bytes after its own.
        QTest::newRow("header in last 4 bytes not read") << QByteArray(10, 'x') + QByteArray::fromHex("fffbb064")
                                                         << "s.ac3" << Dolby << 0 << 0 << 0;
        QTest::newRow("garbage, no hint") << QByteArray("not audio at all") << "" << VeryHigh << 0 << 0 << 0;
    }

    void probeCraftedHeaders()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, hint);
        QFETCH(Tier, tier);
        QFETCH(int, bitrate);
        QFETCH(int, sampleRate);
        QFETCH(int, bitDepth);
        const ProbeResult r = probeBuffer(data, hint);
        QCOMPARE(r.tier, tier);
        QCOMPARE(r.bitrateBps, bitrate);
        QCOMPARE(r.sampleRate, sampleRate);
        QCOMPARE(r.bitDepth, bitDepth);
    }

    // The suffix is compared without regard to case. An unknown or absent one still gives
    // VeryHigh, as long as there is a name.
    void suffixFallback_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Tier>("tier");
        QTest::newRow("wav") << "a.wav" << Lossless;
        QTest::newRow("FLAC upper") << "a.FLAC" << Lossless;
        QTest::newRow("mp3") << "a.mp3" << VeryHigh;
        QTest::newRow("m4a") << "a.m4a" << VeryHigh;
        QTest::newRow("aac") << "a.aac" << VeryHigh;
        QTest::newRow("ogg") << "a.ogg" << High;
        QTest::newRow("oga") << "a.oga" << High;
        QTest::newRow("wma") << "a.wma" << High;
        QTest::newRow("opus") << "a.opus" << High;
        QTest::newRow("ac3") << "a.ac3" << Dolby;
        QTest::newRow("ec3") << "a.ec3" << Dolby;
        QTest::newRow("eac3") << "a.eac3" << Dolby;
        QTest::newRow("thd") << "a.thd" << Dolby;
        QTest::newRow("truehd") << "a.truehd" << Dolby;
        QTest::newRow("mlp") << "a.mlp" << Dolby;
        QTest::newRow("unknown") << "a.xyz" << VeryHigh;
        QTest::newRow("none") << "noext" << VeryHigh;
    }

    void suffixFallback()
    {
        QFETCH(QString, name);
        QFETCH(Tier, tier);
        // Empty data: the suffix alone decides, and nothing is measured.
        const ProbeResult empty = probeBuffer(QByteArray(), name);
        QCOMPARE(empty.tier, tier);
        QCOMPARE(empty.bitrateBps, 0);
        // A local file whose header says nothing falls back to its suffix too.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // A run of 'z' holds no container marker and no frame header, so reading the file adds
        // nothing to the suffix.
        QVERIFY(TestFiles::write(path, QByteArray(100, 'z')));
        QCOMPARE(probeFile(path).tier, tier);
    }

    void probeFileEdges()
    {
        // With neither data nor name there is nothing to go by, unlike a name without a suffix,
        // which gives VeryHigh.
        QCOMPARE(probeBuffer(QByteArray(), QString()).tier, Undetermined);
        QTemporaryDir dir;
        QCOMPARE(probeFile(dir.filePath(QStringLiteral("missing.flac"))).tier, Undetermined);
        QCOMPARE(probeFile(dir.path()).tier, Undetermined); // a folder is no file
        QCOMPARE(guessInitialTier(true, QString()).tier, Undetermined);
        const QString empty = dir.filePath(QStringLiteral("empty.wav"));
        QVERIFY(TestFiles::write(empty, QByteArray()));
        // The file exists but is empty, so its suffix counts; the missing .flac above gets no such
        // credit.
        QCOMPARE(probeFile(empty).tier, Lossless);
        // Only the first 64 KiB are read: a frame header beyond them is not found.
        const QString late = dir.filePath(QStringLiteral("late.ogg"));
        // The frame starts at the first byte that is not read. A 192 kbit/s frame and the .ogg
        // suffix both mean High, so only the bit rate, 0 against 192000, tells the two ways apart.
        QVERIFY(TestFiles::write(late, QByteArray(int(kProbeFileBytes), 'x') + kFrame192));
        QCOMPARE(probeFile(late).tier, High);
        QCOMPARE(probeFile(late).bitrateBps, 0);
        QCOMPARE(probeBuffer(TestFiles::read(late), late).bitrateBps, 192000);
    }

    // The average rate is length * 8 / duration: 8000000 bytes over 200 seconds give 320000. It
    // outranks the content type when length and duration are positive and the result is a usable
    // int; otherwise the type decides and the rate is 0.
    void httpHint_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("duration");
        QTest::addColumn<Tier>("tier");
        QTest::addColumn<int>("bitrate");
        QTest::newRow("mpeg by rate") << "audio/mpeg" << qint64(8000000) << 200 << VeryHigh << 320000;
        QTest::newRow("rate beats type") << "audio/flac" << qint64(1000000) << 100 << Standard << 80000;
        QTest::newRow("lossless rate") << "application/octet-stream" << qint64(35280000) << 200 << Lossless << 1411200;
        // 56000000000 bit/s does not fit an int, so the type decides. In the next row the
        // multiplication by 8 alone would overflow 64 bits.
        QTest::newRow("rate too high") << "AUDIO/MPEG" << qint64(7000000000) << 1 << VeryHigh << 0;
        QTest::newRow("overflowing length") << "audio/aac" << std::numeric_limits<qint64>::max() << 1 << High << 0;
        // 8 bits over 100 seconds come to 0 in whole numbers, which counts as no rate.
        QTest::newRow("rate rounds to 0") << "audio/mp4" << qint64(1) << 100 << High << 0;
        // Types for FLAC and WAV without a rate stay Undetermined, though the suffixes give
        // Lossless. AAC differs as well: High by type, VeryHigh by suffix.
        QTest::newRow("no length, flac") << "audio/FLAC" << qint64(0) << 200 << Undetermined << 0;
        QTest::newRow("no duration, wav") << "audio/x-wav" << qint64(5000) << 0 << Undetermined << 0;
        QTest::newRow("mp3") << "audio/mp3" << qint64(-1) << 10 << VeryHigh << 0;
        QTest::newRow("aac") << "audio/aac" << qint64(0) << 0 << High << 0;
        QTest::newRow("eac3") << "audio/eac3" << qint64(0) << 0 << Dolby << 0;
        QTest::newRow("truehd") << "audio/vnd.dolby.truehd" << qint64(0) << 0 << Dolby << 0;
        QTest::newRow("mlp") << "audio/vnd.dolby.mlp" << qint64(0) << 0 << Dolby << 0;
        QTest::newRow("unknown") << "application/octet-stream" << qint64(0) << 0 << VeryHigh << 0;
    }

    void httpHint()
    {
        QFETCH(QString, type);
        QFETCH(qint64, length);
        QFETCH(int, duration);
        QFETCH(Tier, tier);
        QFETCH(int, bitrate);
        const ProbeResult r = probeHttpHint(type, length, duration);
        QCOMPARE(r.tier, tier);
        QCOMPARE(r.bitrateBps, bitrate);
        // Type, length and duration say nothing about sample rate or depth, so both stay 0 even
        // when a rate was computed.
        QCOMPARE(r.sampleRate, 0);
        QCOMPARE(r.bitDepth, 0);
    }
};

// A core application is enough here: QColor is a plain value and no window is opened.
QTEST_GUILESS_MAIN(TestAudioQuality)
#include "tst_audioquality.moc"
