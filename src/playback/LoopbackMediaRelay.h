#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

class HttpMediaDevice;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Serves one HttpMediaDevice's spool to the media player over HTTP on
// 127.0.0.1, so that the framework's own source thread waits for missing
// bytes instead of the GUI thread. Lives on the device's network thread.
// Only requests for the random path token are answered; Range requests get
// 206 with Content-Range; the response head waits for the stream's head, and
// an HTTP error of the stream never reaches the player as audio.
class LoopbackMediaRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxHeadBytes = 16 * 1024;
    static constexpr int kMaxClients = 4;
    static constexpr qint64 kWriteAheadBytes = 256 * 1024;
    static constexpr qint64 kPieceBytes = 64 * 1024;

    // Listens at once (on the constructing thread); move it to the device's
    // thread before that thread runs.
    explicit LoopbackMediaRelay(HttpMediaDevice* device);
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
    void updateStallTimer();
    Client* find(QTcpSocket* socket);

    HttpMediaDevice* m_device;
    QTcpServer* m_server = nullptr;
    QTimer* m_stallTimer = nullptr;
    QList<Client> m_clients;
    QByteArray m_token;
    QUrl m_url;
    qint64 m_lastSpooled = -1;
};
