/*
 * Answers catalogue questions and starts playback, turning tool arguments into service requests
 * and replies into a sentence plus a JSON object. rows() binds each tool name to a schema and a
 * handler. Handlers that search for or play tracks go through the bridge's runSearch and
 * resolveTrack, while the others call the service client themselves and must test it for null
 * first. Results come back in lambdas that carry the answer callback, so a handler may return
 * before its answer is given. Plain track lists share one completion, trackListAnswer.
 */
#include "assistant/tools/CatalogueTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// These strings serve as argument names, schema properties and reply keys at once, so a changed
// value changes what the assistant must send as well as what it reads. They are built during
// static initialisation and rows() uses them, so rows() must not be called from another file's
// static initialiser.
const QString kMusicId = QStringLiteral("music_id");
const QString kQuery = QStringLiteral("query");
const QString kTracks = QStringLiteral("tracks");

void answerPlaying(const Answer& answer, const MusicInfo& track)
{
    // Both texts go into one arg() call, which fills the markers in a single pass. Chained calls
    // would replace a "%2" that happened to stand in the title with the artist.
    answer(true, QStringLiteral("正在播放：%1 - %2").arg(track.title, track.artist),
           QJsonObject{{QStringLiteral("track"), McpBridge::trackJson(track)}});
}

// The two overloads let trackListAnswer convert either row type with the same call. They must stay
// above that template, which finds them by ordinary lookup from where it is written.
QList<MusicInfo> tracksOf(const QList<QVariantMap>& maps)
{
    return McpBridge::musicListFromMaps(maps);
}

QList<MusicInfo> tracksOf(const QJsonArray& rows)
{
    return McpBridge::musicListFromRows(rows);
}

// A completion for a service track list, as maps or as the reply's JSON
// elements: the tracks with an id, counted in `text`.
template<typename Rows = QList<QVariantMap>>
std::function<void(bool, Rows)> trackListAnswer(Answer answer, QString text, QString failure)
{
    // The answer and both texts are moved into the closure, since it must outlive the handler that
    // asked for it. Nothing captured is changed when it runs: arg() returns a new string and
    // leaves the stored template as it was.
    return [answer = std::move(answer), text = std::move(text), failure = std::move(failure)](bool ok,
                                                                                             const Rows& rows) {
        if (!ok)
            return ToolAnswers::fail(answer, failure);
        const QList<MusicInfo> tracks = tracksOf(rows);
        // The number is taken after conversion, so the sentence and the list agree even if some
        // rows yield no track. If 10 rows give 9 tracks, the text says 9.
        answer(true, text.arg(tracks.size()), QJsonObject{{kTracks, McpBridge::tracksJson(tracks)}});
    };
}

// No client test is made here: runSearch reports its own failure through the message, which is
// passed on unchanged. The limit defaults to 10 and has the bounds 1 and 50.
void searchMusic(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString query;
    QString error;
    if (!ToolArguments::requiredText(arguments, kQuery, query, error))
        return ToolAnswers::fail(answer, error);
    const int limit = ToolArguments::optionalInt(arguments, QStringLiteral("limit"), 10, 1, 50);
    bridge.runSearch(query, limit, [answer](bool ok, const QList<MusicInfo>& tracks, const QString& message) {
        if (!ok)
            return ToolAnswers::fail(answer, message);
        answer(true, QStringLiteral("找到 %1 首匹配曲目").arg(tracks.size()),
               QJsonObject{{kTracks, McpBridge::tracksJson(tracks)}});
    });
}

// The id is resolved to a full track before playing, because the hook takes a MusicInfo and not a
// number. Checking the hook first avoids a lookup whose result could not be played.
void playMusic(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, kMusicId, musicId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.playTrackHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入播放回调"));
    bridge.resolveTrack(musicId, [bridge = &bridge, musicId, answer](bool ok, const MusicInfo& track, const QString& message) {
        if (!ok)
            return ToolAnswers::fail(answer, message);
        // Tested again at the moment of use, since the hook may have been cleared while the lookup
        // was running.
        if (bridge->playTrackHook)
            bridge->playTrackHook(track);
        // A track can resolve successfully and still have no title. The reply then names the id
        // alone, as the usual sentence would show a blank where the title belongs.
        if (track.title.isEmpty()) {
            answer(true, QStringLiteral("已请求播放曲目 %1").arg(musicId), QJsonObject{{kMusicId, musicId}});
            return;
        }
        answerPlaying(answer, track);
    });
}

// The wanted position doubles as the search limit, so no more results are requested than are
// needed to reach it. For index 3 the search asks for 3 tracks, at least 3 must come back, and the
// one at list position 2 is played.
void playSearchResult(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString query;
    QString error;
    if (!ToolArguments::requiredText(arguments, kQuery, query, error))
        return ToolAnswers::fail(answer, error);
    const int index = ToolArguments::optionalInt(arguments, QStringLiteral("index"), 1, 1);
    if (!bridge.playTrackHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入播放回调"));
    bridge.runSearch(query, index,
                     [bridge = &bridge, index, answer](bool ok, const QList<MusicInfo>& tracks, const QString& message) {
                         if (!ok)
                             return ToolAnswers::fail(answer, message);
                         // Also guards the at() call below, which requires a valid position. An
                         // empty result fails here even for index 1.
                         if (tracks.size() < index)
                             return ToolAnswers::fail(answer, QStringLiteral("搜索结果不足 %1 条").arg(index));
                         const MusicInfo track = tracks.at(index - 1);
                         if (bridge->playTrackHook)
                             bridge->playTrackHook(track);
                         answerPlaying(answer, track);
                     });
}

// The missing client has a text of its own for searches, unlike the other handlers here, which use
// failNoClient.
void searchArtists(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString query;
    QString error;
    if (!ToolArguments::requiredText(arguments, kQuery, query, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::fail(answer, ToolAnswers::noSearchClientText());
    bridge.apiClient()->searchArtists(query, [answer](bool ok, const QVariantMap& artist) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("歌手搜索失败，请稍后重试"));
        answer(true, QStringLiteral("找到歌手：%1").arg(artist.value(QStringLiteral("name")).toString()),
               QJsonObject{{QStringLiteral("artist"), QJsonObject::fromVariantMap(artist)}});
    });
}

void getRanking(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // The row type has to be spelled out: it appears in no parameter, so it cannot be deduced, and
    // the default stands for lists of maps. The answer can be moved because this is its last use
    // in the handler.
    bridge.apiClient()->fetchRankingRows(trackListAnswer<QJsonArray>(
        std::move(answer), QStringLiteral("排行榜共 %1 首"), QStringLiteral("获取排行榜失败，请稍后重试")));
}

void getLatestMusic(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    const int limit = ToolArguments::optionalInt(arguments, QStringLiteral("limit"), 30, 1, 100);
    bridge.apiClient()->fetchLatest(limit, trackListAnswer(std::move(answer), QStringLiteral("最新音乐共 %1 首"),
                                                           QStringLiteral("获取最新音乐失败，请稍后重试")));
}

void getDailyRecommendations(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchDailyRecommendations(trackListAnswer(
        std::move(answer), QStringLiteral("每日推荐共 %1 首"), QStringLiteral("获取每日推荐失败（可能未登录）")));
}

void getRecommendedPlaylists(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    const bool refresh = ToolArguments::flag(arguments, QStringLiteral("refresh"));
    bridge.apiClient()->fetchRecommendedPlaylists(
        refresh, [answer](bool ok, bool personalized, const QList<QVariantMap>& playlists) {
            if (!ok)
                return ToolAnswers::fail(answer, QStringLiteral("获取推荐歌单失败，请稍后重试"));
            // Which sentence is used depends on the flag in the service's reply, not on any login
            // state looked up here. The flag is also returned, so the caller can tell the two
            // kinds of list apart without reading the text.
            const QString text = personalized ? QStringLiteral("个性化推荐歌单共 %1 个") : QStringLiteral("热门推荐歌单共 %1 个");
            answer(true, text.arg(playlists.size()),
                   QJsonObject{{QStringLiteral("personalized"), personalized},
                               {QStringLiteral("playlists"), McpBridge::mapsJson(playlists)}});
        });
}

void getMusicDetail(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, kMusicId, musicId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchMusicInfo(musicId, [answer, musicId](bool ok, const QVariantMap& music) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("获取曲目详情失败"));
        // Chaining arg() works here because the number goes in first and contains no marker; the
        // title comes last, so a "%" in it is not expanded again.
        answer(true, QStringLiteral("曲目 %1：%2").arg(musicId).arg(music.value(QStringLiteral("title")).toString()),
               QJsonObject{{QStringLiteral("music"), QJsonObject::fromVariantMap(music)}});
    });
}

void getLyrics(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, kMusicId, musicId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchLyrics(musicId, [answer, musicId](bool ok, const QString& lyrics) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("获取歌词失败"));
        // Empty lyrics count as a success, not a failure. The reply keeps its shape, with the
        // lyrics key present and holding an empty string.
        answer(true,
               lyrics.isEmpty() ? QStringLiteral("该曲目暂无歌词") : QStringLiteral("已获取曲目 %1 的歌词").arg(musicId),
               QJsonObject{{kMusicId, musicId}, {QStringLiteral("lyrics"), lyrics}});
    });
}

void getComments(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, kMusicId, musicId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // Paging defaults to page 1 with 20 comments. Both values are bounded before the request, the
    // page size at 50 as the schema text promises.
    const int page = ToolArguments::optionalInt(arguments, QStringLiteral("page"), 1, 1, 10000);
    const int pageSize = ToolArguments::optionalInt(arguments, QStringLiteral("page_size"), 20, 1, 50);
    bridge.apiClient()->fetchComments(musicId, page, pageSize,
                                      [answer](bool ok, const QString& message, const QVariantMap& data) {
                                          if (!ok)
                                              return ToolAnswers::failWithMessage(answer, message, QStringLiteral("获取评论失败"));
                                          int total = 0;
                                          // The total is used only in the sentence; the data
                                          // object is passed on whole either way. A missing or
                                          // unusable total reads as 0, so the text may say 0 while
                                          // the data still carries comments.
                                          if (!ToolArguments::jsonInt(QJsonValue::fromVariant(data.value(QStringLiteral("total"))), total))
                                              total = 0;
                                          answer(true, QStringLiteral("共获取 %1 条评论").arg(total),
                                                 QJsonObject::fromVariantMap(data));
                                      });
}

QJsonObject queryProperty(const QString& description)
{
    return {{kQuery, schemaProperty(QStringLiteral("string"), description)}};
}

// Takes the object by value and returns the extended copy, so calls can be nested or start from
// {}. Inserting a name that is already there replaces its schema.
QJsonObject withProperty(QJsonObject properties, const QString& name, const QString& type, const QString& description)
{
    properties.insert(name, schemaProperty(type, description));
    return properties;
}

} // namespace

// Positions run from 18 to 28 without a gap. The limits and defaults quoted in the descriptions
// are plain text, repeated from the optionalInt calls in the handlers, so a change to one must be
// made in the other too.
QList<McpToolRow> CatalogueTools::rows()
{
    return {
        {18, QStringLiteral("search_music"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("按关键词搜索曲库，返回匹配的曲目列表（含 ID）。"),
                        withProperty(queryProperty(QStringLiteral("搜索关键词")), QStringLiteral("limit"),
                                     QStringLiteral("number"), QStringLiteral("返回数量，默认 10，最大 50")),
                        {kQuery});
         },
         &searchMusic},
        {19, QStringLiteral("play_music"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("按曲目 ID 播放（ID 可由 search_music 获得）。")); },
         &playMusic},
        {20, QStringLiteral("play_search_result"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("搜索并按序号播放第 N 个结果（index 从 1 开始）。"),
                        withProperty(queryProperty(QStringLiteral("搜索关键词")), QStringLiteral("index"),
                                     QStringLiteral("number"), QStringLiteral("结果序号，默认 1")),
                        {kQuery});
         },
         &playSearchResult},
        {21, QStringLiteral("search_artists"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("按关键词搜索歌手，返回歌手资料。"), queryProperty(QStringLiteral("歌手关键词")), {kQuery});
         },
         &searchArtists},
        {22, QStringLiteral("get_ranking"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取热门排行榜曲目列表。"), {}, {}); },
         &getRanking},
        {23, QStringLiteral("get_latest_music"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("获取最新上架的曲目列表。"),
                        withProperty({}, QStringLiteral("limit"), QStringLiteral("number"),
                                     QStringLiteral("返回数量，默认 30，最大 100")),
                        {});
         },
         &getLatestMusic},
        {24, QStringLiteral("get_daily_recommendations"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("获取当前登录用户的每日推荐（需登录）。"), {}, {});
         },
         &getDailyRecommendations},
        {25, QStringLiteral("get_recommended_playlists"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("获取最多 5 个推荐歌单；游客返回热门精选，登录用户返回个性化推荐。"),
                        withProperty({}, QStringLiteral("refresh"), QStringLiteral("boolean"),
                                     QStringLiteral("true 时更换探索位")),
                        {});
         },
         &getRecommendedPlaylists},
        {26, QStringLiteral("get_music_detail"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("获取指定曲目的详细信息。")); },
         &getMusicDetail},
        {27, QStringLiteral("get_lyrics"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("获取指定曲目的歌词文本。")); },
         &getLyrics},
        {28, QStringLiteral("get_comments"),
         [](QJsonArray& c, const QString& n) {
             // Built step by step because this tool takes two optional values besides the track
             // id. Only the id is listed as required; the handler supplies the defaults for the
             // paging values.
             QJsonObject properties{{kMusicId, trackIdProperty()}};
             properties = withProperty(properties, QStringLiteral("page"), QStringLiteral("number"),
                                       QStringLiteral("页码，默认 1"));
             properties = withProperty(properties, QStringLiteral("page_size"), QStringLiteral("number"),
                                       QStringLiteral("每页数量，默认 20，最大 50"));
             appendTool(c, n, QStringLiteral("获取指定曲目的评论列表。"), properties, {kMusicId});
         },
         &getComments},
    };
}
