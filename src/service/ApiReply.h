#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QVariantMap>

#include <functional>

// One finished reply of the service, read the way every endpoint reads it, and
// the five outcome rules that turn it into (ok, message, root object).
//
// The envelope is a JSON object with "success" (only the literal true counts),
// usually "message", and the payload in "data" or in root members. A body that
// is not a JSON object reads as an empty object.
class ApiReply
{
public:
    struct Outcome
    {
        bool ok = false;
        QString message;
        QJsonObject root; // empty unless the rule read the body
    };
    // An endpoint's extra condition for ok, judged on the root object.
    using Condition = std::function<bool(const QJsonObject& root)>;

    explicit ApiReply(QNetworkReply* reply);
    // Without a live reply: the error code, Qt's text for it, the status and the body.
    ApiReply(QNetworkReply::NetworkError error, const QString& transportText, int httpStatus,
             const QByteArray& body);

    bool transportFailed() const { return m_error != QNetworkReply::NoError; }
    QNetworkReply::NetworkError error() const { return m_error; }
    QString transportText() const { return m_transportText; }
    int httpStatus() const { return m_httpStatus; }

    // The body, read and parsed on first use.
    const QJsonObject& root();
    bool success();
    QString message();

    // Transport failure: ok false, no message, body unread. Otherwise ok is
    // success (and `extra`), root read.
    Outcome plainOutcome(const Condition& extra = {});
    // Transport failure: ok false with the transport text. Otherwise ok is
    // success (and `extra`) with the body message as it stands.
    Outcome transportTextOutcome(const Condition& extra = {});
    // Body read first; on transport failure the body message, else the
    // transport text. Otherwise as transportTextOutcome.
    Outcome bodyFirstOutcome(const Condition& extra = {});
    // Body read always; ok needs no transport failure and success (and extra);
    // message: body message, else (when not ok) the transport text.
    Outcome bodyMessageOutcome(const Condition& extra = {});
    // Body read always; ok needs no transport failure and success; message is
    // the body message as it stands, never the transport text.
    Outcome bodyAlwaysOutcome();

    // Payload conversions: an object becomes one map; an array becomes one map
    // per element (an element that is not an object becomes an empty map).
    static QVariantMap toMap(const QJsonValue& value);
    static QList<QVariantMap> toMapList(const QJsonValue& value);

private:
    bool judge(const Condition& extra);

    QNetworkReply* m_reply = nullptr;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_transportText;
    int m_httpStatus = 0;
    QByteArray m_body;
    bool m_bodyRead = false;
    QJsonObject m_root;
};
