#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// The summary of one online playlist, as the home page's cards show it.
struct PlaylistInfo
{
    int id = -1;
    QString name;
    QString description;
    int musicCount = 0;
    // The service gave the count (0 for an empty playlist), not left it out.
    bool musicCountGiven = false;
    QString coverUrl; // absolute (CoverCache::resolveCoverUrl); may be empty
    QString creatorName;
    QString reason;
    QString source;
    bool exploration = false;

    // Reads one playlist map of the service. Missing keys read as empty, 0
    // or false; the cover is "firstMusicCover", else the first of "coverUrls".
    static PlaylistInfo fromServiceMap(const QVariantMap& map);

    friend bool operator==(const PlaylistInfo&, const PlaylistInfo&) = default;
};

Q_DECLARE_METATYPE(PlaylistInfo)
