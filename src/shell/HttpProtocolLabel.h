#pragma once

#include <QString>

class QNetworkReply;

// A short name of the HTTP version a finished reply used, for log lines:
// "HTTP/2", "HTTP/1.1 (pipelining)", "HTTP/1.x", or "未知" for no reply.
QString httpProtocolLabel(const QNetworkReply* reply);
