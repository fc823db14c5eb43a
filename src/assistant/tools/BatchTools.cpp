/*
 * Sends whole lists to the service in one request per call and reports the counts that come back.
 * rows() pairs each tool's schema with its handler. A handler turns the JSON arguments into typed
 * values, stops with a failure answer when nothing usable is left, and otherwise gives the client
 * a lambda that builds the reply. No state is kept here between calls: what a reply needs travels
 * in the lambda's captures.
 */
#include "assistant/tools/BatchTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

#include <QPointer>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kNoIds = QStringLiteral("music_ids 为空");

// The client is tested before the list, so a call with neither a client nor usable items reports
// the missing client.
void batchSearchMusic(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    QList<ApiClient::BatchSearchItem> items;
    // A missing value, or one that is not an array, turns into an empty array here and so ends in
    // the same failure as an empty list.
    for (const QJsonValue& element : arguments.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = element.toObject();
        ApiClient::BatchSearchItem kept{ToolArguments::optionalText(item, QStringLiteral("title")), ToolArguments::optionalText(item, QStringLiteral("artist"))};
        // Entries without a title are dropped silently, while an empty artist is let through:
        // titles "A", "" and "B" send two items. The reply lists only matched ids, so it cannot be
        // lined up by position with the caller's list.
        if (!kept.title.isEmpty())
            items.append(std::move(kept));
    }
    if (items.isEmpty())
        return ToolAnswers::fail(answer, QStringLiteral("items 为空"));
    bridge.apiClient()->batchSearchMusic(items, [answer](bool ok, const ApiClient::BatchSearchResult& result) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, result.message, QStringLiteral("批量匹配失败"));
        QJsonArray ids;
        for (int id : result.matchedMusicIds)
            ids.append(id);
        answer(true, QStringLiteral("匹配成功 %1 首，失败 %2 首").arg(result.matchedCount).arg(result.failedCount),
               QJsonObject{{QStringLiteral("matched_music_ids"), ids},
                           {QStringLiteral("success_count"), result.matchedCount},
                           {QStringLiteral("fail_count"), result.failedCount}});
    });
}

void batchAddFavorites(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    const QList<int> ids = ToolAnswers::positiveIds(arguments.value(QStringLiteral("music_ids")));
    if (ids.isEmpty())
        return ToolAnswers::fail(answer, kNoIds);
    bridge.apiClient()->batchAddFavorites(
        ids, [self = QPointer<McpBridge>(&bridge), answer](bool ok, const ApiClient::BatchAddResult& result) {
            if (!ok)
                return ToolAnswers::failWithMessage(answer, result.message, QStringLiteral("批量收藏失败"));
            // The bridge may be destroyed before the reply arrives, so the lambda holds a
            // QPointer, which then turns null; the answer is still given. The hook runs before the
            // answer, so its work is under way or done when the caller hears of success.
            if (self && self->favoritesChangedHook)
                self->favoritesChangedHook();
            answer(true, QStringLiteral("已批量收藏 %1 首").arg(result.addedCount),
                   QJsonObject{{QStringLiteral("added_count"), result.addedCount}});
        });
}

// The order of the checks decides which error wins: playlist id, then client, then track ids. A
// valid playlist_id with an empty music_ids and no client reports the client, not the list.
void batchAddToPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("playlist_id"), playlistId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    const QList<int> ids = ToolAnswers::positiveIds(arguments.value(QStringLiteral("music_ids")));
    if (ids.isEmpty())
        return ToolAnswers::fail(answer, kNoIds);
    bridge.apiClient()->batchAddMusicToPlaylist(
        playlistId, ids, [answer, playlistId](bool ok, const ApiClient::BatchAddResult& result) {
            if (!ok)
                return ToolAnswers::failWithMessage(answer, result.message, QStringLiteral("批量加入歌单失败"));
            answer(true, QStringLiteral("已把 %1 首加入歌单 %2").arg(result.addedCount).arg(playlistId),
                   QJsonObject{{QStringLiteral("playlist_id"), playlistId},
                               {QStringLiteral("added_count"), result.addedCount}});
        });
}

QJsonObject musicIdsProperty()
{
    return arrayProperty(QStringLiteral("number"), QStringLiteral("曲目 ID 列表"));
}

} // namespace

// Each row holds the position, the name, a function that writes the schema and the handler. The
// required names in a schema must match the keys its handler reads.
QList<McpToolRow> BatchTools::rows()
{
    return {
        {77, QStringLiteral("batch_search_music"),
         [](QJsonArray& c, const QString& n) {
             // Two different things are called items: the tool's argument and, inside its schema,
             // the JSON Schema keyword that describes one array element. The element schema does
             // not mark title as required; the handler enforces that by skipping entries.
             QJsonObject items = schemaProperty(QStringLiteral("array"), QStringLiteral("待匹配曲目列表"));
             items.insert(QStringLiteral("items"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                      {QStringLiteral("properties"),
                                       QJsonObject{{QStringLiteral("title"), schemaProperty(QStringLiteral("string"), QStringLiteral("标题"))},
                                                   {QStringLiteral("artist"), schemaProperty(QStringLiteral("string"), QStringLiteral("歌手"))}}}});
             appendTool(c, n, QStringLiteral("按 标题/歌手 列表批量匹配曲目，返回命中的曲目 ID（用于导入）。"),
                        QJsonObject{{QStringLiteral("items"), items}}, QJsonArray{QStringLiteral("items")});
         },
         &batchSearchMusic},
        {78, QStringLiteral("batch_add_favorites"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("批量收藏曲目（需登录）。"), QJsonObject{{QStringLiteral("music_ids"), musicIdsProperty()}},
                        QJsonArray{QStringLiteral("music_ids")});
         },
         &batchAddFavorites},
        {79, QStringLiteral("batch_add_to_playlist"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("批量把曲目加入歌单（需登录）。"),
                        QJsonObject{{QStringLiteral("playlist_id"), schemaProperty(QStringLiteral("number"), QStringLiteral("歌单 ID"))},
                                    {QStringLiteral("music_ids"), musicIdsProperty()}},
                        QJsonArray{QStringLiteral("playlist_id"), QStringLiteral("music_ids")});
         },
         &batchAddToPlaylist},
    };
}
