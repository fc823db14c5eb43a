#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>

class QTcpSocket;

// A client over a real socket to 127.0.0.1 that sends exact bytes and keeps
// every byte of the reply: the whole reply until the server closes, or the
// events of an open event stream as they come.
class RawHttpClient : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QByteArray name;               // empty when the event has no "event:" line
        QByteArray data;               // "data:" lines joined by LF
    };

    explicit RawHttpClient(QObject* parent = nullptr);
    ~RawHttpClient() override;

    bool connectTo(quint16 port, int timeoutMs = 5000);
    void send(const QByteArray& bytes);
    void close();                       // the client closes its side

    bool waitForClose(int timeoutMs = 5000);
    bool waitForBytes(const QByteArray& needle, int timeoutMs = 5000);
    bool waitForEvents(int count, int timeoutMs = 5000);
    bool waitForComments(int count, int timeoutMs = 5000);

    bool isClosed() const { return m_closed; }
    QAbstractSocket::SocketError error() const { return m_error; }
    QByteArray received() const { return m_received; }
    // The reply as received: status code, a header (any letter case; empty
    // when absent), the header block and the body.
    int status() const;
    QByteArray statusLine() const;
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QByteArray head() const;
    QByteArray body() const;
    // The server-sent events and comment lines after the header block.
    QList<Event> events() const;
    QList<QByteArray> comments() const;

    // "METHOD target HTTP/1.1", Host 127.0.0.1, the given headers, a
    // Content-Length when there is a body (or `withLength`), CR LF line ends.
    static QByteArray request(const QByteArray& method, const QByteArray& target,
                              const QList<QPair<QByteArray, QByteArray>>& headers = {},
                              const QByteArray& body = {}, bool withLength = false);
    // A JSON POST to `target`.
    static QByteArray post(const QByteArray& target, const QByteArray& json,
                           const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Connects, sends, waits for the close and returns the client (owned by the caller).
    static RawHttpClient* exchange(quint16 port, const QByteArray& bytes, int timeoutMs = 5000);

Q_SIGNALS:
    void bytesReceived();

private:
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    void parseStream(QList<Event>* events, QList<QByteArray>* comments) const;

    QTcpSocket* m_socket = nullptr;
    QByteArray m_received;
    bool m_closed = false;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
};
