#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QString>

// A play queue as one client shows it to the others: its entries, the
// current entry and whether it plays. Default-constructed it is the empty state.
struct LanQueueSnapshotInfo
{
    qint64 revision = 0;
    int currentIndex = -1; // into items
    int currentMusicId = 0;
    bool isPlaying = false;
    QString playMode = QStringLiteral("list");
    QList<MusicInfo> items;
};
