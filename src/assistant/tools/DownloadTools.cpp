/*
 * Turns tool calls into operations on the download manager and the local download records, and
 * reports the result as a text plus a JSON object. The table at the end ties a catalogue position
 * and a tool name to a schema builder and a handler. A handler reads its arguments first and stops
 * if readId has already answered. Listing, cancelling and removing answer before they return,
 * while queueing a track or a playlist answers from the completion of a service lookup.
 */
#include "assistant/tools/DownloadTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "service/ApiClient.h"

#include <QJsonArray>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// Shared by the argument lookup and the answers, so the id comes back under the key it was sent
// with.
const QString kMusicId = QStringLiteral("music_id");
const QString kStatus = QStringLiteral("status");

// Returns true with `id` filled in with a positive number. On false the failure has already been
// sent through `answer`, so the caller must return at once; going on would answer the same call
// twice.
bool readId(const QJsonObject& arguments, const QString& name, const Answer& answer, int& id)
{
    QString error;
    if (ToolArguments::requiredPositiveInt(arguments, name, id, error))
        return true;
    ToolAnswers::fail(answer, error);
    return false;
}

void listDownloads(McpBridge&, const QJsonObject&, Answer answer)
{
    // Finished tracks come from the database, pending and failed ones from the manager, so the
    // answer joins two stores.
    const QList<MusicInfo> downloaded = PlaylistDatabase::instance()->getDownloads();
    MusicDownloadManager* manager = MusicDownloadManager::instance();
    const QList<MusicInfo> pending = manager->pendingDownloads();
    // Each failed item with its reason, until it is queued again or dismissed.
    QJsonArray failed;
    // The reason is added to the ordinary track object, so a failed entry has the same fields as
    // the other lists plus "error".
    for (const MusicDownloadManager::Failure& failure : manager->failedDownloads()) {
        QJsonObject entry = McpBridge::trackJson(failure.music);
        entry.insert(QStringLiteral("error"), failure.reason);
        failed.append(entry);
    }
    // With 12 downloaded, 2 pending and 1 failed the text reads "已下载 12 首，下载中 2 首，下载失败 1 首". The
    // last part is dropped when nothing failed, but the JSON still carries an empty "failed"
    // array.
    QString text = QStringLiteral("已下载 %1 首，下载中 %2 首").arg(downloaded.size()).arg(pending.size());
    if (!failed.isEmpty())
        text += QStringLiteral("，下载失败 %1 首").arg(failed.size());
    answer(true, text,
           QJsonObject{{QStringLiteral("download_dir"), manager->downloadDir()},
                       {QStringLiteral("downloaded"), McpBridge::tracksJson(downloaded)},
                       {QStringLiteral("pending"), McpBridge::tracksJson(pending)},
                       {QStringLiteral("failed"), failed}});
}

// Looks the track up first, because the manager needs the full track and the caller gives only an
// id. The completion captures the id and the answer by value, since it can run after this function
// has returned.
void downloadMusic(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    if (!readId(arguments, kMusicId, answer, musicId))
        return;
    bridge.resolveTrack(musicId, [musicId, answer](bool ok, const MusicInfo& track, const QString& message) {
        if (!ok)
            return ToolAnswers::fail(answer, message);
        // Read now, not at the call: the lookup may have taken a while.
        MusicDownloadManager* manager = MusicDownloadManager::instance();
        // Finished is tested before pending, and both before queueing. Either case counts as
        // success with its own "status", so repeating the call for the same track is no error and
        // queues nothing twice.
        if (manager->isDownloaded(musicId))
            return answer(true, QStringLiteral("曲目 %1 已下载").arg(musicId),
                          QJsonObject{{kMusicId, musicId}, {kStatus, QStringLiteral("downloaded")}});
        if (manager->isPending(musicId))
            return answer(true, QStringLiteral("曲目 %1 已在下载队列中").arg(musicId),
                          QJsonObject{{kMusicId, musicId}, {kStatus, QStringLiteral("pending")}});
        // A false result means the manager did not take the track; this is the one failure after a
        // successful lookup.
        if (!manager->downloadMusic(track))
            return ToolAnswers::fail(answer, QStringLiteral("加入下载队列失败"));
        // Title and artist go in through one arg() call, so a "%2" inside a title is kept as text
        // and not replaced by the artist.
        answer(true, QStringLiteral("已开始下载：%1 - %2").arg(track.title, track.artist),
               QJsonObject{{kMusicId, musicId}, {kStatus, QStringLiteral("started")}});
    });
}

void cancelDownload(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    if (!readId(arguments, kMusicId, answer, musicId))
        return;
    // The manager gives nothing back here, so the answer confirms the request for this id and does
    // not tell whether a transfer was running.
    MusicDownloadManager::instance()->cancelDownload(musicId);
    answer(true, QStringLiteral("已取消曲目 %1 的下载").arg(musicId), QJsonObject{{kMusicId, musicId}});
}

void downloadPlaylist(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    if (!readId(arguments, QStringLiteral("playlist_id"), answer, playlistId))
        return;
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // Only the answer is captured; the manager is fetched again in the completion, so nothing here
    // depends on the bridge still existing.
    bridge.apiClient()->fetchPlaylistMusic(playlistId, [answer](bool ok, int, const QList<QVariantMap>& rows) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("获取歌单曲目失败"));
        const QList<MusicInfo> tracks = McpBridge::musicListFromMaps(rows);
        // The manager returns how many tracks it queued, which can be fewer than the playlist
        // holds. For 30 tracks of which 25 are queued the text reads "已入队 25 首（歌单共 30 首）", and the
        // same two numbers go into the JSON.
        const int queued = MusicDownloadManager::instance()->enqueueAll(tracks);
        const int total = int(tracks.size());
        answer(true, QStringLiteral("已入队 %1 首（歌单共 %2 首）").arg(queued).arg(total),
               QJsonObject{{QStringLiteral("enqueued"), queued}, {QStringLiteral("total"), total}});
    });
}

void removeDownload(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    if (!readId(arguments, kMusicId, answer, musicId))
        return;
    // Only the record goes; the audio and lyrics files stay on disk.
    bool refused = false;
    // A false result has two causes, told apart by `refused`: the library turned the change down,
    // or there was no record for this id. The flag starts as false, so the second cause is the
    // default.
    if (!PlaylistDatabase::instance()->removeDownload(musicId, &refused)) {
        if (refused)
            return ToolAnswers::fail(answer, QStringLiteral("未能移除曲目 %1 的下载记录（%2）")
                                                 .arg(musicId)
                                                 .arg(ToolAnswers::libraryRefusal()));
        return ToolAnswers::fail(answer, QStringLiteral("未找到曲目 %1 的下载记录").arg(musicId));
    }
    answer(true, QStringLiteral("已移除曲目 %1 的下载记录").arg(musicId), QJsonObject{{kMusicId, musicId}});
}

} // namespace

QList<McpToolRow> DownloadTools::rows()
{
    // The handlers are plain function pointers and the schema builders capture nothing, so the
    // rows hold no state. The numbers are catalogue positions and need not be consecutive: 84 and
    // 85 follow 48.
    return {
        {46, QStringLiteral("list_downloads"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("列出已下载与正在下载的曲目。"), {}, {}); },
         &listDownloads},
        {47, QStringLiteral("download_music"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("把指定曲目加入下载队列。")); },
         &downloadMusic},
        {48, QStringLiteral("cancel_download"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("取消指定曲目的下载。")); },
         &cancelDownload},
        {84, QStringLiteral("download_playlist"),
         [](QJsonArray& c, const QString& n) {
             // The schema is written out here because the argument is a playlist id, not the track
             // id that appendTrackIdTool serves.
             appendTool(c, n, QStringLiteral("把整张歌单加入下载队列。"),
                        QJsonObject{{QStringLiteral("playlist_id"),
                                     schemaProperty(QStringLiteral("number"), QStringLiteral("歌单 ID"))}},
                        QJsonArray{QStringLiteral("playlist_id")});
         },
         &downloadPlaylist},
        {85, QStringLiteral("remove_download"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("移除某曲目的下载记录。")); },
         &removeDownload},
    };
}
