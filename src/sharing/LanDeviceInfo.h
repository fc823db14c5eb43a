#pragma once

#include <QString>
#include <QtGlobal>

// One client of the same account found on the local network, as its last
// accepted announcement described it.
struct LanDeviceInfo
{
    QString deviceId;
    QString deviceName;
    QString platform;
    QString address; // sender address of its last accepted datagram
    quint16 port = 0; // its play-queue service
    QString accountTag;
    qint64 queueRevision = 0;
    int queueCount = 0;
    int currentMusicId = 0;
    qint64 lastSeenMs = 0; // local clock, ms since the epoch
    // What a device picker shows: the name, followed by where the device is
    // when another device or this one goes by the same name (two copies on
    // one machine share the host name). Empty until the list is published.
    QString label;
};
