/*
 * Previews playlists of four outside services and runs one import at a time in the background.
 * Starting an import resets the bridge's import state, opens a stream generation and answers at
 * once. The stream's callbacks then write progress into that state through liveState, which drops
 * those of an older generation. The status tool only reads the state, so a caller learns the
 * outcome by polling.
 */
#include "assistant/tools/ExternalImportTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ExternalImportStream.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

#include <QPointer>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kBadSource = QStringLiteral("source 仅支持 netease / qq / kugou / qishui");
// Serves both the check in startExternalImport and the enum in the schemas. A new source also
// needs a branch in getExternalPlaylist and a place in the message above.
const QStringList kSources{QStringLiteral("netease"), QStringLiteral("qq"), QStringLiteral("kugou"),
                           QStringLiteral("qishui")};

QString sourceKey(const QJsonObject& arguments)
{
    // Lower case makes "QQ" and "qq" the same key. An empty result matches no source and ends in
    // the kBadSource failure.
    return ToolArguments::optionalText(arguments, QStringLiteral("source")).toLower();
}

// A whole decimal number above 0, digits only; 0 for anything else.
qint64 neteaseId(const QString& text)
{
    // Checked by hand because toLongLong also accepts a sign and surrounding blanks, so "+5" or "
    // 5" would pass.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    // An empty text gets through the loop and fails here, as does a number too large for 64 bits.
    // "0" converts but is turned down by the test below, while "0012" gives 12.
    const qint64 id = text.toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

// Builds the completion for a preview. The four services have separate info types with the same
// name, trackCount and tracks members, so one template serves them all; the caller names the type
// because it cannot be deduced from the arguments.
template<typename Info>
auto previewAnswer(const Answer& answer, const QString& source)
{
    return [answer, source](bool ok, const QString& message, const Info& info) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, QStringLiteral("获取外部歌单失败"));
        QJsonArray tracks;
        for (const ApiClient::ExternalTrack& track : info.tracks)
            tracks.append(QJsonObject{{QStringLiteral("title"), track.title}, {QStringLiteral("artist"), track.artist}});
        // The count is the one reported in the info, not the length of the array built above, so
        // the two can differ.
        answer(true, QStringLiteral("%1 歌单「%2」共 %3 首").arg(source, info.name).arg(info.trackCount),
               QJsonObject{{QStringLiteral("source"), source},
                           {QStringLiteral("name"), info.name},
                           {QStringLiteral("track_count"), info.trackCount},
                           {QStringLiteral("tracks"), tracks}});
    };
}

void getExternalPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    ApiClient* api = bridge.apiClient();
    if (!api)
        return ToolAnswers::failNoClient(answer);
    const QString source = sourceKey(arguments);
    QString id;
    QString error;
    // The id is checked before the source, so a call with both wrong is told about the id first.
    if (!ToolArguments::requiredText(arguments, QStringLiteral("playlist_id"), id, error))
        return ToolAnswers::fail(answer, error);
    // Only this source takes a numeric id; the other three pass the text on as it is.
    if (source == QLatin1String("netease")) {
        // Letters would otherwise ask for playlist 0.
        const qint64 number = neteaseId(id);
        if (number <= 0)
            return ToolAnswers::fail(answer, QStringLiteral("playlist_id 无效"));
        api->fetchNeteasePlaylist(number, previewAnswer<ApiClient::NeteasePlaylistInfo>(answer, source));
    } else if (source == QLatin1String("qq")) {
        api->fetchQqPlaylist(id, previewAnswer<ApiClient::QqPlaylistInfo>(answer, source));
    } else if (source == QLatin1String("kugou")) {
        api->fetchKugouPlaylist(id, previewAnswer<ApiClient::KugouPlaylistInfo>(answer, source));
    } else if (source == QLatin1String("qishui")) {
        api->fetchQishuiPlaylist(id, previewAnswer<ApiClient::QishuiPlaylistInfo>(answer, source));
    } else {
        ToolAnswers::fail(answer, kBadSource);
    }
}

// The import state of `bridge` while `generation` is its running import;
// null for a stale stream or a bridge that is gone. Counts as a sign of life.
McpBridge::ImportState* liveState(const QPointer<McpBridge>& bridge, quint64 generation)
{
    // The pointer is tested first because the stream is reached through the bridge. A null result
    // tells the callback to do nothing.
    if (!bridge || !bridge->importStream()->isCurrent(generation))
        return nullptr;
    bridge->importStream()->heard(generation);
    return &bridge->importState;
}

// Builds the handlers that carry stream events into the import state. They hold a guarded pointer
// and the generation by value, not the reference, because events arrive long after this function
// has returned.
ApiClient::ExternalPullCallbacks importCallbacks(McpBridge& bridge, quint64 generation)
{
    const QPointer<McpBridge> self(&bridge);
    ApiClient::ExternalPullCallbacks callbacks;
    callbacks.start = [self, generation](const ApiClient::ExternalPullStart& start) {
        if (McpBridge::ImportState* s = liveState(self, generation)) {
            s->total = start.total;
            s->lastMessage = QStringLiteral("开始匹配导入");
        }
    };
    callbacks.track = [self, generation](const ApiClient::ExternalPullTrack& track) {
        McpBridge::ImportState* s = liveState(self, generation);
        if (!s)
            return;
        // The position and total come from the event, while the three counters are tallied here.
        // After imported, existed, failed, imported they stand at 2, 1 and 1. A track with another
        // status moves the position and the message but no counter.
        s->index = track.index;
        s->total = track.total;
        s->lastTrack = QStringLiteral("%1 - %2").arg(track.title, track.artist);
        s->lastMessage = track.status;
        if (track.status == QLatin1String("imported"))
            ++s->imported;
        else if (track.status == QLatin1String("existed"))
            ++s->existed;
        else if (track.status == QLatin1String("failed"))
            ++s->failed;
    };
    // Progress changes nothing but shows the stream is alive.
    callbacks.progress = [self, generation](const ApiClient::ExternalPullProgress&) { liveState(self, generation); };
    callbacks.summary = [self, generation](const ApiClient::ExternalPullSummary& summary) {
        McpBridge::ImportState* s = liveState(self, generation);
        if (!s)
            return;
        s->running = false;
        // The final figures replace the running tallies, so a track whose status was not counted
        // above is still covered if the summary includes it.
        s->total = summary.total;
        s->imported = summary.imported;
        s->existed = summary.existed;
        s->failed = summary.failed;
        // Comes last, since liveState returns null for this generation from here on. `self` needs
        // no new test because a non-null state implies a live bridge.
        self->importStream()->end(generation);
    };
    callbacks.error = [self, generation](const QString& message) {
        McpBridge::ImportState* s = liveState(self, generation);
        if (!s)
            return;
        // The counters keep what was reached before the error, so the status still shows how far
        // the import came.
        s->running = false;
        s->error = message;
        self->importStream()->end(generation);
    };
    return callbacks;
}

// All checks come before the first change to the import state, so a rejected call leaves the
// status of the previous or running import readable.
void startExternalImport(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    ApiClient* api = bridge.apiClient();
    if (!api)
        return ToolAnswers::failNoClient(answer);
    const QString source = sourceKey(arguments);
    if (!kSources.contains(source))
        return ToolAnswers::fail(answer, kBadSource);
    QString externalId;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("external_id"), externalId, error))
        return ToolAnswers::fail(answer, error);
    // Zero or a negative number counts as no target. A call with -3 and the name "Mix" is sent
    // with id 0 and "Mix"; with neither a positive id nor a name it fails below.
    const int targetId = ToolArguments::optionalInt(arguments, QStringLiteral("target_playlist_id"), 0);
    const QString targetName = ToolArguments::optionalText(arguments, QStringLiteral("target_name"));
    if (targetId <= 0 && targetName.isEmpty())
        return ToolAnswers::fail(answer, QStringLiteral("target_playlist_id 与 target_name 至少提供一个"));
    // The bridge has one import state and one stream, so a second import would take both away from
    // the first.
    if (bridge.importState.running)
        return ToolAnswers::fail(answer, QStringLiteral("已有导入任务进行中，可先用 get_import_status 查看进度"));

    // Replaced as a whole, so no counter, message or error of the last import shows up in the new
    // one.
    bridge.importState = McpBridge::ImportState();
    bridge.importState.running = true;
    bridge.importState.source = source;
    bridge.importState.externalId = externalId;
    // Taken before the request goes out, so the answer describes the start even if a callback runs
    // during the call.
    const QJsonObject started = bridge.importStatusJson();

    ExternalImportStream* stream = bridge.importStream();
    const QPointer<McpBridge> self(&bridge);
    // The generation has to exist before the callbacks are built, because they compare against it.
    // The handler given here needs no generation test: the stream runs it only for the generation
    // it was registered with.
    const quint64 generation = stream->begin([self] {
        if (!self)
            return;
        self->importState.running = false;
        self->importState.error = QStringLiteral("导入超时");
    });
    QNetworkReply* reply = api->pullExternalPlaylist(source, externalId, targetId > 0 ? targetId : 0, targetName,
                                                     importCallbacks(bridge, generation));
    // If the import already ended inside the call above, its generation is closed and the reply is
    // ignored, so no silence timer starts.
    stream->attach(generation, reply);
    answer(true, QStringLiteral("已启动 %1 歌单导入，可用 get_import_status 查询进度").arg(source), started);
}

void getImportStatus(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    const McpBridge::ImportState& s = bridge.importState;
    // A started import has a source from the checked list, so an empty one means that none was
    // started on this bridge.
    if (s.source.isEmpty())
        return answer(true, QStringLiteral("暂无导入任务"), QJsonObject{{QStringLiteral("running"), false}});
    // An import stopped by an error or a time-out also gets the second text, with the counts
    // reached until then.
    const QString text = s.running ? QStringLiteral("导入中：%1 / %2（已入库 %3，失败 %4）")
                                         .arg(s.index)
                                         .arg(s.total)
                                         .arg(s.imported)
                                         .arg(s.failed)
                                   : QStringLiteral("导入结束：入库 %1，已存在 %2，失败 %3")
                                         .arg(s.imported)
                                         .arg(s.existed)
                                         .arg(s.failed);
    answer(true, text, bridge.importStatusJson());
}

QJsonObject sourceProperty()
{
    return enumProperty(QStringLiteral("来源平台"), kSources);
}

} // namespace

QList<McpToolRow> ExternalImportTools::rows()
{
    return {
        {86, QStringLiteral("get_external_playlist"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("预览外部平台歌单（网易云/QQ/酷狗/汽水）的曲目列表。"),
                        QJsonObject{{QStringLiteral("source"), sourceProperty()},
                                    {QStringLiteral("playlist_id"), schemaProperty(QStringLiteral("string"), QStringLiteral("外部歌单 ID"))}},
                        QJsonArray{QStringLiteral("source"), QStringLiteral("playlist_id")});
         },
         &getExternalPlaylist},
        {87, QStringLiteral("start_external_import"),
         [](QJsonArray& c, const QString& n) {
             // Only source and external_id are marked as required. The schema leaves both targets
             // optional and the handler enforces that at least one is given.
             appendTool(c, n,
                        QStringLiteral("启动外部歌单导入（后台把站外曲目匹配入库并加入目标歌单），立即返回；进度用 "
                                       "get_import_status 查询。target_playlist_id 与 target_name 至少给一个。"),
                        QJsonObject{{QStringLiteral("source"), sourceProperty()},
                                    {QStringLiteral("external_id"), schemaProperty(QStringLiteral("string"), QStringLiteral("外部歌单 ID"))},
                                    {QStringLiteral("target_playlist_id"),
                                     schemaProperty(QStringLiteral("number"), QStringLiteral("站内目标歌单 ID，可选"))},
                                    {QStringLiteral("target_name"),
                                     schemaProperty(QStringLiteral("string"), QStringLiteral("新建站内歌单名称，可选"))}},
                        QJsonArray{QStringLiteral("source"), QStringLiteral("external_id")});
         },
         &startExternalImport},
        {88, QStringLiteral("get_import_status"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("查询最近一次外部歌单导入的进度与结果。"), {}, {}); },
         &getImportStatus},
    };
}
