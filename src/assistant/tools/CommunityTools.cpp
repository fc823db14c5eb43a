/*
 * Lets the assistant search playlists, list the user's uploads, write and delete comments, and
 * mark notifications as read. Each handler validates its arguments, makes one service request and
 * answers from the completion. Posting a comment and marking notifications share dataAnswer, which
 * returns the service's object as it came; the other handlers build their own reply. Two argument
 * rules matter most: a bad parent id falls back to a new comment, while a bad id list is refused
 * instead of being widened to all notifications.
 */
#include "assistant/tools/CommunityTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {


// The completion of a comment or notification request: the service's data
// object whole on success.
ApiClient::DataCallback dataAnswer(Answer answer, QString text, QString fallback)
{
    // The text is sent exactly as given, with no marker filled in, so a caller that wants a number
    // in it must insert that number beforehand, as markNotificationsRead does. The fallback serves
    // only failures.
    return [answer = std::move(answer), text = std::move(text), fallback = std::move(fallback)](
               bool ok, const QString& message, const QVariantMap& data) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, fallback);
        answer(true, text, QJsonObject::fromVariantMap(data));
    };
}

void searchPlaylists(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString query;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("query"), query, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchPlaylists(query, [answer](bool ok, const QList<QVariantMap>& playlists) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("歌单搜索失败，请稍后重试"));
        // The number is the length of the list received, so it says nothing about further matches
        // the service may hold.
        answer(true, QStringLiteral("找到 %1 个歌单").arg(playlists.size()),
               QJsonObject{{QStringLiteral("playlists"), McpBridge::mapsJson(playlists)}});
    });
}

void getUploadedMusic(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchUploadedMusic([answer](bool ok, int total, const QList<QVariantMap>& rows) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("获取上传曲目失败（可能未登录）"));
        // The service's total is handed on separately from the rows, instead of being counted from
        // them. The %1 in the text is left open for trackPage.
        ToolAnswers::trackPage(answer, QStringLiteral("已上传 %1 首"), total, rows);
    });
}

void postComment(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString content;
    QString error;
    // The || stops at the first failure, so error describes just one problem: with both arguments
    // bad, the caller hears about music_id and content is not looked at.
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("music_id"), musicId, error)
        || !ToolArguments::requiredText(arguments, QStringLiteral("content"), content, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // Anything but a whole number of at least 1 posts a new comment.
    int parentId = 0;
    // Absent, 0 and -3 all end as 0, while 12 stays 12 and makes the comment a reply. A bad parent
    // is thus not an error, unlike a bad music_id. The reset is needed because a negative number
    // parses well and would otherwise be sent.
    if (!ToolArguments::jsonInt(arguments.value(QStringLiteral("parent_id")), parentId) || parentId < 1)
        parentId = 0;
    bridge.apiClient()->postComment(musicId, content, parentId,
                                    dataAnswer(std::move(answer), QStringLiteral("评论已发表"), QStringLiteral("发表评论失败")));
}

void deleteComment(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int commentId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("comment_id"), commentId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // Does not use dataAnswer, because the reply carries the deleted id and leaves the service's
    // data object out.
    bridge.apiClient()->deleteComment(commentId, [answer, commentId](bool ok, const QString& message, const QVariantMap&) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, QStringLiteral("删除评论失败"));
        answer(true, QStringLiteral("已删除评论 %1").arg(commentId), QJsonObject{{QStringLiteral("comment_id"), commentId}});
    });
}

void markNotificationsRead(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // Only a missing (or null) list means "all": a list the assistant sent
    // that holds no usable id must not mark everything read.
    const QJsonValue given = arguments.value(QStringLiteral("ids"));
    const bool all = given.isUndefined() || given.isNull();
    const QList<int> ids = all ? QList<int>() : ToolAnswers::positiveIds(given);
    // An empty list is the form in which "all" is sent to the client, so it must not get past this
    // point by accident. No ids argument sends an empty list on purpose, [5, 9] sends two ids, and
    // [] is refused here.
    if (!all && ids.isEmpty())
        return ToolAnswers::fail(answer, QStringLiteral("ids 中没有有效的消息 ID"));
    // The number counts the ids sent, not those the service changed, since the sentence is fixed
    // before the request goes out.
    const QString text = all ? QStringLiteral("已把全部消息标记为已读")
                             : QStringLiteral("已标记 %1 条消息为已读").arg(ids.size());
    bridge.apiClient()->markNotificationsRead(ids, dataAnswer(std::move(answer), text, QStringLiteral("标记已读失败")));
}

} // namespace

// The required lists mirror the handlers: parent_id and ids are left out because their absence has
// a meaning of its own, a new comment in one case and all notifications in the other.
QList<McpToolRow> CommunityTools::rows()
{
    return {
        {72, QStringLiteral("search_playlists"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("按关键词搜索站内歌单。"),
                        QJsonObject{{QStringLiteral("query"), schemaProperty(QStringLiteral("string"), QStringLiteral("搜索关键词"))}},
                        QJsonArray{QStringLiteral("query")});
         },
         &searchPlaylists},
        {73, QStringLiteral("get_uploaded_music"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前用户上传并审核通过的曲目（需登录）。"), {}, {}); },
         &getUploadedMusic},
        {74, QStringLiteral("post_comment"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("发表评论或回复（需登录）。"),
                        QJsonObject{{QStringLiteral("music_id"), trackIdProperty()},
                                    {QStringLiteral("content"), schemaProperty(QStringLiteral("string"), QStringLiteral("评论内容"))},
                                    {QStringLiteral("parent_id"), schemaProperty(QStringLiteral("number"), QStringLiteral("父评论 ID，0 表示发表新评论"))}},
                        QJsonArray{QStringLiteral("music_id"), QStringLiteral("content")});
         },
         &postComment},
        {75, QStringLiteral("delete_comment"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("删除自己的评论（需登录）。"),
                        QJsonObject{{QStringLiteral("comment_id"), schemaProperty(QStringLiteral("number"), QStringLiteral("评论 ID"))}},
                        QJsonArray{QStringLiteral("comment_id")});
         },
         &deleteComment},
        {76, QStringLiteral("mark_notifications_read"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("把站内消息标记为已读；不传 ids 表示全部已读（需登录）。"),
                        QJsonObject{{QStringLiteral("ids"), arrayProperty(QStringLiteral("number"), QStringLiteral("消息 ID 列表，缺省=全部已读"))}},
                        {});
         },
         &markNotificationsRead},
    };
}
