/*
 * Turns one assistant call into either a page jump or a whole queue of music. The list handlers
 * start a fetch on the service client and return at once; the completion built by playWhenFetched
 * later plays the tracks or answers with the tool's failure text. The page handler answers
 * straight away after calling the window's hook. Every handler gets the bridge and an answer
 * callback, and rows() ties each handler to its name and schema.
 */
#include "assistant/tools/ListPlayTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

#include <QPointer>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// Both keys serve the advertised schema and the handler that reads the argument, so the two can't
// drift apart.
const QString kQuery = QStringLiteral("query");
const QString kLimit = QStringLiteral("limit");

using ListCallback = std::function<void(bool ok, QList<QVariantMap> tracks)>;

// The completion of one list: the kept tracks played from the first, or the
// tool's failure text.
ListCallback playWhenFetched(McpBridge& bridge, Answer answer, const QString& label, const QString& failure)
{
    // The completion runs after the handler has returned, so it holds copies of the texts and a
    // QPointer, which turns null when the bridge is destroyed.
    return [bridge = QPointer<McpBridge>(&bridge), answer, label, failure](bool ok, QList<QVariantMap> tracks) {
        // With the bridge gone there is nothing left to play on, and the call ends without an
        // answer.
        if (!bridge)
            return;
        if (!ok)
            return ToolAnswers::fail(answer, failure);
        // From here playTrackList owns the answer; answering here as well would reply twice to one
        // call.
        bridge->playTrackList(McpBridge::musicListFromMaps(tracks), 0, answer, label);
    };
}

void openArtistPage(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString query;
    QString error;
    if (!ToolArguments::requiredText(arguments, kQuery, query, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.openArtistPageHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入页面跳转回调"));
    // The hook's result is not looked at, so the ok below says that the page was asked for, not
    // that the artist was found.
    bridge.openArtistPageHook(query);
    answer(true, QStringLiteral("已打开歌手「%1」的页面").arg(query), QJsonObject{{kQuery, query}});
}

void playRanking(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchRanking(playWhenFetched(bridge, answer, QStringLiteral("排行榜"), QStringLiteral("获取排行榜失败")));
}

void playLatestMusic(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // A call without a limit asks for 30 tracks. The default and the bounds 1 and 100 are repeated
    // in the schema text in rows(), so change both together.
    const int limit = ToolArguments::optionalInt(arguments, kLimit, 30, 1, 100);
    bridge.apiClient()->fetchLatest(
        limit, playWhenFetched(bridge, answer, QStringLiteral("最新音乐"), QStringLiteral("获取最新音乐失败")));
}

void playDailyRecommendations(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // The completion gets only a bool, not a cause, which is why the failure text merely suggests
    // a missing login.
    bridge.apiClient()->fetchDailyRecommendations(
        playWhenFetched(bridge, answer, QStringLiteral("每日推荐"), QStringLiteral("获取每日推荐失败（可能未登录）")));
}

void playFavorites(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchFavorites(
        playWhenFetched(bridge, answer, QStringLiteral("收藏"), QStringLiteral("获取收藏失败（可能未登录）")));
}

void noArguments(QJsonArray& catalogue, const QString& name, const QString& description)
{
    appendTool(catalogue, name, description, {}, {});
}

} // namespace

QList<McpToolRow> ListPlayTools::rows()
{
    // The bridge sees only what stands in a row: position, name, schema builder and handler. The
    // builder receives the name from its caller, so the name is written once.
    return {
        {96, QStringLiteral("open_artist_page"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("搜索并打开歌手详情页。"),
                        QJsonObject{{kQuery, schemaProperty(QStringLiteral("string"), QStringLiteral("歌手名"))}},
                        QJsonArray{kQuery});
         },
         &openArtistPage},
        {97, QStringLiteral("play_ranking"),
         [](QJsonArray& c, const QString& n) { noArguments(c, n, QStringLiteral("用热门排行榜整队播放。")); },
         &playRanking},
        {98, QStringLiteral("play_latest_music"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("用最新音乐整队播放。"),
                        QJsonObject{{kLimit, schemaProperty(QStringLiteral("number"), QStringLiteral("数量，默认 30，最大 100"))}},
                        {});
         },
         &playLatestMusic},
        {99, QStringLiteral("play_daily_recommendations"),
         [](QJsonArray& c, const QString& n) { noArguments(c, n, QStringLiteral("用每日推荐整队播放（需登录）。")); },
         &playDailyRecommendations},
        {100, QStringLiteral("play_favorites"),
         [](QJsonArray& c, const QString& n) { noArguments(c, n, QStringLiteral("用收藏曲目整队播放（需登录）。")); },
         &playFavorites},
    };
}
