#pragma once

#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Scripted answers of the user's own playlist routes ("/api/user/playlists",
// ".../playlist/create", ".../playlist/music/add"). Failures and delays are
// scripted with FakeResponse::delay() and FakeMusicService::onSequence().
class FakePlaylistReplies
{
public:
    FakePlaylistReplies() = delete;

    // One listed playlist: "id", "name", "musicCount" and `extra` on top.
    static QJsonObject playlist(int id, const QString& name, int musicCount, const QJsonObject& extra = {});
    // The cover keys a listed playlist may carry, one playlist each, in this
    // order: id 0 (unusable), an empty name (unusable), 11 with an empty
    // "cover_url" and "picUrl" "/covers/pic-11.jpg", 12 with only
    // "firstMusicId" 42, 13 with "coverUrl" "https://img.example/13.jpg" and
    // a marked-up name, 14 with no cover at all.
    static QJsonArray coverKeyVariants();

    // {"success": true, "playlists": list}
    static FakeResponse list(const QJsonArray& playlists);
    // A created playlist with that id (no "id" member for id 0).
    static FakeResponse created(int id, const QString& name = QStringLiteral("new"));
    // {"success": true, "message": "已添加"}
    static FakeResponse added();
    // {"success": false, "message": message} with status 200.
    static FakeResponse refused(const QString& message);
};
