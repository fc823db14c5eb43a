#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QtGlobal>

// Quality badges: a tier from 0 to 6 and, where known, the bit rate, sample
// rate and bit depth behind it. The tier comes from the service's quality key,
// a reported bit rate, the first bytes of the audio or a stream's HTTP headers.
// Stateless; only probeFile touches the file system.
namespace AudioQuality {

enum Tier : int {
    Undetermined = 0,
    Standard = 1,
    High = 2,
    VeryHigh = 3,
    Lossless = 4,
    HiRes = 5,
    Dolby = 6,
};

struct ProbeResult
{
    Tier tier = Undetermined;
    qint32 bitrateBps = 0;
    qint32 sampleRate = 0;
    qint32 bitDepth = 0;
};

// Values 64..4000 are taken as kbit/s; below 1 gives 0.
int normalizeBitrateBps(int value);
Tier tierFromBitrateBps(int value);
Tier tierFromApiQuality(const QString& key);

QColor tierColor(Tier tier, bool dark);
QString tierIconName(Tier tier);
QString tierShortName(Tier tier);
QString tierTooltip(Tier tier, const ProbeResult& result);

ProbeResult ensureVisibleTier(ProbeResult result);
bool isDefinitiveProbe(const ProbeResult& result);

// Leading bytes of an audio file; pathHint supplies the suffix for the fallback.
ProbeResult probeBuffer(const QByteArray& data, const QString& pathHint);
// The first kProbeFileBytes of a local regular file. Reads the user's file:
// reader threads only (LocalFileReads), never the GUI thread.
ProbeResult probeFile(const QString& path);
ProbeResult probeHttpHint(const QString& contentType, qint64 contentLength, int durationSec);
ProbeResult guessInitialTier(bool isLocal, const QString& path);

inline constexpr qint64 kProbeFileBytes = 65536;
inline constexpr int kMpegScanLimit = 262144;

} // namespace AudioQuality
