/*
 * Builds the answers that tool handlers share: failures with a text and an empty object, and track
 * pages with a count and JSON. It also words the trouble reported by the settings guard and the
 * playlist library. The two settings checks belong on either side of a change, one before and one
 * after; a true result means the failure has been answered, so the caller must not answer again.
 */
#include "assistant/tools/ToolAnswers.h"

#include "library/PlaylistDatabase.h"

#include "app/SettingsGuard.h"
#include "assistant/McpBridge.h"
#include "assistant/tools/ToolArguments.h"

#include <QJsonArray>
#include <QJsonObject>

void ToolAnswers::fail(const McpToolHost::ResultCallback& answer, const QString& text)
{
    answer(false, text, QJsonObject());
}

void ToolAnswers::failWithMessage(const McpToolHost::ResultCallback& answer, const QString& message,
                                  const QString& fallback)
{
    answer(false, message.isEmpty() ? fallback : message, QJsonObject());
}

void ToolAnswers::failNoClient(const McpToolHost::ResultCallback& answer)
{
    fail(answer, QStringLiteral("接口不可用"));
}

bool ToolAnswers::refusedUnsavedSetting(const McpToolHost::ResultCallback& answer)
{
    SettingsGuard* guard = SettingsGuard::instance();
    // Runs before anything is changed, which is why its texts can say that no change was made.
    if (guard->canSave())
        return false;
    const QString folder = guard->troubleFolder();
    fail(answer, guard->trouble() == SettingsGuard::Trouble::NoSpace
                     ? QStringLiteral("设置无法保存：%1 所在的磁盘已满，未做更改").arg(folder)
                     : QStringLiteral("设置无法保存：文件夹 %1 不可写，未做更改").arg(folder));
    return true;
}

bool ToolAnswers::unsavedSettingAfterChange(const McpToolHost::ResultCallback& answer)
{
    SettingsGuard* guard = SettingsGuard::instance();
    // The change is already in effect but not yet written, so the texts say it lasts for this run.
    if (!guard->hasPending())
        return false;
    const QString folder = guard->troubleFolder();
    fail(answer, guard->trouble() == SettingsGuard::Trouble::NotWritable
                     ? QStringLiteral("设置未能保存：文件夹 %1 不可写，更改仅在本次运行中有效").arg(folder)
                     : QStringLiteral("设置未能保存：%1 所在的磁盘已满，更改仅在本次运行中有效").arg(folder));
    return true;
}

QString ToolAnswers::noSearchClientText()
{
    return QStringLiteral("搜索接口不可用");
}

namespace {

void answerTrackPage(const McpToolHost::ResultCallback& answer, const QString& text, int total,
                     const QList<MusicInfo>& tracks)
{
    // An absent total falls back to the rows at hand: total 0 with 20 tracks puts 20 in the text,
    // while the JSON keeps 0. `text` needs a %1 for the number.
    const int shown = total > 0 ? total : int(tracks.size());
    answer(true, text.arg(shown),
           QJsonObject{{QStringLiteral("total"), total}, {QStringLiteral("tracks"), McpBridge::tracksJson(tracks)}});
}

} // namespace

void ToolAnswers::trackPage(const McpToolHost::ResultCallback& answer, const QString& text, int total,
                            const QList<QVariantMap>& rows)
{
    answerTrackPage(answer, text, total, McpBridge::musicListFromMaps(rows));
}

void ToolAnswers::trackPage(const McpToolHost::ResultCallback& answer, const QString& text, int total,
                            const QJsonArray& rows)
{
    answerTrackPage(answer, text, total, McpBridge::musicListFromRows(rows));
}

QList<int> ToolAnswers::positiveIds(const QJsonValue& value)
{
    QList<int> ids;
    // A value that is not an array becomes an empty one and gives no ids.
    const QJsonArray array = value.toArray();
    ids.reserve(array.size());
    for (const QJsonValue& element : array) {
        int id = 0;
        // Unfit elements are skipped without an error; order and duplicates stay, so [3, 0, -1, 3]
        // gives [3, 3].
        if (ToolArguments::jsonInt(element, id) && id > 0)
            ids.append(id);
    }
    return ids;
}

QString ToolAnswers::libraryRefusal()
{
    const PlaylistDatabase* library = PlaylistDatabase::instance();
    QString why;
    switch (library->lastWriteFailure()) {
    case PlaylistDatabase::WriteFailure::DiskFull:
        why = QStringLiteral("资料库所在磁盘已满：%1");
        break;
    case PlaylistDatabase::WriteFailure::ReadOnly:
        why = QStringLiteral("资料库不可写入：%1");
        break;
    // Here the local queue was replaced by the one the other client saved, so the text says so.
    case PlaylistDatabase::WriteFailure::ChangedElsewhere:
        why = QStringLiteral("另一个运行中的客户端刚更改了播放队列，已改为它保存的队列：%1");
        break;
    default:
        why = QStringLiteral("资料库写入失败：%1");
        break;
    }
    // Each text above must hold one %1 for the library's file path.
    return why.arg(library->filePath());
}
