/*
 * Builds the JSON answers of playlist routes as ready FakeResponse values, without keeping any
 * state. Every answer has a "success" member at the root and goes out with status 200, refusals
 * included, so a client has to read the body to tell them apart.
 */
#include "support/FakePlaylistReplies.h"

QJsonObject FakePlaylistReplies::playlist(int id, const QString& name, int musicCount, const QJsonObject& extra)
{
    QJsonObject map{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("musicCount"), musicCount}};
    // Inserting replaces an existing key, so `extra` can override the base members: {"musicCount":
    // 9} wins over the argument.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QJsonArray FakePlaylistReplies::coverKeyVariants()
{
    return {
        playlist(0, QStringLiteral("no id"), 1),
        playlist(10, QString(), 1),
        playlist(11, QStringLiteral("pic"), 2,
                 {{QStringLiteral("cover_url"), QStringLiteral("  ")},
                  {QStringLiteral("picUrl"), QStringLiteral("/covers/pic-11.jpg")}}),
        playlist(12, QStringLiteral("first music"), 3, {{QStringLiteral("firstMusicId"), 42}}),
        playlist(13, QStringLiteral("<b>粗体</b>"), 4, {{QStringLiteral("coverUrl"), QStringLiteral("https://img.example/13.jpg")}}),
        playlist(14, QStringLiteral("bare"), 0),
    };
}

FakeResponse FakePlaylistReplies::list(const QJsonArray& playlists)
{
    // The list sits at the root, not under "data" where FakeResponse::ok() would put it.
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("playlists"), playlists}});
}

FakeResponse FakePlaylistReplies::created(int id, const QString& name)
{
    QJsonObject playlist{{QStringLiteral("name"), name}};
    // Leaving the key out lets a test play a success reply that lacks the new id.
    if (id != 0)
        playlist.insert(QStringLiteral("id"), id);
    return FakeResponse::json({{QStringLiteral("success"), true},
                               {QStringLiteral("message"), QStringLiteral("创建成功")},
                               {QStringLiteral("playlist"), playlist}});
}

FakeResponse FakePlaylistReplies::added()
{
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("已添加")}});
}

FakeResponse FakePlaylistReplies::refused(const QString& message)
{
    return FakeResponse::json({{QStringLiteral("success"), false}, {QStringLiteral("message"), message}});
}
