/*
 * Two maps work side by side here: session id to event stream, and connection to the session bound
 * to it. A session enters through create and leaves through remove, connectionClosed or
 * takeStreams. Streams are held as QPointer, so a destroyed socket reads as null instead of
 * dangling.
 */
#include "assistant/McpSessionTable.h"

#include <QUrl>
#include <QUuid>

#include <utility>

QString McpSessionTable::sessionIdFor(const QHash<QString, QString>& headers, const QString& query)
{
    const QString header = headers.value(QStringLiteral("mcp-session-id")).trimmed();
    if (!header.isEmpty())
        return header;
    if (query.isEmpty())
        return {};
    const QStringList parts = query.split(QLatin1Char('&'));
    for (const QString& part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Skips a part without "=" (-1) as well as one with an empty name (0): "flag" and "=x" are
        // both passed over.
        if (equals <= 0)
            continue;
        if (part.left(equals) == QLatin1String("sessionId"))
            return QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8());
    }
    return {};
}

QString McpSessionTable::create(QTcpSocket* stream)
{
    Session session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.stream = stream;
    m_sessions.insert(session.id, session);
    return session.id;
}

QTcpSocket* McpSessionTable::stream(const QString& id) const
{
    const auto it = m_sessions.constFind(id);
    return it == m_sessions.constEnd() ? nullptr : it->stream.data();
}

void McpSessionTable::setStream(const QString& id, QTcpSocket* stream)
{
    const auto it = m_sessions.find(id);
    if (it != m_sessions.end())
        it->stream = stream;
}

void McpSessionTable::bind(QTcpSocket* connection, const QString& id)
{
    m_socketSessions.insert(connection, id);
}

QPointer<QTcpSocket> McpSessionTable::remove(const QString& id)
{
    // An unknown id takes out a default Session, whose stream is null, so a second removal returns
    // null.
    return m_sessions.take(id).stream;
}

void McpSessionTable::connectionClosed(QTcpSocket* connection)
{
    const QString bound = m_socketSessions.take(connection);
    if (!bound.isEmpty())
        m_sessions.remove(bound);
    // create and setStream add no binding, so stream owners are found only by this scan.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->stream.data() == connection)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

QList<QPointer<QTcpSocket>> McpSessionTable::takeStreams()
{
    // The table is empty before the caller gets the streams, so closing them finds no session left
    // to erase.
    const QHash<QString, Session> sessions = std::exchange(m_sessions, {});
    m_socketSessions.clear();
    QList<QPointer<QTcpSocket>> streams;
    for (const Session& session : sessions) {
        if (session.stream)
            streams.append(session.stream);
    }
    return streams;
}
