/*
 * Cuts a byte stream into lines while bounding how much unread text can pile up in one line.
 * append() measures the new bytes before storing them, and takeLine() is then called until it
 * returns false. Overflow lasts until clear().
 */
#include "sharing/LanLineBuffer.h"

#include <algorithm>
#include <cstring>

LanLineBuffer::LanLineBuffer(qsizetype maxLineBytes)
    : m_max(maxLineBytes)
{
}

bool LanLineBuffer::append(const QByteArray& bytes)
{
    if (m_overflow)
        return false;
    // Measure each line in the new bytes before keeping them.
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    qsizetype open = m_openLine;
    while (left > 0) {
        const void* nl = std::memchr(p, '\n', size_t(left));
        const qsizetype chunk = nl ? static_cast<const char*>(nl) - p : left;
        // The unfinished line counts across reads: with a cap of 10 and 7 bytes open, 5 more
        // without a line feed exceed the 3 left.
        if (chunk > m_max - open) {
            m_overflow = true;
            clear();
            // clear() also lifts the overflow, so it has to be set again here.
            m_overflow = true;
            return false;
        }
        if (!nl) {
            open += chunk;
            break;
        }
        open = 0;
        p += chunk + 1;
        left -= chunk + 1;
    }
    m_openLine = open;
    // Read bytes go only once they fill half the buffer, so the rest isn't moved on every append.
    if (m_head > 0 && m_head >= m_data.size() / 2) {
        m_data.remove(0, m_head);
        m_scanned -= m_head;
        m_head = 0;
    }
    m_data.append(bytes);
    return true;
}

bool LanLineBuffer::takeLine(QByteArray* line)
{
    // Bytes already searched hold no line feed: a long line arriving in many
    // reads is scanned once.
    const qsizetype nl = m_data.indexOf('\n', std::max(m_head, m_scanned));
    if (nl < 0) {
        m_scanned = m_data.size();
        return false;
    }
    *line = m_data.mid(m_head, nl - m_head).trimmed();
    m_head = nl + 1;
    m_scanned = m_head;
    if (m_head == m_data.size()) {
        m_data.clear();
        m_head = 0;
        m_scanned = 0;
    }
    return true;
}

void LanLineBuffer::clear()
{
    m_data.clear();
    m_head = 0;
    m_scanned = 0;
    m_openLine = 0;
    m_overflow = false;
}
