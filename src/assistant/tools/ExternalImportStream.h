#pragma once

#include "app/ReplyGeneration.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkReply;
class QTimer;

// The event stream of the one external import the bridge runs. Each start
// opens a new generation: callbacks of an older stream compare their
// generation and drop themselves. The service client owns and deletes the
// reply; it is held only through a guarded pointer and aborted only through
// it. A stream that stays silent for the silence time-out is aborted and
// reported through the handler given to begin(); destroying this object
// (with the bridge) aborts a running stream without reporting anything.
class ExternalImportStream : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSilenceTimeoutMs = 120000;

    explicit ExternalImportStream(QObject* parent = nullptr);
    ~ExternalImportStream() override;

    void setSilenceTimeoutMs(int ms);
    int silenceTimeoutMs() const { return m_silenceTimeoutMs; }

    // A new generation; an older stream still open is aborted (its callbacks
    // are stale by then). `onSilence` runs when this generation's stream stays
    // silent for the time-out.
    ReplyGeneration::Ticket begin(std::function<void()> onSilence);
    // The reply of generation `generation`; ignored when that generation has
    // already ended or been replaced. Arms the silence timer.
    void attach(ReplyGeneration::Ticket generation, QNetworkReply* reply);
    // The generation is the running one.
    bool isCurrent(ReplyGeneration::Ticket generation) const { return m_open && m_streams.isCurrent(generation); }
    // An event of the running stream arrived: the silence starts again.
    void heard(ReplyGeneration::Ticket generation);
    // The running stream reported its end (summary or error).
    void end(ReplyGeneration::Ticket generation);

private:
    void silenceElapsed();
    void abortReply();

    ReplyGeneration m_streams;
    bool m_open = false;
    int m_silenceTimeoutMs = kSilenceTimeoutMs;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_silence;
    std::function<void()> m_onSilence;
};
