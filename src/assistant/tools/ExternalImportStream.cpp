/*
 * Guards one network stream at a time with a generation ticket and a silence timer. A caller takes
 * a ticket from begin(), starts its request, hands the reply to attach(), calls heard() for events
 * and end() at the finish. Replacement, time-out and destruction make the ticket stale before the
 * reply is aborted, so late callbacks find themselves outdated.
 */
#include "assistant/tools/ExternalImportStream.h"

#include <QNetworkReply>
#include <QTimer>

ExternalImportStream::ExternalImportStream(QObject* parent)
    : QObject(parent)
    , m_silence(new QTimer(this))
{
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, &ExternalImportStream::silenceElapsed);
}

ExternalImportStream::~ExternalImportStream()
{
    m_open = false;
    m_streams.next();
    m_onSilence = nullptr;
    abortReply();
}

void ExternalImportStream::setSilenceTimeoutMs(int ms)
{
    // Zero or less becomes 1 ms. A timer already running keeps its old interval until it is next
    // started.
    m_silenceTimeoutMs = qMax(1, ms);
}

ReplyGeneration::Ticket ExternalImportStream::begin(std::function<void()> onSilence)
{
    // The older stream's generation is stale before its abort reports.
    const ReplyGeneration::Ticket generation = m_streams.next();
    m_open = true;
    m_silence->stop();
    abortReply();
    m_onSilence = std::move(onSilence);
    return generation;
}

void ExternalImportStream::attach(ReplyGeneration::Ticket generation, QNetworkReply* reply)
{
    if (!isCurrent(generation) || !reply)
        return;
    m_reply = reply;
    m_silence->start(m_silenceTimeoutMs);
}

void ExternalImportStream::heard(ReplyGeneration::Ticket generation)
{
    if (isCurrent(generation) && m_reply)
        m_silence->start(m_silenceTimeoutMs);
}

void ExternalImportStream::end(ReplyGeneration::Ticket generation)
{
    if (!isCurrent(generation))
        return;
    // Closing is enough to make isCurrent() false for this ticket; the reply is left to finish by
    // itself.
    m_open = false;
    m_silence->stop();
    m_onSilence = nullptr;
}

void ExternalImportStream::silenceElapsed()
{
    if (!m_open)
        return;
    // Moved out and run last, when the stream is fully closed, so the handler may call begin()
    // without its new state being overwritten.
    const std::function<void()> report = std::move(m_onSilence);
    m_onSilence = nullptr;
    m_open = false;
    m_streams.next();
    abortReply();
    if (report)
        report();
}

void ExternalImportStream::abortReply()
{
    // Taken out first: the abort reports synchronously into stale callbacks.
    QPointer<QNetworkReply> reply = m_reply;
    m_reply.clear();
    if (reply)
        reply->abort();
}
