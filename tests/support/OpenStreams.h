#pragma once

#include "support/FakeMusicService.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

// The event streams a test holds open at the fake service. A client may send
// a stream request again on another connection, so events go to every one
// still open, and the streams count as closed once no client holds one.
class OpenStreams
{
public:
    void append(FakeExchange* exchange) { m_exchanges.append(exchange); }
    void clear() { m_exchanges.clear(); }
    bool requested() const { return !m_exchanges.isEmpty(); }
    void write(const QByteArray& bytes);
    void finish();
    bool allClosed() const;

private:
    QList<QPointer<FakeExchange>> m_exchanges;
};
