/*
 * Rates audio on a scale of quality tiers, using header bytes, a bit rate, a quality key, HTTP
 * hints or a file suffix, and turns a tier into a colour, icon name and text. File probing reads
 * the head of the file and passes it to the buffer probe, which steps over an ID3 tag, tries the
 * FLAC, WAVE and MPEG parsers in turn and falls back to the suffix. Bit rates from WAVE, MPEG and
 * HTTP lengths share one set of thresholds, while FLAC is judged by sample rate and depth. No
 * state is kept between calls, so the functions need no set order.
 */
#include "playback/AudioQuality.h"

#include "i18n/I18n.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace AudioQuality {

namespace {

// Undetermined lies outside the range, as does any integer cast to Tier beyond Dolby.
bool inRange(Tier tier)
{
    return tier >= Standard && tier <= Dolby;
}

// The weakest evidence, used when no header parser matched. An unknown or absent suffix gives
// VeryHigh, so the result is never Undetermined.
Tier tierFromFileSuffix(const QString& pathHint)
{
    const QString suffix = QFileInfo(pathHint).suffix().toLower();
    if (suffix == u"wav" || suffix == u"flac")
        return Lossless;
    if (suffix == u"mp3" || suffix == u"m4a" || suffix == u"aac")
        return VeryHigh;
    if (suffix == u"ogg" || suffix == u"oga" || suffix == u"wma" || suffix == u"opus")
        return High;
    if (suffix == u"ac3" || suffix == u"ec3" || suffix == u"eac3" || suffix == u"thd"
        || suffix == u"truehd" || suffix == u"mlp")
        return Dolby;
    return VeryHigh;
}

ProbeResult tierOnly(Tier tier)
{
    ProbeResult result;
    result.tier = tier;
    return result;
}

// Going through quint8 stops a signed char from sign-extending: byte 0xFF gives 255. The quint32
// result also keeps the 24-bit shift in le32 unsigned. Callers check the index beforehand.
quint32 u8(const QByteArray& d, qsizetype i)
{
    return static_cast<quint8>(d.at(i));
}

quint32 le32(const QByteArray& d, qsizetype i)
{
    return u8(d, i) | (u8(d, i + 1) << 8) | (u8(d, i + 2) << 16) | (u8(d, i + 3) << 24);
}

quint32 le16(const QByteArray& d, qsizetype i)
{
    return u8(d, i) | (u8(d, i + 1) << 8);
}

// Values above the qint32 maximum stick there instead of wrapping to a negative rate.
qint32 clampToInt(quint64 value)
{
    return static_cast<qint32>(std::min<quint64>(value, std::numeric_limits<qint32>::max()));
}

// Either limit is enough alone: 48000 Hz at 24 bits is HiRes, 88200 Hz at 16 bits is Lossless.
Tier losslessOrHiRes(qint64 sampleRate, qint64 depth)
{
    return (sampleRate >= 96000 || depth >= 24) ? HiRes : Lossless;
}

// Writes to out only once every check has passed, so a failed attempt leaves it untouched for the
// next parser. The 42-byte minimum covers the marker, a block header and a full STREAMINFO block,
// which keeps all the fixed offsets below in bounds.
bool probeFlac(const QByteArray& d, ProbeResult& out)
{
    if (d.size() < 42 || !d.startsWith("fLaC"))
        return false;
    // The top bit only flags the last metadata block, so it is masked off; type 0 is STREAMINFO.
    if ((u8(d, 4) & 0x7F) != 0)
        return false;
    const quint32 length = (u8(d, 5) << 16) | (u8(d, 6) << 8) | u8(d, 7);
    if (length < 18 || qint64(length) + 8 > d.size())
        return false;
    // The rate is 20 bits, big-endian, across two and a half bytes: 0A C4 4x gives 0xAC44, or
    // 44100. The depth is stored minus one in five bits that straddle bytes 20 and 21, so a stored
    // 15 means 16 bits.
    const quint32 sampleRate = (u8(d, 18) << 12) | (u8(d, 19) << 4) | (u8(d, 20) >> 4);
    const quint32 depth = 1 + (((u8(d, 20) & 0x01) << 4) | (u8(d, 21) >> 4));
    if (sampleRate == 0)
        return false;
    out.tier = losslessOrHiRes(sampleRate, depth);
    // An uncompressed stereo rate with at least 16 bits per sample, not the size of the compressed
    // stream: 44100 * 16 * 2 = 1411200. The tier does not depend on it.
    out.bitrateBps = clampToInt(quint64(sampleRate) * std::max<quint32>(depth, 16) * 2);
    out.sampleRate = clampToInt(sampleRate);
    out.bitDepth = clampToInt(depth);
    return true;
}

// Walks the RIFF chunks until it finds "fmt ", which need not come first. Like probeFlac, it
// changes out only on success.
bool probeWave(const QByteArray& d, ProbeResult& out)
{
    if (d.size() < 44 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE")
        return false;
    qint64 pos = 12;
    const qint64 size = d.size();
    while (size - pos >= 8) {
        const QByteArray id = d.mid(pos, 4);
        const quint64 chunkSize = le32(d, pos + 4);
        const qint64 dataStart = pos + 8;
        // A chunk that runs past the buffer ends the walk. This also bounds the "fmt " reads and
        // keeps pos from passing the end by more than the pad byte.
        if (chunkSize > quint64(size - dataStart))
            break;
        if (id == "fmt " && chunkSize >= 16) {
            const quint32 sampleRate = le32(d, dataStart + 4);
            const quint32 byteRate = le32(d, dataStart + 8);
            const quint32 bits = le16(d, dataStart + 14);
            // The stated byte rate decides when present: 176400 * 8 = 1411200 gives Lossless. With
            // zero, sample rate and depth decide instead.
            if (byteRate > 0) {
                out.bitrateBps = clampToInt(quint64(byteRate) * 8);
                out.tier = tierFromBitrateBps(out.bitrateBps);
            } else {
                out.bitrateBps = 0;
                if (sampleRate >= 96000 || bits >= 24)
                    out.tier = HiRes;
                else
                    out.tier = bits >= 16 ? Lossless : VeryHigh;
            }
            out.sampleRate = clampToInt(sampleRate);
            out.bitDepth = clampToInt(bits);
            return true;
        }
        // Chunks are padded to an even length and the pad byte is not in the size, so a 5-byte
        // chunk advances 6 bytes past its header.
        pos = dataStart + qint64(chunkSize) + qint64(chunkSize & 1);
    }
    return false;
}

// Takes the first position that looks like a frame header, without checking that another frame
// follows. Such a loose match can occur in other data, which is why this parser runs last.
bool probeMpegFrame(const QByteArray& d, ProbeResult& out)
{
    // MPEG-1 Layer III, kbit/s by bit-rate index.
    static constexpr int kKbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const qsizetype limit = std::min<qsizetype>(d.size(), kMpegScanLimit);
    if (limit < 5)
        return false;
    const auto* p = reinterpret_cast<const quint8*>(d.constData());
    for (qsizetype i = 0; i <= limit - 5; ++i) {
        if (p[i] != 0xFF || p[i + 1] < 0xE0)
            continue;
        const int rateIndex = p[i + 2] >> 4;
        // Index 0 is free format and 15 is invalid, so neither has a rate; both middle bits set is
        // the reserved sample rate. A third byte of 0x90 has index 9, hence 128 kbit/s and
        // Standard.
        if (rateIndex < 1 || rateIndex > 14 || (p[i + 2] & 0x0C) == 0x0C)
            continue;
        out.bitrateBps = kKbps[rateIndex] * 1000;
        out.tier = tierFromBitrateBps(out.bitrateBps);
        out.sampleRate = 0;
        out.bitDepth = 0;
        return true;
    }
    return false;
}

} // namespace

int normalizeBitrateBps(int value)
{
    if (value < 1)
        return 0;
    if (value >= 64 && value <= 4000)
        return value * 1000;
    return value;
}

// Accepts kbit/s as well as bit/s, since the value is normalised first: 320 and 320000 both give
// VeryHigh. Each limit belongs to the higher tier, so 160000 is already High.
Tier tierFromBitrateBps(int value)
{
    const int bps = normalizeBitrateBps(value);
    if (bps <= 0)
        return Undetermined;
    if (bps >= 2000000)
        return HiRes;
    if (bps >= 441000)
        return Lossless;
    if (bps >= 320000)
        return VeryHigh;
    if (bps < 160000)
        return Standard;
    return High;
}

// Case and surrounding spaces are ignored. An unknown key gives Undetermined rather than a guess.
Tier tierFromApiQuality(const QString& key)
{
    const QString k = key.trimmed().toLower();
    if (k == u"lq" || k == u"standard")
        return Standard;
    if (k == u"hq" || k == u"mq")
        return VeryHigh;
    if (k == u"sq" || k == u"lossless")
        return Lossless;
    if (k == u"hires" || k == u"hi-res")
        return HiRes;
    if (k == u"dolby" || k == u"atmos" || k == u"dolby atmos" || k == QStringLiteral("杜比"))
        return Dolby;
    return Undetermined;
}

QColor tierColor(Tier tier, bool dark)
{
    switch (tier) {
    case Standard: return QColor(dark ? "#9aa3b2" : "#8b93a1");
    case High: return QColor(dark ? "#5cb4e0" : "#4a9ec9");
    case VeryHigh: return QColor(dark ? "#4fc38e" : "#3fae7d");
    case Lossless: return QColor(dark ? "#e8b04a" : "#d99a2b");
    case HiRes: return QColor(dark ? "#ff6f93" : "#e0567a");
    case Dolby: return QColor(dark ? "#6f9bff" : "#2f6fed");
    default: return QColor();
    }
}

// Unlike tierColor and tierShortName, which return an invalid colour and an empty string for an
// unknown tier, this falls back to the VeryHigh icon.
QString tierIconName(Tier tier)
{
    switch (tier) {
    case Standard: return QStringLiteral("LQ");
    case High: return QStringLiteral("MQ");
    case VeryHigh: return QStringLiteral("HQ");
    case Lossless: return QStringLiteral("SQ");
    case HiRes: return QStringLiteral("HiRes");
    case Dolby: return QStringLiteral("Dolby");
    default: return QStringLiteral("HQ");
    }
}

QString tierShortName(Tier tier)
{
    switch (tier) {
    case Standard: return I18n::text("standard");
    case High: return I18n::text("qualityTierHigh");
    case VeryHigh: return I18n::text("qualityTierVeryHigh");
    case Lossless: return I18n::text("qualityTierLossless");
    case HiRes: return QStringLiteral("Hi-Res");
    case Dolby: return I18n::text("qualityTierDolby");
    default: return QString();
    }
}

// Values of zero are left out, so a tier known only from a suffix shows just its name. 44100 Hz
// appears as 44.1 kHz.
QString tierTooltip(Tier tier, const ProbeResult& result)
{
    if (!inRange(tier))
        return QString();
    QString text = tierShortName(tier);
    if (result.bitrateBps > 0)
        text += QStringLiteral(" · %1 kbps").arg(result.bitrateBps / 1000);
    if (result.sampleRate > 0)
        text += QStringLiteral(" · %1 kHz").arg(QString::number(result.sampleRate / 1000.0, 'f', 1));
    if (result.bitDepth > 0)
        text += QStringLiteral(" · %1 bit").arg(result.bitDepth);
    return text;
}

// Replaces only a missing tier; any measured values are kept.
ProbeResult ensureVisibleTier(ProbeResult result)
{
    if (result.tier == Undetermined)
        result.tier = VeryHigh;
    return result;
}

// A bare tier up to VeryHigh may be just the suffix or content type fallback, so it needs a
// measured value to count. Lossless and above count even when they came from the suffix.
bool isDefinitiveProbe(const ProbeResult& result)
{
    if (result.tier == Undetermined)
        return false;
    return result.tier > VeryHigh || result.bitrateBps > 0 || result.sampleRate > 0 || result.bitDepth > 0;
}

ProbeResult probeBuffer(const QByteArray& data, const QString& pathHint)
{
    if (data.isEmpty())
        return pathHint.isEmpty() ? ProbeResult() : tierOnly(tierFromFileSuffix(pathHint));

    QByteArray rest = data;
    // The tag size holds 7 bits per byte and leaves out the 10-byte header: 00 00 02 01 is 257, so
    // 267 bytes are skipped. A tag reaching the end of the buffer or beyond is not cut off, and
    // the parsers see the whole buffer.
    if (data.size() > 9 && data.startsWith("ID3")) {
        const qint64 tagSize = ((qint64(u8(data, 6)) & 0x7F) << 21) | ((qint64(u8(data, 7)) & 0x7F) << 14)
            | ((qint64(u8(data, 8)) & 0x7F) << 7) | (qint64(u8(data, 9)) & 0x7F);
        const qint64 skip = tagSize + 10;
        if (skip < data.size())
            rest = data.sliced(skip);
    }

    ProbeResult result;
    if (probeFlac(rest, result) || probeWave(rest, result) || probeMpegFrame(rest, result))
        return result;
    return tierOnly(tierFromFileSuffix(pathHint));
}

// A path that is no regular file or cannot be opened gives Undetermined, while an empty file still
// gets the tier of its suffix.
ProbeResult probeFile(const QString& path)
{
    // Only a regular file: a pipe or a device would hold its reader for good.
    if (!QFileInfo(path).isFile())
        return ProbeResult();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ProbeResult();
    const QByteArray head = file.read(kProbeFileBytes);
    ProbeResult result = probeBuffer(head, path);
    if (result.tier == Undetermined)
        result.tier = tierFromFileSuffix(path);
    return result;
}

// Prefers the average rate from length and duration: 9600000 bytes over 240 s is 320000 bit/s, so
// VeryHigh. The content type matters only when that gives no usable rate.
ProbeResult probeHttpHint(const QString& contentType, qint64 contentLength, int durationSec)
{
    const QString type = contentType.toLower();
    if (contentLength >= 1 && durationSec >= 1) {
        // A length too large to multiply by 8 is no usable rate either.
        if (quint64(contentLength) <= std::numeric_limits<quint64>::max() / 8) {
            const quint64 rate = quint64(contentLength) * 8 / quint64(durationSec);
            if (rate >= 1 && rate <= 49999999) {
                ProbeResult result;
                result.bitrateBps = static_cast<qint32>(rate);
                result.tier = tierFromBitrateBps(result.bitrateBps);
                return result;
            }
        }
    }
    // The type alone cannot tell Lossless from HiRes, so the tier stays open.
    if (type.contains(u"flac") || type.contains(u"wav"))
        return ProbeResult();
    if (type.contains(u"mpeg") || type.contains(u"mp3"))
        return tierOnly(VeryHigh);
    if (type.contains(u"aac") || type.contains(u"mp4"))
        return tierOnly(High);
    if (type.contains(u"eac3") || type.contains(u"ac3") || type.contains(u"truehd") || type.contains(u"mlp"))
        return tierOnly(Dolby);
    return tierOnly(VeryHigh);
}

// A local path is read from disk during the call, so the thread rule of probeFile applies here
// too.
ProbeResult guessInitialTier(bool isLocal, const QString& path)
{
    if (isLocal && !path.isEmpty())
        return probeFile(path);
    return ProbeResult();
}

} // namespace AudioQuality
