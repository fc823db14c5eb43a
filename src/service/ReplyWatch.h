#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

// Ends a reply on the client's own account and remembers why. Qt 6.4 reports
// its own transfer timeout with the same error as an abort by the caller, so
// streams whose callers may abort them keep their own idle timer here: the end
// handling then tells "the caller aborted" (nothing to report) from "we gave
// up" (report `reason()`).
//
// The watch is a child of the reply and goes with it.
class ReplyWatch : public QObject
{
    Q_OBJECT
public:
    static ReplyWatch* attach(QNetworkReply* reply);
    // The watch attached to `reply`, or null.
    static ReplyWatch* of(const QNetworkReply* reply);

    // Stops the reply with the reason "timed out" once `ms` pass without a
    // byte moving in either direction. 0 or less switches the timer off.
    void setIdleTimeout(int ms);

    // Aborts the reply; its end handling runs inside this call and already
    // sees stopped() true.
    void stop(const QString& reason);

    bool stopped() const { return m_stopped; }
    QString reason() const { return m_reason; }

    static QString timeoutText();
    static QString oversizedStreamText();

private:
    explicit ReplyWatch(QNetworkReply* reply);

    QNetworkReply* m_reply;
    QTimer m_idle;
    bool m_stopped = false;
    QString m_reason;
};
