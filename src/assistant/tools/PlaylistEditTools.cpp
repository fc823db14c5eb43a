/*
 * Turns tool calls into playlist requests on the service client and each reply into a tool answer.
 * rows() ties a catalogue position and name to a schema writer and a handler. A handler checks its
 * arguments first, then that a client exists, and sends after both; a failed check answers at once
 * and nothing is sent. Otherwise the answer comes from the request's completion, which keeps its
 * own copy of the answer callback because the handler's locals may be gone by then.
 */
#include "assistant/tools/PlaylistEditTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

#include <QPointer>

#include <optional>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// These keys serve the schema, the argument reading and the echoed result alike, so a change here
// alters all three.
const QString kPlaylistId = QStringLiteral("playlist_id");
const QString kMusicId = QStringLiteral("music_id");
// Shared by both steps of an update: looking up the current name and sending the change.
const QString kUpdateFailed = QStringLiteral("更新歌单失败");

// Reads the required ids in order, then checks for the service client;
// answers the first failure and returns false.
bool readIds(McpBridge& bridge, const QJsonObject& arguments, const Answer& answer,
             std::initializer_list<std::pair<QString, int*>> ids)
{
    // The list order decides which error is seen: with playlist_id and music_id both missing, the
    // answer speaks of playlist_id. Values are written straight into the caller's variables, so an
    // earlier id may already be set when a later one fails.
    for (const auto& [name, value] : ids) {
        QString error;
        if (!ToolArguments::requiredPositiveInt(arguments, name, *value, error)) {
            ToolAnswers::fail(answer, error);
            return false;
        }
    }
    // Checked last, so a bad argument is reported even without a client. After a true result the
    // callers use apiClient() without testing it again.
    if (!bridge.apiClient()) {
        ToolAnswers::failNoClient(answer);
        return false;
    }
    return true;
}

// An optional text argument as sent, untrimmed: no value when the key is
// absent or not a text; an empty text stays a (non-null) value.
std::optional<QString> optionalText(const QJsonObject& arguments, const QString& name)
{
    // A missing key gives an undefined value, which is not a string, so it takes the same exit as
    // a number or a JSON null.
    const QJsonValue v = arguments.value(name);
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    // Null and empty must stay apart, because sendUpdate() uses a null text for "leave out". A
    // description sent as "" goes on as an empty, non-null text; a missing one ends up null.
    return text.isNull() ? QStringLiteral("") : text;
}

// The completion of a request that answers `text` and the ids it echoes.
auto echo(Answer answer, QString text, QJsonObject structured, QString fallback)
{
    // The lambda owns the callback, texts and ids, so it does not depend on the handler that built
    // it still running.
    return [answer = std::move(answer), text = std::move(text), structured = std::move(structured),
            fallback = std::move(fallback)](bool ok, const QString& message) {
        // The service's own message wins; `fallback` is used when that message is empty.
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, fallback);
        // The text and ids were built from the arguments before the request went out, so nothing
        // is read from a successful reply.
        answer(true, text, structured);
    };
}

// Has no id to read, so it does its own checks in the same order as readIds(): argument first,
// then client.
void createPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString name;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("name"), name, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // toString() gives a null text for a missing or non-text description, so this optional
    // argument cannot fail the call.
    const QString description = arguments.value(QStringLiteral("description")).toString();
    bridge.apiClient()->createPlaylist(name, description,
                                       [answer](bool ok, const QString& message, const QVariantMap& playlist) {
                                           if (!ok)
                                               return ToolAnswers::failWithMessage(answer, message,
                                                                                   QStringLiteral("创建歌单失败"));
                                           // On success `message` is not an error: it fills the
                                           // name place in the text. The returned playlist map
                                           // becomes the structured result.
                                           answer(true, QStringLiteral("已创建歌单：%1").arg(message),
                                                  QJsonObject::fromVariantMap(playlist));
                                       });
}

// Last step of both update paths. `api` must not be null and `name` must already be usable, since
// neither is checked here.
void sendUpdate(ApiClient* api, int playlistId, const QString& name, const std::optional<QString>& description,
                const Answer& answer)
{
    // A null text is what the client leaves out of the body.
    api->updatePlaylist(playlistId, name, description.value_or(QString()),
                        [answer](bool ok, const QString& message, const QVariantMap& playlist) {
                            if (!ok)
                                return ToolAnswers::failWithMessage(answer, message, kUpdateFailed);
                            answer(true, QStringLiteral("歌单已更新"), QJsonObject::fromVariantMap(playlist));
                        });
}

// Takes one request when a usable name is given and two when not. For playlist 5 with just a
// description, it fetches the detail of 5, takes the name from it, then sends that name with the
// new description.
void updatePlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!readIds(bridge, arguments, answer, {{kPlaylistId, &playlistId}}))
        return;
    const std::optional<QString> name = optionalText(arguments, QStringLiteral("name"));
    const std::optional<QString> description = optionalText(arguments, QStringLiteral("description"));
    // Trimming serves the test alone: " Mix " is sent with its spaces, while "   " counts as no
    // name and leads to the lookup below.
    if (name && !name->trimmed().isEmpty())
        return sendUpdate(bridge.apiClient(), playlistId, *name, description, answer);
    // The service takes the name on every update: without one, send the
    // playlist's current name so that leaving it out never renames it.
    bridge.apiClient()->fetchPlaylistDetail(
        playlistId, [api = QPointer<ApiClient>(bridge.apiClient()), playlistId, description,
                     answer](bool ok, const QVariantMap& playlist) {
            const QString current = playlist.value(QStringLiteral("name")).toString();
            // The QPointer turns null if the client is destroyed before the reply, so a late reply
            // fails instead of using a dead object. A blank current name stops here too, as it
            // could not stand in for the missing one. This callback brings no message, so the
            // fixed text is used.
            if (!api || !ok || current.trimmed().isEmpty())
                return ToolAnswers::fail(answer, kUpdateFailed);
            sendUpdate(api, playlistId, current, description, answer);
        });
}

// Needs a valid id and a client; whether the playlist can be deleted is learned from the reply.
void deletePlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!readIds(bridge, arguments, answer, {{kPlaylistId, &playlistId}}))
        return;
    bridge.apiClient()->deletePlaylist(playlistId, echo(answer, QStringLiteral("已删除歌单 %1").arg(playlistId),
                                                        QJsonObject{{kPlaylistId, playlistId}},
                                                        QStringLiteral("删除歌单失败")));
}

void addMusicToPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    int musicId = 0;
    if (!readIds(bridge, arguments, answer, {{kPlaylistId, &playlistId}, {kMusicId, &musicId}}))
        return;
    // The request takes the playlist first, but the text names the track first, so the arg() calls
    // run the other way round: track 7 into playlist 3 reads "已把曲目 7 加入歌单 3".
    bridge.apiClient()->addMusicToPlaylist(
        playlistId, musicId,
        echo(answer, QStringLiteral("已把曲目 %1 加入歌单 %2").arg(musicId).arg(playlistId),
             QJsonObject{{kPlaylistId, playlistId}, {kMusicId, musicId}}, QStringLiteral("加入歌单失败")));
}

void removeMusicFromPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    int musicId = 0;
    if (!readIds(bridge, arguments, answer, {{kPlaylistId, &playlistId}, {kMusicId, &musicId}}))
        return;
    // As when adding, the ids go to the request as playlist, track and into the text as track,
    // playlist. Both are ints, so a swap would still compile.
    bridge.apiClient()->removeMusicFromPlaylist(
        playlistId, musicId,
        echo(answer, QStringLiteral("已把曲目 %1 移出歌单 %2").arg(musicId).arg(playlistId),
             QJsonObject{{kPlaylistId, playlistId}, {kMusicId, musicId}}, QStringLiteral("移出歌单失败")));
}

void favoritePlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!readIds(bridge, arguments, answer, {{kPlaylistId, &playlistId}}))
        return;
    // echo() receives the finished text; the id is filled in here because the completion does not
    // format anything.
    bridge.apiClient()->favoritePlaylist(playlistId, echo(answer, QStringLiteral("已收藏歌单 %1").arg(playlistId),
                                                          QJsonObject{{kPlaylistId, playlistId}},
                                                          QStringLiteral("收藏歌单失败")));
}

void unfavoritePlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!readIds(bridge, arguments, answer, {{kPlaylistId, &playlistId}}))
        return;
    // Differs from collecting in the request and the texts; the echoed id has the same form.
    bridge.apiClient()->unfavoritePlaylist(playlistId, echo(answer, QStringLiteral("已取消收藏歌单 %1").arg(playlistId),
                                                            QJsonObject{{kPlaylistId, playlistId}},
                                                            QStringLiteral("取消收藏歌单失败")));
}

// The schema says just "number"; the rule that the id is a positive integer is applied by
// readIds().
QJsonObject playlistIdProperty()
{
    return schemaProperty(QStringLiteral("number"), QStringLiteral("歌单 ID"));
}

// For tools whose one argument is the playlist id, which is also marked as required.
void appendPlaylistIdTool(QJsonArray& catalogue, const QString& name, const QString& description)
{
    appendTool(catalogue, name, description, QJsonObject{{kPlaylistId, playlistIdProperty()}}, QJsonArray{kPlaylistId});
}

// Both ids are listed as required, matching the handlers, which refuse the call when either one is
// missing.
void appendPlaylistTrackTool(QJsonArray& catalogue, const QString& name, const QString& description)
{
    appendTool(catalogue, name, description, QJsonObject{{kPlaylistId, playlistIdProperty()}, {kMusicId, trackIdProperty()}},
               QJsonArray{kPlaylistId, kMusicId});
}

} // namespace

// Each row states its own position, so the place in this list does not number it: 42 is followed
// by 44.
QList<McpToolRow> PlaylistEditTools::rows()
{
    return {
        {38, QStringLiteral("create_playlist"),
         [](QJsonArray& c, const QString& n) {
             // Just the name is required, in line with createPlaylist(), which accepts a missing
             // description.
             appendTool(c, n, QStringLiteral("新建歌单（需登录）。"),
                        QJsonObject{{QStringLiteral("name"), schemaProperty(QStringLiteral("string"), QStringLiteral("歌单名称"))},
                                    {QStringLiteral("description"), schemaProperty(QStringLiteral("string"), QStringLiteral("歌单描述，可选"))}},
                        QJsonArray{QStringLiteral("name")});
         },
         &createPlaylist},
        {39, QStringLiteral("update_playlist"),
         [](QJsonArray& c, const QString& n) {
             // Name and description are both optional here. A call with neither still sends an
             // update, carrying the playlist's current name.
             appendTool(c, n, QStringLiteral("修改歌单名称/描述（需登录）。"),
                        QJsonObject{{kPlaylistId, playlistIdProperty()},
                                    {QStringLiteral("name"), schemaProperty(QStringLiteral("string"), QStringLiteral("新名称，可选"))},
                                    {QStringLiteral("description"), schemaProperty(QStringLiteral("string"), QStringLiteral("新描述，可选"))}},
                        QJsonArray{kPlaylistId});
         },
         &updatePlaylist},
        {40, QStringLiteral("delete_playlist"),
         [](QJsonArray& c, const QString& n) { appendPlaylistIdTool(c, n, QStringLiteral("删除歌单（需登录，不可恢复）。")); }, &deletePlaylist},
        {41, QStringLiteral("add_music_to_playlist"),
         [](QJsonArray& c, const QString& n) { appendPlaylistTrackTool(c, n, QStringLiteral("把曲目加入指定歌单（需登录）。")); }, &addMusicToPlaylist},
        {42, QStringLiteral("remove_music_from_playlist"),
         [](QJsonArray& c, const QString& n) { appendPlaylistTrackTool(c, n, QStringLiteral("把曲目移出指定歌单（需登录）。")); }, &removeMusicFromPlaylist},
        {44, QStringLiteral("favorite_playlist"),
         [](QJsonArray& c, const QString& n) { appendPlaylistIdTool(c, n, QStringLiteral("收藏指定歌单（需登录）。")); }, &favoritePlaylist},
        {45, QStringLiteral("unfavorite_playlist"),
         [](QJsonArray& c, const QString& n) { appendPlaylistIdTool(c, n, QStringLiteral("取消收藏指定歌单（需登录）。")); }, &unfavoritePlaylist},
    };
}
