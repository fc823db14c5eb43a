/*
 * Serves the assistant's local playlist calls from the PlaylistDatabase singleton. Handlers read
 * their ids through readIds, which answers a bad argument itself, so a handler just returns when
 * it gets false. Most then make their database call and answer before returning. Adding a track is
 * the exception: it waits for the bridge's track lookup and finishes in a callback. Playing hands
 * the answer callback over to the bridge. The schema helpers near the end build the repeated id
 * properties for rows().
 */
#include "assistant/tools/LocalPlaylistTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "library/PlaylistDatabase.h"

#include <algorithm>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// These strings are argument names, schema keys and answer keys at once. Changing one changes what
// the assistant must send and what it gets back.
const QString kLocalId = QStringLiteral("local_id");
const QString kMusicId = QStringLiteral("music_id");
const QString kName = QStringLiteral("name");
const QString kDescription = QStringLiteral("description");

// The one JSON form of a local playlist, with its number of entries.
QJsonObject playlistJson(const LocalPlaylistInfo& playlist, int trackCount)
{
    // The count is a parameter because it comes from a separate database call, not from the
    // playlist record.
    return QJsonObject{{kLocalId, playlist.localId},
                       {kName, playlist.name},
                       {kDescription, playlist.description},
                       {QStringLiteral("cover_music_id"), playlist.coverMusicId},
                       {QStringLiteral("track_count"), trackCount},
                       {QStringLiteral("created_at"), playlist.createdAt},
                       {QStringLiteral("updated_at"), playlist.updatedAt}};
}

bool playlistExists(int localId)
{
    // An id below 1 in the returned record marks a playlist that was not found;
    // updateLocalPlaylist relies on the same rule.
    return PlaylistDatabase::instance()->getPlaylist(localId).localId >= 1;
}

QString missingPlaylist(int localId)
{
    return QStringLiteral("本地歌单不存在：%1").arg(localId);
}

// Reads local_id and, when asked, music_id after it; answers the first
// failure and returns false.
bool readIds(const QJsonObject& arguments, const Answer& answer, int& localId, int* musicId = nullptr)
{
    QString error;
    // The order matters: music_id is read only once local_id has passed, so a call with both ids
    // bad gets a single answer, about local_id. A null musicId means the tool takes no track.
    if (!ToolArguments::requiredPositiveInt(arguments, kLocalId, localId, error)
        || (musicId && !ToolArguments::requiredPositiveInt(arguments, kMusicId, *musicId, error))) {
        // The failure is answered here, so a caller that gets false must return without answering
        // again.
        ToolAnswers::fail(answer, error);
        return false;
    }
    return true;
}

void listLocalPlaylists(McpBridge&, const QJsonObject&, Answer answer)
{
    PlaylistDatabase* db = PlaylistDatabase::instance();
    const QList<LocalPlaylistInfo> playlists = db->getAllPlaylists();
    QJsonArray array;
    // Each playlist costs one more database call for its count: ten playlists mean one call for
    // the list and ten for the counts.
    for (const LocalPlaylistInfo& playlist : playlists)
        array.append(playlistJson(playlist, db->getPlaylistMusicCount(playlist.localId)));
    answer(true, QStringLiteral("本地歌单共 %1 个").arg(playlists.size()), QJsonObject{{QStringLiteral("playlists"), array}});
}

void getLocalPlaylistTracks(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    int localId = 0;
    if (!readIds(arguments, answer, localId))
        return;
    const QList<MusicInfo> tracks = PlaylistDatabase::instance()->getPlaylistMusic(localId);
    answer(true, QStringLiteral("本地歌单共 %1 首曲目").arg(tracks.size()),
           QJsonObject{{kLocalId, localId}, {QStringLiteral("tracks"), McpBridge::tracksJson(tracks)}});
}

void createLocalPlaylist(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    QString name;
    QString error;
    if (!ToolArguments::requiredText(arguments, kName, name, error))
        return ToolAnswers::fail(answer, error);
    // The description is optional: a missing one, or a value that is not a text, becomes an empty
    // string and does not fail the call.
    const QString description = arguments.value(kDescription).toString();
    const int localId = PlaylistDatabase::instance()->createPlaylist(name, description);
    // The database returns the new playlist's id, and valid ids start at 1, so anything lower
    // means that nothing was created.
    if (localId < 1)
        return ToolAnswers::fail(answer, QStringLiteral("创建本地歌单失败"));
    answer(true, QStringLiteral("已创建本地歌单：%1").arg(name), QJsonObject{{kLocalId, localId}, {kName, name}});
}

void updateLocalPlaylist(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    int localId = 0;
    if (!readIds(arguments, answer, localId))
        return;
    PlaylistDatabase* db = PlaylistDatabase::instance();
    // The stored record does two jobs: it shows that the playlist exists, and it supplies the
    // field that the call leaves out, since updatePlaylist takes both name and description.
    const LocalPlaylistInfo stored = db->getPlaylist(localId);
    if (stored.localId < 1)
        return ToolAnswers::fail(answer, missingPlaylist(localId));
    // A key counts when present, whatever it holds; a value that is not a
    // text reads as an empty one.
    const bool hasName = arguments.contains(kName);
    const bool hasDescription = arguments.contains(kDescription);
    if (!hasName && !hasDescription)
        return ToolAnswers::fail(answer, QStringLiteral("至少提供 name 或 description"));
    // With "A" and "old" stored, a call giving only description "new" writes "A" and "new". A name
    // of 5 is present but not a text, so it reads as empty and is refused below.
    const QString name = hasName ? arguments.value(kName).toString() : stored.name;
    const QString description = hasDescription ? arguments.value(kDescription).toString() : stored.description;
    // Trimming is only for the test: a name of spaces is refused, but " Jazz " is stored with its
    // spaces. An empty description is allowed and clears the stored one.
    if (name.trimmed().isEmpty())
        return ToolAnswers::fail(answer, QStringLiteral("歌单名称不能为空"));
    if (!db->updatePlaylist(localId, name, description))
        return ToolAnswers::fail(answer, QStringLiteral("修改本地歌单失败"));
    answer(true, QStringLiteral("本地歌单已更新：%1").arg(name),
           QJsonObject{{kLocalId, localId}, {kName, name}, {kDescription, description}});
}

void deleteLocalPlaylist(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    int localId = 0;
    if (!readIds(arguments, answer, localId))
        return;
    if (!PlaylistDatabase::instance()->deletePlaylist(localId))
        return ToolAnswers::fail(answer, QStringLiteral("删除本地歌单失败"));
    answer(true, QStringLiteral("已删除本地歌单 %1").arg(localId), QJsonObject{{kLocalId, localId}});
}

void answerTrackMoved(const Answer& answer, const QString& text, int localId, int musicId)
{
    // Each arg() call fills the lowest marker still left, so text must have the track as %1 and
    // the playlist as %2. For track 7 and playlist 3, the first call puts in 7 and the second 3.
    answer(true, text.arg(musicId).arg(localId), QJsonObject{{kLocalId, localId}, {kMusicId, musicId}});
}

void addMusicToLocalPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int localId = 0;
    int musicId = 0;
    if (!readIds(arguments, answer, localId, &musicId))
        return;
    // The lambda may run after this handler has returned, so it copies both ids and the answer and
    // holds no reference to locals or to the bridge.
    bridge.resolveTrack(musicId, [localId, musicId, answer](bool ok, const MusicInfo& track, const QString& message) {
        if (!ok)
            return ToolAnswers::fail(answer, message);
        // The playlist may have gone while the lookup was pending.
        PlaylistDatabase* db = PlaylistDatabase::instance();
        if (!playlistExists(localId))
            return ToolAnswers::fail(answer, missingPlaylist(localId));
        // False from addMusic does not tell a duplicate from a real failure, so the entries are
        // searched for the id. Adding the same track twice therefore answers ok both times.
        if (!db->addMusic(localId, track)) {
            // A playlist holds a track once: a track already there is no failure.
            const QList<MusicInfo> entries = db->getPlaylistMusic(localId);
            const bool held = std::any_of(entries.cbegin(), entries.cend(),
                                          [musicId](const MusicInfo& entry) { return entry.id == musicId; });
            if (!held)
                return ToolAnswers::fail(answer, QStringLiteral("加入本地歌单失败"));
        }
        answerTrackMoved(answer, QStringLiteral("已把曲目 %1 加入本地歌单 %2"), localId, musicId);
    });
}

void removeMusicFromLocalPlaylist(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    int localId = 0;
    int musicId = 0;
    if (!readIds(arguments, answer, localId, &musicId))
        return;
    if (!playlistExists(localId))
        return ToolAnswers::fail(answer, missingPlaylist(localId));
    // A track that was not in the playlist is removed all the same; one the
    // library refused to remove stays, and the answer says why.
    bool refused = false;
    // Only the flag decides between failure and success. It starts as false, and the call's return
    // value is deliberately not used, because an absent track also counts as removed.
    PlaylistDatabase::instance()->removeMusic(localId, musicId, &refused);
    if (refused)
        return ToolAnswers::fail(answer, QStringLiteral("未能把曲目 %1 移出本地歌单 %2（%3）")
                                             .arg(musicId)
                                             .arg(localId)
                                             .arg(ToolAnswers::libraryRefusal()));
    answerTrackMoved(answer, QStringLiteral("已把曲目 %1 移出本地歌单 %2"), localId, musicId);
}

void playLocalPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int localId = 0;
    if (!readIds(arguments, answer, localId))
        return;
    // The bridge gives the answer for this tool, so nothing may be answered after this call. Index
    // 0 starts the playlist at its first track.
    bridge.playTrackList(PlaylistDatabase::instance()->getPlaylistMusic(localId), 0, answer, QStringLiteral("本地歌单"));
}

QJsonObject localIdProperty()
{
    // The schema says only "number"; that the id must be a positive integer is enforced by readIds
    // when the call arrives.
    return schemaProperty(QStringLiteral("number"), QStringLiteral("本地歌单 ID"));
}

void appendLocalIdTool(QJsonArray& catalogue, const QString& name, const QString& description)
{
    appendTool(catalogue, name, description, QJsonObject{{kLocalId, localIdProperty()}}, QJsonArray{kLocalId});
}

void appendLocalTrackTool(QJsonArray& catalogue, const QString& name, const QString& description)
{
    // Both ids are listed as required, matching handlers that pass a musicId pointer to readIds. A
    // tool that needs only the playlist uses appendLocalIdTool.
    appendTool(catalogue, name, description, QJsonObject{{kLocalId, localIdProperty()}, {kMusicId, trackIdProperty()}},
               QJsonArray{kLocalId, kMusicId});
}

} // namespace

QList<McpToolRow> LocalPlaylistTools::rows()
{
    // The leading number carries a row's catalogue position, which is why 83 can follow 59 here.
    // Each schema must agree with what its handler reads.
    return {
        {53, QStringLiteral("list_local_playlists"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取本地歌单列表。"), {}, {}); },
         &listLocalPlaylists},
        {54, QStringLiteral("get_local_playlist_tracks"),
         [](QJsonArray& c, const QString& n) { appendLocalIdTool(c, n, QStringLiteral("获取本地歌单内的曲目列表。")); },
         &getLocalPlaylistTracks},
        {55, QStringLiteral("create_local_playlist"),
         [](QJsonArray& c, const QString& n) {
             // Only the name is required, in line with createLocalPlaylist, which accepts a
             // missing description.
             appendTool(c, n, QStringLiteral("新建本地歌单。"),
                        QJsonObject{{kName, schemaProperty(QStringLiteral("string"), QStringLiteral("歌单名称"))},
                                    {kDescription, schemaProperty(QStringLiteral("string"), QStringLiteral("歌单描述，可选"))}},
                        QJsonArray{kName});
         },
         &createLocalPlaylist},
        {56, QStringLiteral("delete_local_playlist"),
         [](QJsonArray& c, const QString& n) { appendLocalIdTool(c, n, QStringLiteral("删除本地歌单（不可恢复）。")); },
         &deleteLocalPlaylist},
        {57, QStringLiteral("add_music_to_local_playlist"),
         [](QJsonArray& c, const QString& n) { appendLocalTrackTool(c, n, QStringLiteral("把曲目加入本地歌单。")); },
         &addMusicToLocalPlaylist},
        {58, QStringLiteral("remove_music_from_local_playlist"),
         [](QJsonArray& c, const QString& n) { appendLocalTrackTool(c, n, QStringLiteral("把曲目移出本地歌单。")); },
         &removeMusicFromLocalPlaylist},
        {59, QStringLiteral("play_local_playlist"),
         [](QJsonArray& c, const QString& n) {
             appendLocalIdTool(c, n, QStringLiteral("用本地歌单的曲目替换播放队列并开始播放。"));
         },
         &playLocalPlaylist},
        {83, QStringLiteral("update_local_playlist"),
         [](QJsonArray& c, const QString& n) {
             // Only local_id is marked as required. The rule that at least one of name and
             // description must come with it is not in this schema, so updateLocalPlaylist checks
             // it.
             appendTool(c, n, QStringLiteral("修改本地歌单名称/描述。"),
                        QJsonObject{{kLocalId, localIdProperty()},
                                    {kName, schemaProperty(QStringLiteral("string"), QStringLiteral("新名称，可选"))},
                                    {kDescription, schemaProperty(QStringLiteral("string"), QStringLiteral("新描述，可选"))}},
                        QJsonArray{kLocalId});
         },
         &updateLocalPlaylist},
    };
}
