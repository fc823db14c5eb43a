/*
 * Reads and changes the user's favourites through the bridge. The list comes from the service
 * client and is answered in its completion, while the state of a single track comes from a hook
 * and is answered at once. The three changing tools share changeFavorite and differ only in the
 * small function that decides between adding and removing.
 */
#include "assistant/tools/FavoriteTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kMusicId = QStringLiteral("music_id");

void getFavorites(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchFavorites([answer](bool ok, const QList<QVariantMap>& maps) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("获取收藏列表失败（可能未登录）"));
        // The service's rows are turned into tracks first, and the count in the text is that of
        // the converted list, so it matches the array in the answer.
        const QList<MusicInfo> tracks = McpBridge::musicListFromMaps(maps);
        answer(true, QStringLiteral("收藏共 %1 首").arg(tracks.size()),
               QJsonObject{{QStringLiteral("tracks"), McpBridge::tracksJson(tracks)}});
    });
}

void isFavorite(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, kMusicId, musicId, error))
        return ToolAnswers::fail(answer, error);
    // The hook can be unset. This tool then fails instead of answering "not a favourite", which
    // the caller could not tell from a real answer.
    if (!bridge.isFavoriteHook)
        return ToolAnswers::fail(answer, QStringLiteral("收藏状态不可用"));
    const bool favorite = bridge.isFavoriteHook(musicId);
    // The text is chosen first and the id filled in afterwards, so both variants need exactly one
    // placeholder.
    answer(true, (favorite ? QStringLiteral("曲目 %1 已收藏") : QStringLiteral("曲目 %1 未收藏")).arg(musicId),
           QJsonObject{{kMusicId, musicId}, {QStringLiteral("favorite"), favorite}});
}

// add_favorite, remove_favorite and toggle_favorite: `direction` picks add
// (true) or remove for the id read.
void changeFavorite(McpBridge& bridge, const QJsonObject& arguments, const Answer& answer,
                    bool (*direction)(McpBridge&, int))
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, kMusicId, musicId, error))
        return ToolAnswers::fail(answer, error);
    // The direction is worked out only after the id has proved valid. The answer is handed over to
    // applyFavorite, so nothing may be answered here after the call.
    bridge.applyFavorite(musicId, direction(bridge, musicId), answer);
}

void addFavorite(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    // Ignores the current state, so adding a track that is already a favourite still goes to
    // applyFavorite. The lambda captures nothing, which is what lets it convert to the plain
    // function pointer.
    changeFavorite(bridge, arguments, answer, [](McpBridge&, int) { return true; });
}

void removeFavorite(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    changeFavorite(bridge, arguments, answer, [](McpBridge&, int) { return false; });
}

// Asks the hook for the present state and passes on the opposite: a favourite gives false and is
// removed, another track gives true and is added.
void toggleFavorite(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    // Without the cache every toggle adds.
    changeFavorite(bridge, arguments, answer,
                   [](McpBridge& b, int id) { return !(b.isFavoriteHook && b.isFavoriteHook(id)); });
}

} // namespace

QList<McpToolRow> FavoriteTools::rows()
{
    // The four tools for a single track share the track id schema; only the list takes no
    // arguments.
    return {
        {29, QStringLiteral("get_favorites"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("获取当前登录用户的收藏曲目列表（需登录）。"), {}, {});
         },
         &getFavorites},
        {30, QStringLiteral("is_favorite"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("判断某曲目是否已收藏。")); },
         &isFavorite},
        {31, QStringLiteral("add_favorite"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("收藏指定曲目（需登录）。")); },
         &addFavorite},
        {32, QStringLiteral("remove_favorite"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("取消收藏指定曲目（需登录）。")); },
         &removeFavorite},
        {33, QStringLiteral("toggle_favorite"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("切换指定曲目的收藏状态（需登录）。")); },
         &toggleFavorite},
    };
}
