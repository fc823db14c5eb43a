#include "support/McpClient.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>

QJsonObject McpClient::rpc(const QString& method, const QJsonObject& params, int timeoutMs)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_token);
    QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
                     {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        body.insert(QStringLiteral("params"), params);
    QNetworkReply* reply = m_net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QSignalSpy done(reply, &QNetworkReply::finished);
    // The wait is skipped for a reply already finished, whose signal would not come again.
    if (!reply->isFinished() && !done.wait(timeoutMs)) {
        reply->abort();
        reply->deleteLater();
        return {};
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // An answer that is no JSON object, or has an error in place of a result, gives an empty
    // object here.
    return answer.value(QStringLiteral("result")).toObject();
}

QJsonObject McpClient::tool(const QString& name, const QJsonObject& arguments, int timeoutMs)
{
    const QJsonObject result = rpc(QStringLiteral("tools/call"),
                                   {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}, timeoutMs);
    if (result.isEmpty() || result.value(QStringLiteral("isError")).toBool())
        return {};
    return result.value(QStringLiteral("structuredContent")).toObject();
}
