#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One track as it travels between the service client, the local store, the
// play queue and the pages. Service tracks have a positive id, local files a
// negative one derived from their path, and 0 means "no track".
struct MusicInfo
{
    int id = 0;
    QString title;
    QString artist;
    QString album;
    int duration = 0; // seconds; 0 when the source gives none
    QString coverUrl;
    QString localPath; // non-empty for a local file
    int playCount = -1; // -1 when absent
    qint64 uploadTime = 0; // ms since the epoch; 0 when absent
    bool hasLyrics = false;
    bool playable = true;
    QString maxQuality; // the service's quality key

    friend bool operator==(const MusicInfo&, const MusicInfo&) = default;
};

Q_DECLARE_METATYPE(MusicInfo)
