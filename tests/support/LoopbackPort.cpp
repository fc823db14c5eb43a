/*
 * Lets the system pick a port by binding to 0.
 */
#include "support/LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

quint16 LoopbackPort::unused()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
