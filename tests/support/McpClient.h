#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

// The running program's assistant (MCP) server as a client meets it: JSON-RPC
// posts to http://127.0.0.1:<port>/mcp with the bearer token, answered while
// the caller's event loop runs.
class McpClient
{
public:
    void setServer(quint16 port, const QByteArray& token)
    {
        m_port = port;
        m_token = token;
    }

    // The answer's "result"; empty when none came within `timeoutMs`.
    QJsonObject rpc(const QString& method, const QJsonObject& params = {}, int timeoutMs = 60000);
    // A tool's structured answer; empty when the call failed.
    QJsonObject tool(const QString& name, const QJsonObject& arguments = {}, int timeoutMs = 60000);

private:
    QNetworkAccessManager m_net;
    quint16 m_port = 0;
    QByteArray m_token;
};
