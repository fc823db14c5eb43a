/*
 * Turns a request body into at most one JSON-RPC reply and hands tool work to a tool host.
 * processPayload parses the body, tells a single request from a batch and passes each request to
 * processRpc, which picks a branch by method name and reports through its done callback. A tool
 * call may finish later, so replies travel through callbacks instead of return values. The
 * elements of a batch share one BatchState, and the last to finish delivers the joined array
 * unless the size limit ended the batch earlier.
 */
#include "assistant/McpJsonRpc.h"

#include "assistant/McpToolHost.h"

#include <QJsonArray>
#include <QJsonParseError>

#include <memory>
#include <utility>

namespace {

const QString kJsonRpc = QStringLiteral("jsonrpc");
const QString kId = QStringLiteral("id");

// The responses of one batch, shared by the done callbacks of its elements and
// released with the last of them. The array is kept as its compact JSON, so
// its size is known as it grows.
struct BatchState
{
    QByteArray reply;        // "[" and the responses so far, each followed by ","
    // Elements not yet finished, those without a response included; the reply goes out when this
    // reaches 0.
    qsizetype remaining = 0;
    bool delivered = false;  // answered already (only an oversized batch is, early)
};

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Starts a response with the request's id copied unchanged, be it number, text or null. The
// iterator lookup keeps an absent id distinct from a null one: without the key, the response has
// no id member.
QJsonObject baseObject(const QJsonObject& request)
{
    QJsonObject object{{kJsonRpc, QStringLiteral("2.0")}};
    const auto id = request.constFind(kId);
    if (id != request.constEnd())
        object.insert(kId, *id);
    return object;
}

QJsonObject documentError(int code, const QString& message)
{
    return McpJsonRpc::errorObject(QJsonObject{{kId, QJsonValue::Null}}, code, message);
}

} // namespace

// The first entry is also the fallback in initializeResult, so the order matters.
const QStringList& McpJsonRpc::supportedVersions()
{
    static const QStringList versions{QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"),
                                      QStringLiteral("2024-11-05")};
    return versions;
}

QString McpJsonRpc::instructions()
{
    return QStringLiteral(
        "Vesk 云音乐桌面端：可查询并控制播放（含音质、桌面歌词、主题、麦克风同步）；搜索曲库/歌手/站内歌单，"
        "读取排行榜/最新/每日推荐/歌词/评论；管理播放队列与收藏；读写在线与本地歌单；查询与发起下载、导入站外歌单；"
        "创建分享视频渲染任务；读取账户与站内消息；切换界面页面。");
}

QJsonObject McpJsonRpc::resultObject(const QJsonObject& request, const QJsonValue& result)
{
    QJsonObject object = baseObject(request);
    object.insert(QStringLiteral("result"), result);
    return object;
}

QJsonObject McpJsonRpc::errorObject(const QJsonObject& request, int code, const QString& message)
{
    QJsonObject object = baseObject(request);
    object.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                       {QStringLiteral("message"), message}});
    return object;
}

void McpJsonRpc::processPayload(const QByteArray& body, const Deliver& deliver) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A document holds only an object or an array: a lone number, text or
        // literal is valid JSON all the same, just not a request.
        QJsonParseError wrappedError;
        // The brackets tell the two cases apart. A body of 5 becomes [5], one element, and is
        // answered with -32600; a body of 1,2 becomes [1,2], two elements, and stays a parse error
        // with -32700.
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
            deliver(true, compact(documentError(-32600, QStringLiteral("Invalid Request"))));
            return;
        }
        deliver(true, compact(documentError(-32700, QStringLiteral("Parse error"))));
        return;
    }
    if (document.isArray()) {
        const QJsonArray elements = document.array();
        if (elements.isEmpty()) {
            deliver(false, {});
            return;
        }
        // One small request must not make the server build an unbounded
        // reply: every element may answer with a whole catalogue.
        const QByteArray tooLarge = compact(documentError(-32600, QStringLiteral("Invalid Request: batch too large")));
        if (elements.size() > kMaxBatchEntries) {
            deliver(true, tooLarge);
            return;
        }
        auto batch = std::make_shared<BatchState>();
        // Set to the full count before the loop, because many elements finish inside processRpc;
        // counting them as they start would reach 0 after the first and deliver too early. Nothing
        // here is locked, so answers have to arrive on one thread.
        batch->remaining = elements.size();
        batch->reply = "[";
        for (const QJsonValue& element : elements) {
            // A batch that outgrew its limit starts no further elements. Tool calls already under
            // way still come back and are dropped by the check in the callback.
            if (batch->delivered)
                break;
            processRpc(element.toObject(), [batch, deliver, tooLarge](bool hasResponse, const QJsonObject& response) {
                --batch->remaining;
                if (batch->delivered)
                    return;
                if (hasResponse) {
                    const QByteArray json = compact(response);
                    // The 1 is the comma after each response. Responses of 40 and 60 bytes give 1
                    // + 41 + 61 = 103 bytes, and since the last comma later becomes the closing
                    // bracket, 103 is also the final length. A reply of exactly the limit still
                    // passes.
                    if (batch->reply.size() + json.size() + 1 > kMaxBatchReplyBytes) {
                        batch->delivered = true;
                        batch->reply = QByteArray();
                        deliver(true, tooLarge);
                        return;
                    }
                    // Responses are joined in the order they finish, which can differ from the
                    // request order when a tool answers late; the client matches them by id.
                    batch->reply += json;
                    batch->reply += ',';
                }
                if (batch->remaining > 0)
                    return;
                batch->delivered = true;
                QByteArray reply = std::exchange(batch->reply, QByteArray());
                if (reply.size() == 1) {
                    deliver(false, {});
                    return;
                }
                reply.back() = ']'; // in place of the last ","
                deliver(true, reply);
            });
        }
        return;
    }
    if (document.isObject()) {
        processRpc(document.object(), [deliver](bool hasResponse, const QJsonObject& response) {
            if (hasResponse)
                deliver(true, compact(response));
            else
                deliver(false, {});
        });
        return;
    }
    deliver(true, compact(documentError(-32600, QStringLiteral("Invalid Request"))));
}

// A supported version is echoed and anything else gets the first one in the list: 2025-03-26 comes
// back as asked, while an unlisted or missing version is answered with 2025-06-18.
QJsonObject McpJsonRpc::initializeResult(const QJsonObject& params) const
{
    const QString asked = params.value(QStringLiteral("protocolVersion")).toString();
    const QString version = supportedVersions().contains(asked) ? asked : supportedVersions().first();
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
        {QStringLiteral("serverInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("VezoRivev")},
                     {QStringLiteral("version"), QStringLiteral(VZ_APP_VERSION)}}},
        {QStringLiteral("instructions"), instructions()},
    };
}

void McpJsonRpc::processRpc(const QJsonObject& request, const Done& done) const
{
    const QString method = request.value(QStringLiteral("method")).toString();
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    const QJsonValue id = request.value(kId);
    // Only the last two branches read this: an unknown method with id 7 gets error -32601, while
    // the same method with a null id or none gets no response.
    const bool notification = id.isUndefined() || id.isNull();

    if (method == QLatin1String("initialize")) {
        done(true, resultObject(request, initializeResult(params)));
    } else if (method.startsWith(QLatin1String("notifications/"))) {
        done(false, {});
    } else if (method == QLatin1String("ping") || method == QLatin1String("logging/setLevel")) {
        done(true, resultObject(request, QJsonObject()));
    } else if (method == QLatin1String("tools/list")) {
        const QJsonArray tools = m_toolHost ? m_toolHost->listTools() : QJsonArray();
        done(true, resultObject(request, QJsonObject{{QStringLiteral("tools"), tools}}));
    } else if (method == QLatin1String("tools/call")) {
        if (!m_toolHost) {
            done(true, errorObject(request, -32603, QStringLiteral("MCP 工具宿主不可用")));
            return;
        }
        const QString name = params.value(QStringLiteral("name")).toString();
        const QJsonObject arguments = params.value(QStringLiteral("arguments")).toObject();
        // Only the done callback and the request's id travel with the call;
        // `answered` keeps a host that answers twice from finishing twice.
        const QJsonObject idHolder = baseObject(request);
        auto answered = std::make_shared<bool>(false);
        m_toolHost->callTool(name, arguments,
                             [done, idHolder, answered](bool ok, const QString& text, const QJsonObject& structured) {
                                 if (*answered)
                                     return;
                                 *answered = true;
                                 QJsonObject result{{QStringLiteral("content"),
                                                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                            {QStringLiteral("text"), text}}}}};
                                 // A failed tool is still a JSON-RPC result, marked isError, so
                                 // the caller can read the reason in its text. Structured data
                                 // goes along only on success and when it is not empty.
                                 if (!ok)
                                     result.insert(QStringLiteral("isError"), true);
                                 else if (!structured.isEmpty())
                                     result.insert(QStringLiteral("structuredContent"), structured);
                                 done(true, resultObject(idHolder, result));
                             });
    } else if (method == QLatin1String("resources/list")) {
        // This list and the next two are answered empty instead of falling through to -32601, so a
        // client that asks gets a valid reply even though initialize announces only tools.
        done(true, resultObject(request, QJsonObject{{QStringLiteral("resources"), QJsonArray()}}));
    } else if (method == QLatin1String("resources/templates/list")) {
        done(true, resultObject(request, QJsonObject{{QStringLiteral("resourceTemplates"), QJsonArray()}}));
    } else if (method == QLatin1String("prompts/list")) {
        done(true, resultObject(request, QJsonObject{{QStringLiteral("prompts"), QJsonArray()}}));
    } else if (notification) {
        done(false, {});
    } else {
        done(true, errorObject(request, -32601, QStringLiteral("Method not found: ") + method));
    }
}
