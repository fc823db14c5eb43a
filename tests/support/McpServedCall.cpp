/*
 * Starts a McpServer of its own around the caller's tool host, posts one tools/call to it and
 * keeps the HTTP status and the parsed "result".
 */
#include "support/McpServedCall.h"

#include "assistant/McpServer.h"
#include "support/RawHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

QString McpServedCall::text() const
{
    return result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString();
}

McpServedCall McpServedCall::run(McpToolHost& host, const QByteArray& params)
{
    McpServedCall call;
    McpServer server;
    server.setToolHost(&host);
    if (!server.start(0, {}, false))
        return call;
    // `params` is pasted in unparsed, so it has to be complete JSON by itself.
    const std::unique_ptr<RawHttpClient> reply(RawHttpClient::exchange(
        server.port(), RawHttpClient::post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}")));
    call.status = reply->status();
    call.result = QJsonDocument::fromJson(reply->body()).object().value(QStringLiteral("result")).toObject();
    return call;
}
