#pragma once

#include <QByteArray>

// A blocking client for benchmarks that time a server running on a thread
// of its own: one request over a fresh socket to 127.0.0.1, the reply read
// until the server closes.
class BlockingHttp
{
public:
    BlockingHttp() = delete;

    // "POST <target> HTTP/1.1" with a JSON body and its Content-Length.
    static QByteArray post(const QByteArray& target, const QByteArray& json);
    // Sends `request` and returns the whole reply (empty when the connection
    // or the write failed). `afterWriteMs`: from the last request byte
    // written to the close; `totalMs`: from the connect to the close.
    static QByteArray exchange(quint16 port, const QByteArray& request, double* afterWriteMs = nullptr,
                               double* totalMs = nullptr);
};
