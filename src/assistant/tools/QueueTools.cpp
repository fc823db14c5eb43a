/*
 * Carries out queue tool calls on one of two queues: the listen-together room's, where a handler
 * asks inRoom() and is in one, or else the local PlaylistManager. Local changes report whether
 * they were accepted, and a refusal becomes a failed answer; room changes are handed to the room
 * client and answered at once. Handlers that need a full track get it through resolveTrack() or
 * runSearch() and finish inside that callback. The bridge is captured there by pointer, so it must
 * outlive the lookup.
 */
#include "assistant/tools/QueueTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kItems = QStringLiteral("items");
const QString kEntryId = QStringLiteral("entryId");
// Both the key read from a room item and the key of the track in the answers, so changing it
// affects both.
const QString kTrack = QStringLiteral("track");

// A missing or non-list "items" value becomes an empty list, so the callers see an empty queue
// rather than an error.
QVariantList roomItems(const TogetherRoomClient* room)
{
    return room->playlist().value(kItems).toList();
}

void getQueue(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (bridge.inRoom()) {
        const TogetherRoomClient* room = bridge.roomClient();
        const QVariantList items = roomItems(room);
        // The current item is matched by entry id, not by track id, so two entries of the same
        // track with different ids stay apart.
        const QString currentEntry = room->playback().value(QStringLiteral("currentEntryId")).toString();
        QList<MusicInfo> tracks;
        tracks.reserve(items.size());
        int current = -1;
        for (const QVariant& v : items) {
            const QVariantMap item = v.toMap();
            // The first match is kept. Without the empty test, an item lacking an entryId would
            // match a room that has no current entry. The size is read before the append, so it
            // equals this item's index.
            if (current < 0 && !currentEntry.isEmpty() && item.value(kEntryId).toString() == currentEntry)
                current = int(tracks.size());
            tracks.append(QueueTools::roomItemTrack(item));
        }
        // The text counts from 1 and the JSON from 0: with the third of five tracks current they
        // give 3 and 2. With no match they give 0 and -1.
        answer(true, QStringLiteral("房间临时队列共 %1 首，当前第 %2 首").arg(tracks.size()).arg(current + 1),
               QJsonObject{{QStringLiteral("current_index"), current},
                           {QStringLiteral("play_mode"), room->playlist().value(QStringLiteral("repeatMode")).toString()},
                           {QStringLiteral("tracks"), McpBridge::tracksJson(tracks)}});
        return;
    }
    const PlaylistManager* queue = bridge.playQueue();
    // Gives the same three fields as the room answer, so a caller can read both alike; the mode
    // here is the local queue's.
    answer(true,
           QStringLiteral("队列共 %1 首，当前第 %2 首").arg(queue->playlist().size()).arg(queue->currentIndex() + 1),
           QJsonObject{{QStringLiteral("current_index"), queue->currentIndex()},
                       {QStringLiteral("play_mode"), queue->playMode()},
                       {QStringLiteral("tracks"), McpBridge::tracksJson(queue->playlist())}});
}

void playQueueIndex(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    // With 0 as the fallback, a missing index fails the range checks below instead of starting
    // some track.
    const int index = ToolArguments::optionalInt(arguments, QStringLiteral("index"), 0);
    if (bridge.inRoom()) {
        const QVariantList items = roomItems(bridge.roomClient());
        // Also guards the at(index - 1) below. With 4 items, 1 to 4 pass and map to 0 to 3; an
        // empty room queue refuses every index.
        if (index < 1 || index > items.size())
            return ToolAnswers::fail(answer, QStringLiteral("index 超出房间队列范围（1-%1）").arg(items.size()));
        const QString entryId = items.at(index - 1).toMap().value(kEntryId).toString();
        // The room cannot play an entry it did not name.
        if (entryId.isEmpty())
            return ToolAnswers::fail(answer, QStringLiteral("房间队列第 %1 首无法播放").arg(index));
        // The room is told which entry to play by its id, not by its position. The answer follows
        // without waiting for a reply.
        bridge.roomClient()->selectEntry(entryId);
        answer(true, QStringLiteral("正在播放房间队列第 %1 首").arg(index), QJsonObject());
        return;
    }
    PlaylistManager* queue = bridge.playQueue();
    const int size = int(queue->playlist().size());
    if (index < 1 || index > size)
        return ToolAnswers::fail(answer, QStringLiteral("index 超出队列范围（1-%1）").arg(size));
    // Tested before the queue is touched, so a refusal here leaves the current index as it was.
    if (!bridge.playTrackHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入播放回调"));
    // The index moves first, so the queue already points at the new entry when the hook runs. The
    // entry is held as a copy, so the answer does not depend on what the hook does to the queue.
    queue->setCurrentIndex(index - 1);
    const MusicInfo entry = queue->playlist().at(index - 1);
    bridge.playTrackHook(entry);
    // Title and artist go into one arg() call, so a title that itself contains "%3" is not filled
    // in as a placeholder.
    answer(true, QStringLiteral("播放队列第 %1 首：%2 - %3").arg(index).arg(entry.title, entry.artist),
           QJsonObject{{QStringLiteral("index"), index}, {kTrack, McpBridge::trackJson(entry)}});
}

void addToQueue(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    // A bad id is answered here, before any lookup is started.
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("music_id"), musicId, error))
        return ToolAnswers::fail(answer, error);
    bridge.resolveTrack(musicId, [bridge = &bridge, answer](bool ok, const MusicInfo& track, const QString& message) {
        if (!ok)
            return ToolAnswers::fail(answer, message);
        if (bridge->inRoom()) {
            // The room gets just the track id; the resolved title and artist serve the answer
            // text. This answer has no queue_size, unlike the local one.
            bridge->roomClient()->addTrack(track.id);
            answer(true, QStringLiteral("已加入房间临时队列：%1 - %2").arg(track.title, track.artist),
                   QJsonObject{{kTrack, McpBridge::trackJson(track)}});
            return;
        }
        PlaylistManager* queue = bridge->playQueue();
        if (!queue->addToPlaylist(track))
            return ToolAnswers::fail(answer, QueueTools::refusedText(false));
        // The size is read after the append, so it reflects the queue as changed.
        answer(true, QStringLiteral("已加入播放队列：%1 - %2").arg(track.title, track.artist),
               QJsonObject{{kTrack, McpBridge::trackJson(track)},
                           {QStringLiteral("queue_size"), int(queue->playlist().size())}});
    });
}

void addSearchResultToQueue(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString query;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("query"), query, error))
        return ToolAnswers::fail(answer, error);
    // The first 1 is the fallback for a missing index and the second the lower bound, so the
    // at(index - 1) below cannot go under 0.
    const int index = ToolArguments::optionalInt(arguments, QStringLiteral("index"), 1, 1);
    bridge.runSearch(query, index,
                     [bridge = &bridge, index, answer](bool ok, const QList<MusicInfo>& tracks, const QString& message) {
                         if (!ok)
                             return ToolAnswers::fail(answer, message);
                         // A search may return fewer tracks than asked for: with index 3 and two
                         // results, 2 < 3 fails here, while three results give at(2).
                         if (tracks.size() < index)
                             return ToolAnswers::fail(answer, QStringLiteral("搜索结果不足 %1 条").arg(index));
                         const MusicInfo track = tracks.at(index - 1);
                         // The local append can be refused and is checked; the room call is not.
                         // Both then share the success answer below.
                         if (bridge->inRoom())
                             bridge->roomClient()->addTrack(track.id);
                         else if (!bridge->playQueue()->addToPlaylist(track))
                             return ToolAnswers::fail(answer, QueueTools::refusedText(false));
                         answer(true, QStringLiteral("已加入播放队列：%1 - %2").arg(track.title, track.artist),
                                QJsonObject{{kTrack, McpBridge::trackJson(track)}});
                     });
}

void playNext(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("music_id"), musicId, error))
        return ToolAnswers::fail(answer, error);
    bridge.resolveTrack(musicId, [bridge = &bridge, answer](bool ok, const MusicInfo& track, const QString& message) {
        if (!ok)
            return ToolAnswers::fail(answer, message);
        // When the hook is set it takes over the whole step, and this handler leaves the local
        // queue alone. Its false result is answered like a refused queue change.
        if (bridge->playNextHook) {
            if (!bridge->playNextHook(track))
                return ToolAnswers::fail(answer, QueueTools::refusedText(false));
        } else {
            // Three outcomes matter: a refusal fails, becoming the current entry also starts
            // playback, and any other placement just waits its turn.
            const PlaylistManager::NextPlacement placed = bridge->playQueue()->playNext(track);
            if (placed == PlaylistManager::NextPlacement::Refused)
                return ToolAnswers::fail(answer, QueueTools::refusedText(false));
            // Nothing was current: the track became the current entry, so start it.
            if (placed == PlaylistManager::NextPlacement::MadeCurrent && bridge->playTrackHook)
                bridge->playTrackHook(track);
        }
        answer(true, QStringLiteral("已设为下一首播放：%1 - %2").arg(track.title, track.artist),
               QJsonObject{{kTrack, McpBridge::trackJson(track)}});
    });
}

// Works from the id alone, so no lookup is needed and the answer is given before the handler
// returns.
void removeFromQueue(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("music_id"), musicId, error))
        return ToolAnswers::fail(answer, error);
    PlaylistManager* queue = bridge.playQueue();
    if (!queue->removeFromPlaylist(musicId))
        return ToolAnswers::fail(answer, QueueTools::refusedText(false));
    // The size is read after the removal and so no longer counts what was removed.
    answer(true, QStringLiteral("已从播放队列移除曲目 %1").arg(musicId),
           QJsonObject{{QStringLiteral("music_id"), musicId}, {QStringLiteral("queue_size"), int(queue->playlist().size())}});
}

void clearQueue(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    // The success text is sent just when the queue reports the clearing as done; a refusal is
    // answered with its reason.
    if (!bridge.playQueue()->clearPlaylist())
        return ToolAnswers::fail(answer, QueueTools::refusedText(false));
    answer(true, QStringLiteral("已清空播放队列"), QJsonObject());
}

// The default of 1 named in the schema text must match the fallback in addSearchResultToQueue().
QJsonObject searchIndexProperties()
{
    return {{QStringLiteral("query"), schemaProperty(QStringLiteral("string"), QStringLiteral("搜索关键词"))},
            {QStringLiteral("index"), schemaProperty(QStringLiteral("number"), QStringLiteral("结果序号，默认 1"))}};
}

} // namespace

// Call it right after the refused change: the reason comes from the library's last write failure,
// which a later write could replace.
QString QueueTools::refusedText(bool playMode)
{
    const QString what = playMode ? QStringLiteral("播放模式未能保存，更改未生效（%1）")
                                  : QStringLiteral("播放队列未能保存，更改未生效（%1）");
    // The reason lands inside the brackets, so a full disk reads "播放队列未能保存，更改未生效（资料库所在磁盘已满："
    // followed by the library's path and the closing bracket.
    return what.arg(ToolAnswers::libraryRefusal());
}

MusicInfo QueueTools::roomItemTrack(const QVariantMap& item)
{
    const QVariantMap map = item.value(kTrack).toMap();
    MusicInfo track;
    // The same id and duration reading as a service map; the cover stays empty.
    const MusicInfo read = McpBridge::musicInfoFromMap(map);
    // Fields are copied one by one so that anything else the shared reader fills is dropped. A new
    // field wanted for room tracks must be added here by hand.
    track.id = read.id;
    track.duration = read.duration;
    track.title = read.title;
    track.artist = read.artist;
    track.album = read.album;
    return track;
}

QList<McpToolRow> QueueTools::rows()
{
    return {
        {11, QStringLiteral("get_queue"),
         [](QJsonArray& c, const QString& n) {
             // The two empty braces mean no properties and no required names.
             appendTool(c, n, QStringLiteral("获取当前播放队列（含每首曲目的 ID、标题、歌手）、当前下标与播放模式。"), {}, {});
         },
         &getQueue},
        {12, QStringLiteral("play_queue_index"),
         [](QJsonArray& c, const QString& n) {
             // The index is marked required, and the handler's fallback of 0 rejects a call that
             // omits it anyway.
             appendTool(c, n, QStringLiteral("播放播放队列中的第 index 首（index 从 1 开始）。"),
                        {{QStringLiteral("index"), schemaProperty(QStringLiteral("number"), QStringLiteral("队列序号（从 1 开始）"))}},
                        {QStringLiteral("index")});
         },
         &playQueueIndex},
        {13, QStringLiteral("add_to_queue"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("按曲目 ID 追加到播放队列末尾。"), {{QStringLiteral("music_id"), trackIdProperty()}},
                        {QStringLiteral("music_id")});
         },
         &addToQueue},
        {14, QStringLiteral("add_search_result_to_queue"),
         [](QJsonArray& c, const QString& n) {
             // Just the query is required; leaving out the index picks the first result.
             appendTool(c, n, QStringLiteral("搜索并把第 index 个结果追加到播放队列末尾（index 从 1 开始）。"),
                        searchIndexProperties(), {QStringLiteral("query")});
         },
         &addSearchResultToQueue},
        {15, QStringLiteral("play_next"),
         [](QJsonArray& c, const QString& n) {
             appendTrackIdTool(c, n, QStringLiteral("把曲目插到当前曲目之后，作为下一首播放（插队播放）。"));
         },
         &playNext},
        {16, QStringLiteral("remove_from_queue"),
         [](QJsonArray& c, const QString& n) { appendTrackIdTool(c, n, QStringLiteral("按曲目 ID 从播放队列中移除。")); },
         &removeFromQueue},
        {17, QStringLiteral("clear_queue"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("清空播放队列。"), {}, {}); }, &clearQueue},
    };
}
