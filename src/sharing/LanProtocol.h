#pragma once

#include "sharing/LanDeviceInfo.h"
#include "sharing/LanQueueSnapshotInfo.h"

#include <QByteArray>
#include <QString>

// The messages that clients of one account exchange on the local network:
// UDP announcements, and newline-delimited compact JSON on the play-queue
// service. Everything read here comes from any host on the network, so the
// readers cap what they keep.
class LanProtocol
{
public:
    LanProtocol() = delete;

    static constexpr int kVersion = 1;
    static constexpr quint16 kDiscoveryPort = 39393;
    static constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
    static constexpr int kMaxSnapshotItems = 10000;
    static constexpr int kMaxNameChars = 64; // device id, name, platform
    static constexpr int kMaxTrackTextChars = 512; // title, artist, album
    static constexpr int kMaxCoverUrlChars = 2048;

    // 64 lower-case hex digits: SHA-256 of the protocol's fixed text and the
    // user id in decimal. Every client of the account computes the same tag.
    static QString accountTag(int userId);

    // `self` gives every field but the address and last-seen time.
    static QByteArray announcement(const LanDeviceInfo& self, qint64 nowMs);
    // True for a protocol-1 announcement; fills `out` (address and last-seen
    // time untouched), names capped to kMaxNameChars.
    static bool parseAnnouncement(const QByteArray& datagram, LanDeviceInfo* out);

    static QByteArray subscribeLine(const QString& accountTag, const QString& deviceId,
                                    const QString& deviceName, quint16 servicePort);
    static QByteArray pongLine();
    static QByteArray snapshotLine(const LanQueueSnapshotInfo& snapshot);
    // A queue line into `out` (expected in its empty state). Refuses other
    // messages and snapshots of more than kMaxSnapshotItems entries; texts
    // are capped and cover addresses other than http(s) are dropped.
    static bool parseSnapshot(const QByteArray& line, LanQueueSnapshotInfo* out);
};
