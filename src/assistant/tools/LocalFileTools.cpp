/*
 * Opens local files, clears the play history and resumes the last track, each within the call
 * itself. Opening and resuming go through window hooks, and a hook that is not set gives a failure
 * answer instead of a silent no-op. Clearing goes straight to the playlist database. Resuming
 * reads the play queue, moves its index to the track and only then hands the track to the window.
 */
#include "assistant/tools/LocalFileTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "library/LocalMusic.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"

#include <QFileInfo>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// An absolute path with a supported suffix that is a regular file or does
// not exist (yet): a missing file is the window's to report.
bool openablePath(const QString& path)
{
    const QFileInfo info(path);
    // A relative path is refused because it would depend on the program's working directory:
    // "music/a.mp3" fails here whatever its suffix.
    if (!info.isAbsolute() || !LocalMusic::isSupportedLocalAudioFile(path))
        return false;
    // A folder whose name ends like an audio file passes the suffix test but exists without being
    // a regular file, so it is refused here.
    return !info.exists() || info.isFile();
}

void openLocalFile(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString path;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("path"), path, error))
        return ToolAnswers::fail(answer, error);
    // Every path that openablePath refuses gets this one text, a relative path or a folder
    // included.
    if (!openablePath(path))
        return ToolAnswers::fail(answer, QStringLiteral("不支持的本地文件类型：%1").arg(path));
    if (!bridge.openLocalFileHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入本地文件播放回调"));
    bridge.openLocalFileHook(path);
    answer(true, QStringLiteral("已打开本地文件：%1").arg(path), QJsonObject{{QStringLiteral("path"), path}});
}

void clearRecentlyPlayed(McpBridge&, const QJsonObject&, Answer answer)
{
    if (!PlaylistDatabase::instance()->clearRecentPlays())
        return ToolAnswers::fail(answer, QStringLiteral("清空最近播放记录失败"));
    answer(true, QStringLiteral("已清空最近播放记录"), QJsonObject());
}

void resumeLastPlayed(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    PlaylistManager* queue = bridge.playQueue();
    const QList<MusicInfo>& entries = queue->playlist();
    const int current = queue->currentIndex();
    // This also covers an empty queue: with no entries, index 0 is already out of range.
    if (current < 0 || current >= entries.size())
        return ToolAnswers::fail(answer, QStringLiteral("没有可恢复的上次播放记录"));
    if (!bridge.playTrackHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入播放回调"));
    const MusicInfo track = queue->lastPlayedMusic();
    // The index follows the first entry with the track's id, so a track queued twice resumes at
    // its earlier place. If no entry matches, the index stays as it is and the track is still
    // played.
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == track.id) {
            queue->setCurrentIndex(i);
            break;
        }
    }
    // The queue is moved first, so the window finds the index already on this track when the hook
    // runs.
    bridge.playTrackHook(track);
    answer(true, QStringLiteral("已恢复上次播放：%1 - %2").arg(track.title, track.artist),
           QJsonObject{{QStringLiteral("track"), McpBridge::trackJson(track)}});
}

} // namespace

QList<McpToolRow> LocalFileTools::rows()
{
    return {
        {80, QStringLiteral("open_local_file"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("用客户端打开本地音频/播放列表文件（绝对路径）。"),
                        QJsonObject{{QStringLiteral("path"), schemaProperty(QStringLiteral("string"), QStringLiteral("本地文件绝对路径"))}},
                        QJsonArray{QStringLiteral("path")});
         },
         &openLocalFile},
        {81, QStringLiteral("clear_recently_played"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("清空最近播放记录。"), {}, {}); },
         &clearRecentlyPlayed},
        {82, QStringLiteral("resume_last_played"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("继续播放上次退出时正在播放的曲目。"), {}, {}); },
         &resumeLastPlayed},
    };
}
