/*
 * Fetches playlists from the music service and either reports them or plays one. Tools that take
 * an id pass through playlistCall first, which checks the argument and the client and answers any
 * failure itself. The fetch is then started with a completion that gives the answer later. Reading
 * the tracks and playing them use the same service call and differ only in what the completion
 * does with the rows.
 */
#include "assistant/tools/OnlinePlaylistTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

#include <QPointer>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// Reading and playing a playlist fail at the same fetch, so they share this text.
const QString kTracksFailed = QStringLiteral("获取歌单曲目失败");

// Reads `playlist_id` and checks for the service client; answers and
// returns false when either is missing.
bool playlistCall(McpBridge& bridge, const QJsonObject& arguments, const Answer& answer, int& playlistId)
{
    QString error;
    // The argument is checked before the client, so a call with a bad id hears about the id even
    // when there is no client.
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("playlist_id"), playlistId, error)) {
        ToolAnswers::fail(answer, error);
        return false;
    }
    // Once this has passed, the caller may use apiClient() without testing it again.
    if (!bridge.apiClient()) {
        ToolAnswers::failNoClient(answer);
        return false;
    }
    return true;
}

// A list of playlist records, or `failure` for any failed call.
auto playlistList(Answer answer, QString text, QString failure)
{
    // The completion outlives this function, so it owns its answer and texts, moved in rather than
    // referenced. The return type is auto because a lambda's type has no name.
    return [answer = std::move(answer), text = std::move(text), failure = std::move(failure)](
               bool ok, const QList<QVariantMap>& playlists) {
        if (!ok)
            return ToolAnswers::fail(answer, failure);
        // The text must hold one %1 for the number of playlists: three records with "共 %1 个歌单"
        // give "共 3 个歌单". An empty list is a success with 0.
        answer(true, text.arg(playlists.size()),
               QJsonObject{{QStringLiteral("playlists"), McpBridge::mapsJson(playlists)}});
    };
}

void listPlaylists(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchUserPlaylists(playlistList(std::move(answer), QStringLiteral("共 %1 个歌单"),
                                                        QStringLiteral("获取歌单列表失败（可能未登录）")));
}

void listFavoritePlaylists(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchFavoritePlaylists(playlistList(std::move(answer), QStringLiteral("收藏歌单共 %1 个"),
                                                            QStringLiteral("获取收藏歌单失败（可能未登录）")));
}

void getPlaylistDetail(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!playlistCall(bridge, arguments, answer, playlistId))
        return;
    // Only the answer is captured: this completion never touches the bridge, so it needs no guard
    // against the bridge's end, unlike playPlaylist.
    bridge.apiClient()->fetchPlaylistDetail(playlistId, [answer](bool ok, const QVariantMap& playlist) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("获取歌单详情失败"));
        // A record without a name leaves the text blank after the colon; the record itself is
        // still passed on whole.
        answer(true, QStringLiteral("歌单：%1").arg(playlist.value(QStringLiteral("name")).toString()),
               QJsonObject{{QStringLiteral("playlist"), QJsonObject::fromVariantMap(playlist)}});
    });
}

void getPlaylistTracks(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!playlistCall(bridge, arguments, answer, playlistId))
        return;
    bridge.apiClient()->fetchPlaylistRows(playlistId, [answer](bool ok, int total, const QJsonArray& rows) {
        if (!ok)
            return ToolAnswers::fail(answer, kTracksFailed);
        // The total reported by the service travels beside the rows and is not counted from them
        // here.
        ToolAnswers::trackPage(answer, QStringLiteral("歌单共 %1 首曲目"), total, rows);
    });
}

void playPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!playlistCall(bridge, arguments, answer, playlistId))
        return;
    // The completion needs the bridge again to start playing, so it holds a QPointer. If the
    // bridge is destroyed during the fetch, the completion leaves without playing or answering.
    bridge.apiClient()->fetchPlaylistRows(
        playlistId, [self = QPointer<McpBridge>(&bridge), answer](bool ok, int, const QJsonArray& rows) {
            if (!self)
                return;
            if (!ok)
                return ToolAnswers::fail(answer, kTracksFailed);
            // The rows become track records here, and playTrackList takes over the answer, so this
            // completion must not answer after it.
            self->playTrackList(McpBridge::musicListFromRows(rows), 0, answer, QStringLiteral("歌单"));
        });
}

QJsonObject playlistIdProperty()
{
    // The key must stay the same as the one that playlistCall reads and appendPlaylistIdTool marks
    // as required.
    return QJsonObject{{QStringLiteral("playlist_id"), schemaProperty(QStringLiteral("number"), QStringLiteral("歌单 ID"))}};
}

void appendPlaylistIdTool(QJsonArray& catalogue, const QString& name, const QString& description)
{
    appendTool(catalogue, name, description, playlistIdProperty(), QJsonArray{QStringLiteral("playlist_id")});
}

} // namespace

QList<McpToolRow> OnlinePlaylistTools::rows()
{
    // The two list tools take no arguments and so skip playlistCall, testing for the client on
    // their own.
    return {
        {34, QStringLiteral("list_playlists"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前登录用户创建的歌单列表（需登录）。"), {}, {}); }, &listPlaylists},
        {35, QStringLiteral("get_playlist_detail"),
         [](QJsonArray& c, const QString& n) { appendPlaylistIdTool(c, n, QStringLiteral("获取指定歌单的详情。")); }, &getPlaylistDetail},
        {36, QStringLiteral("get_playlist_tracks"),
         [](QJsonArray& c, const QString& n) { appendPlaylistIdTool(c, n, QStringLiteral("获取指定歌单内的曲目列表。")); }, &getPlaylistTracks},
        {37, QStringLiteral("play_playlist"),
         [](QJsonArray& c, const QString& n) { appendPlaylistIdTool(c, n, QStringLiteral("用指定歌单的曲目替换播放队列并开始播放。")); }, &playPlaylist},
        {43, QStringLiteral("list_favorite_playlists"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前用户收藏的歌单列表（需登录）。"), {}, {}); }, &listFavoritePlaylists},
    };
}
