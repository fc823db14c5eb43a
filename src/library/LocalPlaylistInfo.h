#pragma once

#include <QMetaType>
#include <QString>

// One local playlist as read from the database. localId 0 means "no such playlist".
struct LocalPlaylistInfo
{
    int localId = 0;
    QString name;
    QString description;
    int coverMusicId = 0;
    QString createdAt; // SQLite UTC "yyyy-MM-dd HH:mm:ss"
    QString updatedAt;

    friend bool operator==(const LocalPlaylistInfo&, const LocalPlaylistInfo&) = default;
};

Q_DECLARE_METATYPE(LocalPlaylistInfo)
