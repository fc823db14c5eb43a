/*
 * Answers questions about the signed-in user, the membership, notifications and recent plays.
 * Profile and notifications come from the service through the bridge's client, and their answers
 * are given in its callback; membership and recent plays are read locally and answered at once.
 * Both service handlers note the session token before asking and compare it when the reply
 * arrives. rows ties these handlers to their catalogue positions and entries.
 */
#include "assistant/tools/AccountTools.h"

#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "library/PlaylistDatabase.h"
#include "service/ApiClient.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kLoggedIn = QStringLiteral("logged_in");
const QString kLimit = QStringLiteral("limit");

void getUserInfo(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    const QString token = UserManager::instance()->token();
    // Tested before the client, so a signed-out caller gets an ok answer with "logged_in" false
    // even when there is no client.
    if (token.isEmpty())
        return answer(true, QStringLiteral("当前未登录"), QJsonObject{{kLoggedIn, false}});
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    const QString fallback = QStringLiteral("获取用户信息失败");
    // token, fallback and answer are captured by value because the callback may run after this
    // function has returned.
    bridge.apiClient()->fetchUserInfo([token, fallback, answer](bool ok, const QString& message, const QVariantMap& user) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, fallback);
        // The token stands for the session: if A asked and B is signed in by now, the tokens
        // differ and A's profile is not given out. Signing out meanwhile leaves an empty token,
        // which differs too.
        if (UserManager::instance()->token() != token)
            return ToolAnswers::fail(answer, fallback); // another session's user
        answer(true, QStringLiteral("已登录：%1").arg(user.value(QStringLiteral("nickname")).toString()),
               QJsonObject{{kLoggedIn, true}, {QStringLiteral("user"), QJsonObject::fromVariantMap(user)}});
    });
}

// Reads the session only and sends no request. Signed out is not a failure here: "logged_in"
// beside "is_vip" lets the caller tell a missing session from a user without membership.
void getVipStatus(McpBridge&, const QJsonObject&, Answer answer)
{
    const UserManager* session = UserManager::instance();
    const bool vip = session->isVip();
    answer(true, vip ? QStringLiteral("当前是会员") : QStringLiteral("当前不是会员"),
           QJsonObject{{kLoggedIn, !session->token().isEmpty()},
                       {QStringLiteral("is_vip"), vip},
                       {QStringLiteral("vip_expires_at"), session->vipExpiresAt()}});
}

void getNotifications(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // The default 20 and the maximum 50 are repeated in the schema text in rows, so they must
    // change together.
    const int limit = ToolArguments::optionalInt(arguments, kLimit, 20, 1, 50);
    const QString token = UserManager::instance()->token();
    const QString fallback = QStringLiteral("获取消息失败（可能未登录）");
    bridge.apiClient()->fetchNotifications(
        0, 0, limit, [token, fallback, answer](bool ok, const QString& message, const QVariantMap& data) {
            if (!ok)
                return ToolAnswers::failWithMessage(answer, message, fallback);
            // There is no signed-out check before the request, so the token may be empty on both
            // sides, which passes. A sign-in while waiting turns empty into a token and fails.
            if (UserManager::instance()->token() != token)
                return ToolAnswers::fail(answer, fallback); // another session's messages
            answer(true, QStringLiteral("未读消息 %1 条").arg(data.value(QStringLiteral("unread")).toInt()),
                   QJsonObject::fromVariantMap(data));
        });
}

void getRecentlyPlayed(McpBridge&, const QJsonObject& arguments, Answer answer)
{
    const int limit = ToolArguments::optionalInt(arguments, kLimit, 100, 1, 1000);
    // The local database answers directly, so neither a client nor a session is needed.
    const QList<MusicInfo> tracks = PlaylistDatabase::instance()->getRecentPlays(limit);
    answer(true, QStringLiteral("最近播放 %1 首").arg(tracks.size()),
           QJsonObject{{QStringLiteral("tracks"), McpBridge::tracksJson(tracks)}});
}

} // namespace

QList<McpToolRow> AccountTools::rows()
{
    return {
        {49, QStringLiteral("get_user_info"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前登录用户的资料。"), {}, {}); },
         &getUserInfo},
        {50, QStringLiteral("get_vip_status"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取当前用户的会员状态。"), {}, {}); },
         &getVipStatus},
        {51, QStringLiteral("get_notifications"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("获取站内消息列表（需登录）。"),
                        QJsonObject{{kLimit, schemaProperty(QStringLiteral("number"), QStringLiteral("返回数量，默认 20，最大 50"))}},
                        {});
         },
         &getNotifications},
        {52, QStringLiteral("get_recently_played"),
         [](QJsonArray& c, const QString& n) {
             // The numbers in this text repeat the 100 and 1000 that getRecentlyPlayed passes to
             // optionalInt.
             appendTool(c, n, QStringLiteral("获取最近播放记录。"),
                        QJsonObject{{kLimit, schemaProperty(QStringLiteral("number"), QStringLiteral("返回数量，默认 100，最大 1000"))}},
                        {});
         },
         &getRecentlyPlayed},
    };
}
