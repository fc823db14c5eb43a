/*
 * Fans events and the end of stream out to the held exchanges, skipping those already destroyed,
 * whose QPointer is null.
 */
#include "support/OpenStreams.h"

void OpenStreams::write(const QByteArray& bytes)
{
    for (const QPointer<FakeExchange>& exchange : m_exchanges) {
        if (exchange && exchange->clientConnected())
            exchange->write(bytes);
    }
}

void OpenStreams::finish()
{
    for (const QPointer<FakeExchange>& exchange : m_exchanges) {
        if (exchange)
            exchange->finish();
    }
}

bool OpenStreams::allClosed() const
{
    for (const QPointer<FakeExchange>& exchange : m_exchanges) {
        if (exchange && exchange->clientConnected())
            return false;
    }
    // An empty list ends here too; requested() tells it apart.
    return true;
}
