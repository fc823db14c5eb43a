/*
 * Builds a JSON POST as raw bytes and sends it over a blocking socket, so the caller needs no
 * event loop. The reply comes back unparsed, status line and headers included.
 */
#include "support/BlockingHttp.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

QByteArray BlockingHttp::post(const QByteArray& target, const QByteArray& json)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

QByteArray BlockingHttp::exchange(quint16 port, const QByteArray& request, double* afterWriteMs, double* totalMs)
{
    QElapsedTimer total;
    total.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(5000))
            return {};
    }
    QElapsedTimer afterWrite;
    afterWrite.start();
    QByteArray reply;
    // A server that keeps the connection open ends this loop through the 5 s read timeout, and
    // that wait is then part of both times.
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(5000))
            break;
        reply += socket.readAll();
    }
    // Takes whatever was still buffered when the connection closed.
    reply += socket.readAll();
    if (afterWriteMs)
        *afterWriteMs = afterWrite.nsecsElapsed() / 1e6;
    if (totalMs)
        *totalMs = total.nsecsElapsed() / 1e6;
    return reply;
}
