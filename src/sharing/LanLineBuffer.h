#pragma once

#include <QByteArray>

// Collects bytes from a socket and hands them out line by line (line feed
// ended, surrounding white space removed). A line longer than the cap, ended
// or not, puts the buffer into overflow: the connection is to be closed.
class LanLineBuffer
{
public:
    explicit LanLineBuffer(qsizetype maxLineBytes);

    // False once any line exceeds the cap; nothing more is kept then.
    bool append(const QByteArray& bytes);
    // The next complete line, or false when none is complete yet.
    bool takeLine(QByteArray* line);
    bool overflowed() const { return m_overflow; }
    void clear();

private:
    qsizetype m_max;
    QByteArray m_data;
    qsizetype m_head = 0; // start of the unread part of m_data
    qsizetype m_scanned = 0; // m_data before this holds no unread line feed
    qsizetype m_openLine = 0; // bytes of the line not yet ended
    bool m_overflow = false;
};
