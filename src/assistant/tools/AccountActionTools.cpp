/*
 * Runs the tools for signing out, membership plans, the update check and opening a playlist page.
 * rows pairs each tool's name with a function that builds its catalogue entry and with its
 * handler. A handler tests what it needs first and answers at once when something is missing.
 * Where the service is asked, the answer is given inside the client's callback; where a hook does
 * the work, right after the hook returns.
 */
#include "assistant/tools/AccountActionTools.h"

#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

const QString kLoggedIn = QStringLiteral("logged_in");
const QString kPlaylistId = QStringLiteral("playlist_id");

void answerSignedOut(const Answer& answer)
{
    answer(true, QStringLiteral("已退出登录"), QJsonObject{{kLoggedIn, false}});
}

void logout(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    const QString token = UserManager::instance()->token();
    // Being signed out already is the state asked for, so this answers ok and no request is sent.
    if (token.isEmpty())
        return answer(true, QStringLiteral("当前未登录"), QJsonObject{{kLoggedIn, false}});
    // Without a client the service cannot be told, but the local session still ends.
    if (!bridge.apiClient()) {
        UserManager::instance()->logout();
        return answerSignedOut(answer);
    }
    // Whatever the service answers, the session that asked ends here; a
    // session begun meanwhile by another sign-in is left alone.
    bridge.apiClient()->logout(token, [token, answer](bool) {
        // Example: A asks to sign out and B signs in before the reply; the current token is then
        // B's, so B's session stays. The answer below is given either way.
        if (UserManager::instance()->token() == token)
            UserManager::instance()->logout();
        answerSignedOut(answer);
    });
}

void getVipPricing(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    bridge.apiClient()->fetchVipPricing([answer](bool ok, const QString& message, const QList<QVariantMap>& plans) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, QStringLiteral("获取会员套餐失败"));
        answer(true, QStringLiteral("共 %1 个套餐").arg(plans.size()),
               QJsonObject{{QStringLiteral("pricing"), McpBridge::mapsJson(plans)}});
    });
}

void checkUpdate(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    if (!bridge.checkUpdateHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入更新检查回调"));
    // The hook returns no result, so the answer says only that the check has begun.
    bridge.checkUpdateHook();
    answer(true, QStringLiteral("已开始检查更新，如有新版本会弹窗提示"), QJsonObject());
}

void openPlaylistPage(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int playlistId = 0;
    QString error;
    // Fills playlistId or error; the argument is tested before the hook, so a bad id is reported
    // even when no window is attached.
    if (!ToolArguments::requiredPositiveInt(arguments, kPlaylistId, playlistId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.openPlaylistPageHook)
        return ToolAnswers::fail(answer, QStringLiteral("当前未接入页面跳转回调"));
    bridge.openPlaylistPageHook(playlistId);
    answer(true, QStringLiteral("已打开歌单 %1").arg(playlistId), QJsonObject{{kPlaylistId, playlistId}});
}

} // namespace

QList<McpToolRow> AccountActionTools::rows()
{
    return {
        {92, QStringLiteral("logout"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("退出当前登录账号。"), {}, {}); },
         &logout},
        {93, QStringLiteral("get_vip_pricing"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取会员套餐与价格（需登录）。"), {}, {}); },
         &getVipPricing},
        {94, QStringLiteral("check_update"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("检查客户端版本更新。"), {}, {}); },
         &checkUpdate},
        {95, QStringLiteral("open_playlist_page"),
         [](QJsonArray& c, const QString& n) {
             // Lambdas without captures convert to the plain function pointer Entry; kPlaylistId
             // is usable here because it has namespace scope.
             appendTool(c, n, QStringLiteral("打开指定歌单的详情页。"),
                        QJsonObject{{kPlaylistId, schemaProperty(QStringLiteral("number"), QStringLiteral("歌单 ID"))}},
                        QJsonArray{kPlaylistId});
         },
         &openPlaylistPage},
    };
}
