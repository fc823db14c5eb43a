/*
 * Turns the tail of a local audio file into a read-only stream that starts near a wanted time, so
 * a player need not decode what comes before. The factory looks at the first four bytes and passes
 * the file to the WAV, FLAC or MP3 cutter, which answers with a Slice or with nothing. WAV and
 * FLAC get a rebuilt header ahead of the kept bytes; MP3 gets none. Reads then treat header and
 * file range as one run of bytes. The start may fall a little before the target, and startUs tells
 * where it really is.
 */
#include "playback/AudioFileSlice.h"

#include <QtEndian>

#include <cstring>
#include <optional>

namespace {

// What a cutter hands back: generated header bytes, then the file's bytes from `from` up to but
// not including `end`. startUs is the place of the first kept audio on the whole track's time
// line.
struct Slice
{
    QByteArray head;
    qint64 from = 0;
    qint64 end = 0;
    qint64 startUs = 0;
};

// Gives an empty array for a bad offset, a length of zero or less or a failed seek, and a short
// one near the end of the file, so callers must check the size before they index into it.
QByteArray readAt(QFile& file, qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0 || !file.seek(offset))
        return {};
    return file.read(length);
}

QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

// ---- WAV: any PCM or float data cut at a block boundary --------------------

std::optional<Slice> sliceWav(QFile& file, qint64 targetMs)
{
    const qint64 fileSize = file.size();
    const QByteArray riff = readAt(file, 0, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    QByteArray fmt;
    qint64 pos = 12;
    // The chunk limit bounds the work on a file made of countless tiny chunks. The format chunk
    // must come before the data chunk, because the cut needs its rate and block size.
    for (int i = 0; i < AudioFileSlice::kMaxWavChunks && pos + 8 <= fileSize; ++i) {
        const QByteArray header = readAt(file, pos, 8);
        if (header.size() < 8)
            return std::nullopt;
        // The 32-bit size is widened to 64 bits, so the position sums below cannot wrap.
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 body = pos + 8;
        if (header.startsWith("fmt ")) {
            // Sixteen bytes are the least that hold the fields read further down; the upper bound
            // keeps a damaged size from causing a large read.
            if (size < 16 || size > 1024 || size > fileSize - body)
                return std::nullopt;
            fmt = readAt(file, body, size);
            if (fmt.size() != size)
                return std::nullopt;
        } else if (header.startsWith("data")) {
            if (fmt.isEmpty())
                return std::nullopt;
            const quint16 tag = qFromLittleEndian<quint16>(fmt.constData());
            const quint32 rate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            const quint16 blockAlign = qFromLittleEndian<quint16>(fmt.constData() + 12);
            // Tag 1 is PCM, 3 is float and 0xFFFE the extensible form. A zero rate or block size
            // must be refused here, as both are divisors below.
            if ((tag != 1 && tag != 3 && tag != 0xFFFE) || rate == 0 || blockAlign == 0)
                return std::nullopt;
            // Writers that stream leave the size open (0 or all ones): up to the end then.
            qint64 dataSize = fileSize - body;
            if (size > 0 && size < 0xFFFFFFFFLL)
                dataSize = qMin(dataSize, size);
            const qint64 frames = dataSize / blockAlign;
            // At 44100 Hz with 4-byte blocks, 1500 ms gives frame 66150, which lies 264600 bytes
            // into the data. A target past the end is held to the frame count and leaves an empty
            // but valid data chunk.
            const qint64 startFrame = qBound<qint64>(0, targetMs * rate / 1000, frames);
            Slice slice;
            slice.from = body + startFrame * blockAlign;
            slice.end = body + frames * blockAlign;
            slice.startUs = startFrame * 1000000 / rate;
            const quint32 rest = quint32(slice.end - slice.from);
            // The size is taken before the pad byte is added: the chunk header states the unpadded
            // length, while the RIFF size below counts the padding.
            const quint32 fmtSize = quint32(fmt.size());
            if (fmt.size() % 2)
                fmt.append('\0');
            // The RIFF size covers everything after its own field: 4 bytes for "WAVE", two 8-byte
            // chunk headers, the format and the data. A 16-byte format makes that 36 plus the
            // data, and a header of 44 bytes.
            slice.head = QByteArray("RIFF") + le32(quint32(4 + 8 + fmt.size() + 8) + rest) + QByteArray("WAVEfmt ")
                         + le32(fmtSize) + fmt + QByteArray("data") + le32(rest);
            return slice;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a 5-byte chunk
        // at 12 puts the next one at 26.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

// ---- FLAC: the stream header, then the last frame that starts at or before the target

struct FlacInfo
{
    QByteArray streamInfo; // the 34-byte block
    quint32 rate = 0;
    quint32 minBlock = 0;
    quint32 maxBlock = 0;
    // Zero means the length is unknown, and the upper check on frame positions is then left out.
    qint64 totalSamples = 0;
    qint64 audioStart = 0;
};

// CRC-8 with polynomial 0x07, highest bit first and starting from 0, as FLAC frame headers use it.
// The single byte 0x01 gives 0x07.
quint8 crc8(const uchar* data, int length)
{
    quint8 crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The first sample of the frame whose header starts at `p` (with `available`
// bytes readable there), or -1 when no valid frame header is there.
qint64 flacFrameSample(const uchar* p, qint64 available, const FlacInfo& info)
{
    if (available < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return -1;
    const bool variable = p[1] & 1;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    const int channelCode = p[3] >> 4;
    const int sizeCode = (p[3] >> 1) & 7;
    // These codes are reserved or invalid in FLAC. Refusing them early weeds out most chance
    // matches of the sync bits inside audio data before the CRC is computed.
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1))
        return -1;
    static constexpr quint32 kRates[] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    // Code 0 refers to the stream header's rate and passes. Codes 12 to 14 put the rate in the
    // frame header itself; those bytes are stepped over further down and not compared.
    if (rateCode >= 1 && rateCode <= 11 && kRates[rateCode] != info.rate)
        return -1;
    // The frame or sample number, coded like UTF-8 (up to 7 bytes).
    int n = 0;
    const uchar lead = p[4];
    if (lead < 0x80)
        n = 0;
    else if ((lead & 0xE0) == 0xC0)
        n = 1;
    else if ((lead & 0xF0) == 0xE0)
        n = 2;
    else if ((lead & 0xF8) == 0xF0)
        n = 3;
    else if ((lead & 0xFC) == 0xF8)
        n = 4;
    else if ((lead & 0xFE) == 0xFC)
        n = 5;
    else if (lead == 0xFE)
        n = 6;
    else
        return -1;
    // A frame number takes at most six bytes; only a sample number, used with variable block
    // sizes, may take seven.
    if (!variable && n > 5)
        return -1;
    qint64 at = 5 + n;
    // Makes the two bytes a block size may occupy readable; the CRC byte gets its own check once
    // its place is known.
    if (available < at + 3)
        return -1;
    // The mask keeps the payload bits of the lead byte, and each following byte adds six more. For
    // C4 80, n is 1, the lead gives 4, and 4 * 64 + 0 is 256.
    quint64 number = n == 0 ? lead : (lead & (0x3F >> n));
    for (int i = 0; i < n; ++i) {
        if ((p[5 + i] & 0xC0) != 0x80)
            return -1;
        number = (number << 6) | (p[5 + i] & 0x3F);
    }
    quint32 blockSize = 0;
    // Codes 2 to 5 double from 576 and codes 8 to 15 double from 256, so code 12 means 4096. Codes
    // 6 and 7 store the size less one in one or two bytes after the number, which moves `at` on.
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576u << (blockCode - 2);
    else if (blockCode == 6)
        blockSize = quint32(p[at++]) + 1;
    else if (blockCode == 7) {
        blockSize = ((quint32(p[at]) << 8) | p[at + 1]) + 1;
        at += 2;
    } else
        blockSize = 256u << (blockCode - 8);
    if (rateCode == 12)
        at += 1;
    else if (rateCode == 13 || rateCode == 14)
        at += 2;
    // The CRC covers every header byte before it, so `at` is both the number of bytes to sum and
    // the index of the stored value.
    if (available < at + 1 || crc8(p, int(at)) != p[at])
        return -1;
    if (blockSize > info.maxBlock)
        return -1;
    // With a fixed block size the header counts frames: frame 100 of 4096 samples starts at
    // 409600. The stream's size is preferred to the frame's own because the last frame may be
    // shorter and would give too early a start.
    const qint64 sample = variable ? qint64(number) : qint64(number) * (info.minBlock == info.maxBlock ? info.maxBlock : blockSize);
    if (sample < 0 || (info.totalSamples > 0 && sample >= info.totalSamples))
        return -1;
    return sample;
}

std::optional<FlacInfo> readFlacInfo(QFile& file)
{
    const qint64 fileSize = file.size();
    const QByteArray start = readAt(file, 0, 4 + 4 + 34);
    // The marker must be followed directly by a block of type 0, the stream info; the top bit is
    // masked off as it only flags the last metadata block.
    if (start.size() < 42 || !start.startsWith("fLaC") || (uchar(start.at(4)) & 0x7F) != 0)
        return std::nullopt;
    FlacInfo info;
    info.streamInfo = start.mid(8, 34);
    const auto* s = reinterpret_cast<const uchar*>(info.streamInfo.constData());
    info.minBlock = (quint32(s[0]) << 8) | s[1];
    info.maxBlock = (quint32(s[2]) << 8) | s[3];
    // The rate is 20 bits wide and ends in the middle of a byte: 0A C4 4x gives 0xAC44, or 44100.
    // The sample total below is 36 bits and begins with the low half of s[13].
    info.rate = (quint32(s[10]) << 12) | (quint32(s[11]) << 4) | (s[12] >> 4);
    info.totalSamples = (qint64(s[13] & 0x0F) << 32) | (qint64(s[14]) << 24) | (qint64(s[15]) << 16)
                        | (qint64(s[16]) << 8) | s[17];
    if (info.rate == 0 || info.minBlock < 16 || info.maxBlock < info.minBlock)
        return std::nullopt;
    // Walks the metadata from the first block again, since the stream info may itself carry the
    // last-block flag. Audio starts right after the flagged block.
    qint64 pos = 4;
    for (int i = 0; i < AudioFileSlice::kMaxFlacBlocks; ++i) {
        const QByteArray header = readAt(file, pos, 4);
        if (header.size() < 4)
            return std::nullopt;
        const auto* h = reinterpret_cast<const uchar*>(header.constData());
        const qint64 length = (qint64(h[1]) << 16) | (qint64(h[2]) << 8) | h[3];
        if (length > fileSize - pos - 4)
            return std::nullopt;
        pos += 4 + length;
        if (h[0] & 0x80) {
            info.audioStart = pos;
            return info;
        }
    }
    return std::nullopt;
}

// The first frame at or after `offset`, looked for in at most `limit` bytes
// (and never more than the scan window): its offset and first sample.
std::optional<QPair<qint64, qint64>> flacFrameAfter(QFile& file, qint64 offset, qint64 limit, const FlacInfo& info)
{
    constexpr qint64 kPiece = 16 * 1024;
    constexpr qint64 kHeaderMax = 16; // the longest frame header with its CRC
    limit = qMin(limit, AudioFileSlice::kFlacScanWindow);
    for (qint64 done = 0; done < limit; done += kPiece) {
        // Each piece is read with 16 bytes of the next, so a header that crosses the border is
        // seen whole. The scan still stops at the piece's own end, and no offset is tried twice.
        const QByteArray piece = readAt(file, offset + done, qMin(kPiece, limit - done) + kHeaderMax);
        const auto* p = reinterpret_cast<const uchar*>(piece.constData());
        const qint64 scan = qMin<qint64>(piece.size(), qMin(kPiece, limit - done));
        for (qint64 i = 0; i < scan; ++i) {
            if (p[i] != 0xFF)
                continue;
            const qint64 sample = flacFrameSample(p + i, piece.size() - i, info);
            if (sample >= 0)
                return qMakePair(offset + done + i, sample);
        }
        if (piece.size() <= kHeaderMax)
            break;
    }
    return std::nullopt;
}

std::optional<Slice> sliceFlac(QFile& file, qint64 targetMs)
{
    const std::optional<FlacInfo> info = readFlacInfo(file);
    if (!info)
        return std::nullopt;
    // Rounded down to a whole sample; the positions compared with it are counted from the start of
    // the track.
    const qint64 target = targetMs * info->rate / 1000;
    // Bisect over the bytes for the last frame that starts at or before the target.
    qint64 lo = info->audioStart;
    qint64 hi = file.size();
    qint64 bestOffset = info->audioStart;
    qint64 bestSample = 0;
    // Stops once 64 KiB or less remain. `lo` stays at the start of the best frame so far, and `hi`
    // marks a point from which the search met no frame early enough.
    for (int i = 0; i < 64 && hi - lo > 65536; ++i) {
        const qint64 mid = lo + (hi - lo) / 2;
        const auto frame = flacFrameAfter(file, mid, hi - mid, *info);
        // Finding no frame also lowers `hi`, so the loop goes on in the earlier half and still
        // shrinks the range.
        if (!frame || frame->second > target) {
            hi = mid;
        } else {
            bestOffset = lo = frame->first;
            bestSample = frame->second;
        }
    }
    // Then frame by frame through what is left, in memory.
    const qint64 restStart = bestOffset;
    // Reads up to 64 KiB past `hi` so that the scan can meet the first frame beyond the target and
    // stop there; the scan window caps the memory used.
    const QByteArray rest = readAt(file, restStart, qMin(hi - restStart + 65536, AudioFileSlice::kFlacScanWindow));
    const auto* p = reinterpret_cast<const uchar*>(rest.constData());
    // Starts at 1 because offset 0 is the best frame already known.
    for (qint64 i = 1; i < rest.size(); ++i) {
        if (p[i] != 0xFF)
            continue;
        const qint64 sample = flacFrameSample(p + i, rest.size() - i, *info);
        if (sample <= bestSample)
            continue; // no frame header here (or a stray match)
        if (sample > target)
            break;
        bestOffset = restStart + i;
        bestSample = sample;
    }
    Slice slice;
    // Writes a 42-byte header whose only metadata block is the stream info: 0x80 is type 0 with
    // the last-block flag and 0x22 is its length of 34. Other metadata, such as tags and pictures,
    // is left out.
    slice.head = QByteArray("fLaC") + QByteArray(1, char(0x80)) + QByteArray("\x00\x00\x22", 3) + info->streamInfo;
    slice.from = bestOffset;
    slice.end = file.size();
    // For a target of 10 s at 44100 Hz with 4096-sample blocks, the frame at sample 438272 is
    // chosen, which is 9938140 µs.
    slice.startUs = bestSample * 1000000 / info->rate;
    return slice;
}

// ---- MP3: count frames up to the target --------------------------------------

struct MpegFrame
{
    int length = 0;
    int samples = 0;
    int rate = 0;
    quint32 fixedBits = 0; // version, layer and rate: equal in every frame of a stream
};

std::optional<MpegFrame> mpegFrame(const uchar* p, qint64 available)
{
    if (available < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    // Version 1, layer 0 and rate index 3 are reserved. Bitrate index 0 leaves the rate open, so
    // no length could be worked out, and 15 is invalid.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer; // 0: I, 1: II, 2: III
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
    // MPEG 2 halves the base rate and MPEG 2.5 quarters it: 44100 becomes 22050 or 11025.
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    MpegFrame frame;
    frame.rate = rate;
    if (layerIndex == 0) {
        frame.samples = 384;
        frame.length = (12 * bitrate / rate + padding) * 4;
    } else if (layerIndex == 1 || mpeg1) {
        frame.samples = 1152;
        // For 128 kbit/s at 44100 Hz this gives 417 bytes, or 418 with padding. The division must
        // round down, since the next frame is looked for at exactly this distance.
        frame.length = 144 * bitrate / rate + padding;
    } else {
        frame.samples = 576;
        frame.length = 72 * bitrate / rate + padding;
    }
    // Bitrate, padding and the protection bit are masked out, because they may change from frame
    // to frame, as in variable-bitrate files.
    frame.fixedBits = (quint32(p[1]) << 8 | p[2]) & 0x1E0C;
    if (frame.length < 4)
        return std::nullopt;
    return frame;
}

// Samples the decoder trims at the start, read from a LAME tag in the first
// frame (encoder delay plus the decoder's 529); 0 without one. Sets `infoFrame`
// when the first frame carries a Xing/Info header and no audio.
int mp3LeadingTrim(const uchar* p, qint64 available, const MpegFrame& frame, bool& infoFrame)
{
    infoFrame = false;
    const bool mpeg1 = ((p[1] >> 3) & 3) == 3;
    const bool mono = (p[3] >> 6) == 3;
    // The tag sits behind the 4-byte header and the Layer III side information, whose size depends
    // on version and channels; for MPEG 1 stereo that is offset 36.
    const qint64 xing = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (available < xing + 8 || frame.length < xing + 8)
        return 0;
    if (std::memcmp(p + xing, "Xing", 4) != 0 && std::memcmp(p + xing, "Info", 4) != 0)
        return 0;
    infoFrame = true;
    const quint32 flags = qFromBigEndian<quint32>(p + xing + 4);
    qint64 lame = xing + 8;
    // Each flag announces an optional field ahead of the LAME part; with all four present it
    // begins 120 bytes after the Xing tag.
    if (flags & 1)
        lame += 4;
    if (flags & 2)
        lame += 4;
    if (flags & 4)
        lame += 100;
    if (flags & 8)
        lame += 4;
    if (available < lame + 24 || frame.length < lame + 24 || std::memcmp(p + lame, "LAME", 4) != 0)
        return 0;
    // The delay is a 12-bit number: bytes 24 0x give 576, and with the decoder's 529 the trim is
    // 1105 samples.
    const int delay = (int(p[lame + 21]) << 4) | (p[lame + 22] >> 4);
    return delay + 529;
}

std::optional<Slice> sliceMp3(QFile& file, qint64 targetMs)
{
    const qint64 fileSize = file.size();
    // The mapping has to be released on each way out, and `data` must not be read after that. An
    // empty file cannot be mapped and ends here.
    uchar* map = file.map(0, fileSize);
    if (!map)
        return std::nullopt;
    const uchar* data = map;
    qint64 pos = 0;
    // An ID3v2 tag ahead of the audio (its size is synch-safe).
    if (fileSize >= 10 && std::memcmp(data, "ID3", 3) == 0) {
        // Each byte holds seven bits, so 00 00 02 01 means 257. The size leaves out the 10-byte
        // tag header and the optional footer, which are added below.
        const qint64 size = (qint64(data[6] & 0x7F) << 21) | (qint64(data[7] & 0x7F) << 14)
                            | (qint64(data[8] & 0x7F) << 7) | (data[9] & 0x7F);
        pos = 10 + size + ((data[5] & 0x10) ? 10 : 0);
    }
    // The first frame is one whose successor starts where it ends.
    auto synced = [&](qint64 at) -> std::optional<MpegFrame> {
        const auto frame = mpegFrame(data + at, fileSize - at);
        if (!frame || at + frame->length > fileSize)
            return std::nullopt;
        // The last frame has no successor to confirm it, so ending exactly at the end of the file
        // is accepted instead.
        if (at + frame->length == fileSize)
            return frame;
        const auto next = mpegFrame(data + at + frame->length, fileSize - at - frame->length);
        if (!next || next->fixedBits != frame->fixedBits)
            return std::nullopt;
        return frame;
    };
    auto resync = [&](qint64 from) -> qint64 {
        const qint64 limit = qMin(fileSize, from + AudioFileSlice::kMp3ResyncBytes);
        for (qint64 at = from; at < limit; ++at) {
            if (data[at] == 0xFF && synced(at))
                return at;
        }
        return -1;
    };
    pos = resync(pos);
    if (pos < 0) {
        file.unmap(map);
        return std::nullopt;
    }
    std::optional<MpegFrame> frame = synced(pos);
    bool infoFrame = false;
    const int trim = mp3LeadingTrim(data + pos, fileSize - pos, *frame, infoFrame);
    // This frame holds no audio, so it is neither counted nor included in the slice.
    if (infoFrame)
        pos += frame->length;
    const int rate = frame->rate;
    const quint32 fixedBits = frame->fixedBits;
    // Frames are counted from the untrimmed start, so the trim is added to the target here and
    // taken off again for startUs.
    const qint64 target = targetMs * rate / 1000 + trim;
    // Frame starts of the last few frames, for the lead-in.
    QList<QPair<qint64, qint64>> recent; // offset, first untrimmed sample
    qint64 sample = 0;
    while (pos < fileSize) {
        frame = mpegFrame(data + pos, fileSize - pos);
        if (!frame || frame->fixedBits != fixedBits) {
            // Steps at least one byte on from the bad spot, so the loop cannot stall. The skipped
            // bytes add no samples, and if no frame follows, those found so far are used.
            pos = resync(pos + 1);
            if (pos < 0)
                break;
            continue;
        }
        if (sample > target)
            break;
        recent.append(qMakePair(pos, sample));
        // Keeps the frame that holds the target and a few before it. Layer III frames can draw on
        // bits stored in earlier ones, so the decoder needs that run-up.
        if (recent.size() > AudioFileSlice::kMp3LeadInFrames + 1)
            recent.removeFirst();
        sample += frame->samples;
        pos += frame->length;
    }
    file.unmap(map);
    if (recent.isEmpty())
        return std::nullopt;
    Slice slice;
    slice.from = recent.first().first;
    slice.end = fileSize;
    // With a trim of 1105 at 44100 Hz, a first frame at sample 115200 gives 2587188 µs; one at
    // sample 0 comes out negative.
    slice.startUs = (recent.first().second - trim) * 1000000 / rate;
    if (slice.startUs < 0)
        return std::nullopt; // so close to the top that the whole file is the better start
    return slice;
}

} // namespace

AudioFileSlice::AudioFileSlice(QObject* parent)
    : QIODevice(parent)
{
}

// Returns null for a negative target, a file that won't open or one that can't be cut; otherwise
// the caller gets an open device that belongs to `parent`, if there is one.
AudioFileSlice* AudioFileSlice::open(const QString& path, qint64 targetMs, QObject* parent)
{
    auto* device = new AudioFileSlice(parent);
    device->m_file.setFileName(path);
    std::optional<Slice> slice;
    if (targetMs >= 0 && device->m_file.open(QIODevice::ReadOnly)) {
        const QByteArray magic = readAt(device->m_file, 0, 4);
        if (magic == "RIFF")
            slice = sliceWav(device->m_file, targetMs);
        else if (magic == "fLaC")
            slice = sliceFlac(device->m_file, targetMs);
        else
            slice = sliceMp3(device->m_file, targetMs);
    }
    if (!slice || slice->from < 0 || slice->end < slice->from || slice->end > device->m_file.size()) {
        delete device;
        return nullptr;
    }
    device->m_head = slice->head;
    device->m_from = slice->from;
    device->m_end = slice->end;
    device->m_startUs = slice->startUs;
    // The base class is named because the static open() hides its version. Unbuffered mode keeps
    // QIODevice from reading ahead, so pos() in readData() is the place of the next byte to
    // deliver.
    device->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

qint64 AudioFileSlice::size() const
{
    return m_head.size() + (m_end - m_from);
}

qint64 AudioFileSlice::readData(char* data, qint64 maxSize)
{
    // Held over the whole read so that the seek and the read on the shared file stay together.
    QMutexLocker lock(&m_mutex);
    qint64 at = pos();
    const qint64 total = size();
    if (at >= total)
        return -1;
    qint64 done = 0;
    // One call may span both parts: with a 44-byte header, 10 bytes from position 40 are 4 of the
    // header and 6 from file offset m_from.
    if (at < m_head.size()) {
        const qint64 n = qMin<qint64>(maxSize, m_head.size() - at);
        std::memcpy(data, m_head.constData() + at, size_t(n));
        done = n;
        at += n;
    }
    if (done < maxSize && at < total) {
        const qint64 want = qMin(maxSize - done, total - at);
        // After a failed seek or read, header bytes already copied are still returned; -1 is given
        // only when there are none.
        if (!m_file.seek(m_from + at - m_head.size()))
            return done > 0 ? done : -1;
        const qint64 n = m_file.read(data + done, want);
        if (n < 0)
            return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

qint64 AudioFileSlice::writeData(const char*, qint64)
{
    return -1;
}
