/*
 * Attaches at most one watch to a reply, found again as its direct child, so separate callers
 * share the same stop reason. Any signal of traffic restarts the idle timer; when it runs out,
 * stop() records the reason and aborts.
 */
#include "service/ReplyWatch.h"

#include "i18n/I18n.h"

#include <QNetworkReply>

ReplyWatch* ReplyWatch::attach(QNetworkReply* reply)
{
    if (ReplyWatch* existing = of(reply))
        return existing;
    return new ReplyWatch(reply);
}

ReplyWatch* ReplyWatch::of(const QNetworkReply* reply)
{
    return reply ? reply->findChild<ReplyWatch*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ReplyWatch::ReplyWatch(QNetworkReply* reply)
    : QObject(reply)
    , m_reply(reply)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { stop(timeoutText()); });
    const auto moved = [this] {
        // An interval of 0 marks the timeout as off; without this test, traffic would start a
        // timer that fires at once.
        if (m_idle.interval() > 0 && !m_stopped)
            m_idle.start();
    };
    connect(reply, &QNetworkReply::readyRead, this, moved);
    connect(reply, &QNetworkReply::downloadProgress, this, moved);
    connect(reply, &QNetworkReply::uploadProgress, this, moved);
    connect(reply, &QNetworkReply::metaDataChanged, this, moved);
    connect(reply, &QNetworkReply::finished, &m_idle, &QTimer::stop);
}

void ReplyWatch::setIdleTimeout(int ms)
{
    if (ms <= 0 || m_reply->isFinished()) {
        m_idle.stop();
        // stop() alone keeps the old interval, and the next byte would start the timer again.
        m_idle.setInterval(0);
        return;
    }
    m_idle.start(ms);
}

void ReplyWatch::stop(const QString& reason)
{
    if (m_stopped || m_reply->isFinished())
        return;
    // Recorded before abort(), whose finished() handlers run inside the call and read both fields.
    m_stopped = true;
    m_reason = reason;
    m_idle.stop();
    m_reply->abort();
}

QString ReplyWatch::timeoutText()
{
    return I18n::text("connectionTimeout");
}

QString ReplyWatch::oversizedStreamText()
{
    return I18n::text("eventStreamOversized");
}
