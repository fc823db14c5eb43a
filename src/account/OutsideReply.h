#pragma once

#include <QByteArray>
#include <QString>

class QNetworkReply;

// A reply's own end: a time-out and a bound on the body, both ending the reply
// like an abort, but remembered so the handler can tell them from a transfer
// error. Qt 6.4 reports its own transfer time-out as an abort, so the
// time-out is kept here instead.
class OutsideReply
{
public:
    OutsideReply() = delete;

    // Arms a time-out of `timeoutMs` (none when 0 or less) measured from now,
    // and stops the reply once more than `maxBytes` of body arrived or were
    // announced.
    static void guard(QNetworkReply* reply, int timeoutMs, qint64 maxBytes);

    // The whole body, or an empty array with `error` set when the reply
    // failed, timed out or went over its bound.
    static bool readBody(QNetworkReply* reply, qint64 maxBytes, QByteArray* body, QString* error);

    // True when the reply was ended by its own time-out, or by its bound.
    static bool timedOut(const QNetworkReply* reply);
    static bool oversized(const QNetworkReply* reply);
    static int httpStatus(const QNetworkReply* reply);

    static QString timeoutText();
    static QString oversizedText();
};
