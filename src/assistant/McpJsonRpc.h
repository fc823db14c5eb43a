#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>

class McpToolHost;

// The JSON-RPC 2.0 side of the assistant server: turns one POST body into
// responses through a small method table and the tool host. It keeps no state
// between requests; answers that come later (tool calls) capture only what
// they need, never this object.
class McpJsonRpc
{
public:
    // Called exactly once per message; hasResponse false for a notification.
    using Done = std::function<void(bool hasResponse, const QJsonObject& response)>;
    // Called exactly once per payload with the compact JSON of a response or
    // response array, or hasReply false when there is nothing to return.
    using Deliver = std::function<void(bool hasReply, const QByteArray& json)>;

    // One batch may hold this many messages, and its response array this
    // many bytes; past either, the batch is answered with one error object
    // (and past the bytes, its messages not yet run are never run).
    static constexpr qsizetype kMaxBatchEntries = 10000;
    static constexpr qsizetype kMaxBatchReplyBytes = 4 * 1024 * 1024;

    static const QStringList& supportedVersions();
    static QString instructions();

    void setToolHost(McpToolHost* host) { m_toolHost = host; }
    McpToolHost* toolHost() const { return m_toolHost; }

    void processPayload(const QByteArray& body, const Deliver& deliver) const;
    void processRpc(const QJsonObject& request, const Done& done) const;

    static QJsonObject resultObject(const QJsonObject& request, const QJsonValue& result);
    static QJsonObject errorObject(const QJsonObject& request, int code, const QString& message);

private:
    QJsonObject initializeResult(const QJsonObject& params) const;

    McpToolHost* m_toolHost = nullptr;
};
