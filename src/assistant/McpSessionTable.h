#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

// The assistant server's open sessions: each with its event-stream connection
// (or none), and the session each POST connection is bound to. Removing and
// looking up stay consistent in any order, so a connection's close may be
// reported inside a disconnect call without harm.
class McpSessionTable
{
public:
    struct Session
    {
        QString id;                  // 36-character UUID text
        QPointer<QTcpSocket> stream; // the open event stream, if any
    };

    // The id a request names: the "mcp-session-id" header, else the first
    // "sessionId" query parameter (percent-decoded), else empty.
    static QString sessionIdFor(const QHash<QString, QString>& headers, const QString& query);

    QString create(QTcpSocket* stream);
    bool contains(const QString& id) const { return m_sessions.contains(id); }
    QTcpSocket* stream(const QString& id) const;
    void setStream(const QString& id, QTcpSocket* stream);
    void bind(QTcpSocket* connection, const QString& id);
    // Removes the session and returns its stream connection, if any.
    QPointer<QTcpSocket> remove(const QString& id);
    // A connection closed: its binding's session and every session it streams end.
    void connectionClosed(QTcpSocket* connection);

    bool isEmpty() const { return m_sessions.isEmpty(); }
    int size() const { return int(m_sessions.size()); }
    // Empties the table; returns the stream connections that still exist.
    QList<QPointer<QTcpSocket>> takeStreams();

private:
    QHash<QString, Session> m_sessions;
    QHash<QTcpSocket*, QString> m_socketSessions;
};
