#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class McpToolHost;

// One "tools/call" to a tool host through a McpServer of its own on
// 127.0.0.1, sent and read over a raw socket (RawHttpClient).
class McpServedCall
{
public:
    int status = 0;      // the HTTP status; 0 when the server did not start
    QJsonObject result;  // the JSON-RPC "result" object

    // The text of the result's first content element.
    QString text() const;

    // `params` is the JSON of the call's params: {"name": ..., "arguments": ...}.
    static McpServedCall run(McpToolHost& host, const QByteArray& params);
};
