/*
 * Maps the protocol attributes of a reply to a label, testing HTTP/2 before pipelining. An
 * attribute that is not set reads as false, so HTTP/1.x is the fallback.
 */
#include "shell/HttpProtocolLabel.h"

#include <QNetworkReply>
#include <QNetworkRequest>

QString httpProtocolLabel(const QNetworkReply* reply)
{
    if (!reply)
        return QStringLiteral("未知");
    const auto isSet = [reply](QNetworkRequest::Attribute a) { return reply->attribute(a).toBool(); };
    if (isSet(QNetworkRequest::Http2WasUsedAttribute) || isSet(QNetworkRequest::Http2DirectAttribute))
        return QStringLiteral("HTTP/2");
    if (isSet(QNetworkRequest::HttpPipeliningWasUsedAttribute))
        return QStringLiteral("HTTP/1.1 (pipelining)");
    return QStringLiteral("HTTP/1.x");
}
