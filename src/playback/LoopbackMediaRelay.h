#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

class HttpMediaSpool;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Serves one HttpMediaDevice's spool to the media player over HTTP on
// 127.0.0.1, so that the framework's own source thread waits for missing
// bytes instead of the GUI thread. Lives on the device's network thread and
// holds the shared spool, never the device.
// Only requests for the random path token are answered; Range requests get
// 206 with Content-Range; the response head waits for the stream's head, and
// an HTTP error of the stream never reaches the player as audio. Only
// connections that presented the token count against the player limit; a
// connection whose request head is not complete in time is closed.
class LoopbackMediaRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxHeadBytes = 16 * 1024;
    static constexpr int kMaxClients = 4;        // players served at once
    static constexpr int kMaxPendingClients = 8; // connections still sending their head
    static constexpr qint64 kWriteAheadBytes = 256 * 1024;
    static constexpr qint64 kPieceBytes = 64 * 1024;

    // Listens at once (on the constructing thread); move it to the device's
    // thread before that thread runs.
    explicit LoopbackMediaRelay(std::shared_ptr<HttpMediaSpool> spool);
    ~LoopbackMediaRelay() override;

    QUrl url() const { return m_url; }

    // Relay thread only: serve what is new (data, size, end, failure).
    void pump();
    void closeAll();

private:
    struct Client
    {
        QTcpSocket* socket = nullptr;
        QByteArray head;
        bool headDone = false;
        bool admitted = false;      // presented the path token
        bool headOnly = false;      // a HEAD request
        bool responded = false;
        qint64 from = 0;            // first requested byte
        qint64 lastByte = -1;       // last requested byte, -1: to the end
        qint64 pos = 0;             // next byte to send
        qint64 end = -1;            // one past the last byte to send; -1: until the stream ends
        bool waiting = false;       // wants bytes that are not spooled yet
    };

    void onNewConnection();
    void onClientReadable(QTcpSocket* socket);
    void serve(Client& client);
    bool parseHead(Client& client);
    void respond(Client& client);
    void dropClient(QTcpSocket* socket, bool abortive);
    void admit(QTcpSocket* socket);
    void updateStallTimer();
    Client* find(QTcpSocket* socket);

    std::shared_ptr<HttpMediaSpool> m_spool;
    QTcpServer* m_server = nullptr;
    QTimer* m_stallTimer = nullptr;
    QList<Client> m_clients;
    QByteArray m_token;
    QUrl m_url;
    qint64 m_lastSpooled = -1;
};
