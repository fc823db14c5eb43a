/*
 * Turns one service reply into a parsed root object and an outcome. The constructors store the
 * transport result; the body waits until root() is first called, and success(), message() and
 * judge() all go through root(). The outcome methods differ in whether they touch the body after a
 * transport failure and in which text they then report.
 */
#include "service/ApiReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

// Only the pointer is kept for the body, so the reply must stay alive until root() has run once.
ApiReply::ApiReply(QNetworkReply* reply)
    : m_reply(reply)
    , m_error(reply->error())
    , m_transportText(reply->errorString())
    , m_httpStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
{
}

// m_reply stays null here, which makes root() parse the given bytes instead.
ApiReply::ApiReply(QNetworkReply::NetworkError error, const QString& transportText, int httpStatus,
                   const QByteArray& body)
    : m_error(error)
    , m_transportText(transportText)
    , m_httpStatus(httpStatus)
    , m_body(body)
{
}

const QJsonObject& ApiReply::root()
{
    if (!m_bodyRead) {
        // readAll() consumes the body, so a second pass would find nothing and replace m_root with
        // an empty object.
        m_bodyRead = true;
        if (m_reply)
            m_body = m_reply->readAll();
        const QJsonDocument doc = QJsonDocument::fromJson(m_body);
        m_root = doc.isObject() ? doc.object() : QJsonObject();
        m_body.clear();
    }
    return m_root;
}

bool ApiReply::success()
{
    const QJsonValue v = root().value(QLatin1String("success"));
    return v.isBool() && v.toBool();
}

QString ApiReply::message()
{
    const QJsonValue v = root().value(QLatin1String("message"));
    return v.isString() ? v.toString() : QString();
}

bool ApiReply::judge(const Condition& extra)
{
    // The extra condition runs only once success() holds, so it never judges a refused answer.
    return success() && (!extra || extra(root()));
}

ApiReply::Outcome ApiReply::plainOutcome(const Condition& extra)
{
    // Tested before root() is called, which leaves the body in the reply for others to read.
    if (transportFailed())
        return {};
    return {judge(extra), QString(), root()};
}

ApiReply::Outcome ApiReply::transportTextOutcome(const Condition& extra)
{
    if (transportFailed())
        return {false, m_transportText, {}};
    return {judge(extra), message(), root()};
}

ApiReply::Outcome ApiReply::bodyFirstOutcome(const Condition& extra)
{
    root();
    if (transportFailed()) {
        const QString text = message();
        return {false, text.isEmpty() ? m_transportText : text, {}};
    }
    return {judge(extra), message(), root()};
}

ApiReply::Outcome ApiReply::bodyMessageOutcome(const Condition& extra)
{
    root();
    const bool ok = !transportFailed() && judge(extra);
    QString text = message();
    // A refusal without a message also lands here, even when the transport itself succeeded.
    if (text.isEmpty() && !ok)
        text = m_transportText;
    return {ok, text, root()};
}

ApiReply::Outcome ApiReply::bodyAlwaysOutcome()
{
    root();
    return {!transportFailed() && success(), message(), root()};
}

QVariantMap ApiReply::toMap(const QJsonValue& value)
{
    return value.toObject().toVariantMap();
}

QList<QVariantMap> ApiReply::toMapList(const QJsonValue& value)
{
    QList<QVariantMap> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array)
        list.append(element.toObject().toVariantMap());
    return list;
}
